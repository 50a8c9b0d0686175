#pragma once
// Helpers of the upload tests: file contents and byte arrays, with the shared
// private TMPDIR, command calls and reply reader.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_call/command_call.hpp"
#include "json_reply/json_reply.hpp"
#include "media/media.hpp"
#include "scratch_dir/scratch_dir.hpp"

namespace upload_test {

using test_support::ScopedTmpdir;

inline std::vector<std::uint8_t> file_bytes(const std::string& path) {
  return test_support::read_whole_file<std::vector<std::uint8_t>>(path);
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

using command_call::call;
using command_call::Reply;
using test_support::parse_json;

}  // namespace upload_test
