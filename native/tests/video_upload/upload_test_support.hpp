#pragma once
// Helpers of the upload tests: a private TMPDIR per test, file contents, and
// calls through the command dispatcher with a deadline.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json_args.hpp"
#include "core/json_reader.hpp"
#include "lib/dispatch.hpp"
#include "scratch_dir/scratch_dir.hpp"

namespace upload_test {

using test_support::ScopedTmpdir;

inline std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> pattern_bytes(std::size_t size, std::uint8_t seed = 0) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) % 251);
  return bytes;
}

// A JSON array of numbers for the bytes.
inline std::string json_bytes(const std::vector<std::uint8_t>& bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(bytes[i]);
  }
  return out + "]";
}

// A parsed reply; its values are views of the text it keeps.
class Json {
public:
  explicit Json(std::string text) : text_(std::move(text)) {
    if (auto document = core::json::read_document(text_)) root = document->root;
    else ADD_FAILURE() << "not JSON: " << text_ << ": " << document.error().message();
  }
  Json(const Json&) = delete;
  Json& operator=(const Json&) = delete;

  core::json::Value operator[](std::string_view key) const {
    core::json::Value found;
    bool seen = false;
    (void)root.for_each_field([&](std::string_view name, const core::json::Value& value) -> core::Result<void> {
      if (name == key) found = value, seen = true;
      return core::ok();
    });
    if (!seen) ADD_FAILURE() << "no key " << key << " in " << text_;
    return found;
  }

  core::json::Value root;

private:
  std::string text_;
};

struct Reply {
  bool ok = false;
  std::string json;  // the result, or the rejection as a JSON string
};

// Calls the command through the dispatcher and waits for its one answer.
inline Reply call(const std::string& command, std::string arguments) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto answer = promise->get_future();
  lib::dispatch(command, core::args::Payload::json(std::move(arguments)), lib::Caller{},
                [promise](bool ok, std::string json) { promise->set_value(Reply{ok, std::move(json)}); });
  if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << command << " was not answered";
    return {};
  }
  return answer.get();
}

}  // namespace upload_test
