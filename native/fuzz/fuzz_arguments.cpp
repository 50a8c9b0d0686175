// Any body for commands of every argument type: each call is answered exactly
// once, with a result or an argument error, and nothing crashes or leaks.
#include <cstdlib>
#include <string>

#include "lib/command.hpp"

namespace {

struct Record {
  std::string upload_id;
  std::uint64_t chunk_index = 0;
  std::vector<std::uint8_t> chunk_data;
  bool is_final_chunk = false;
  std::optional<std::string> note;
};

}  // namespace

template <>
struct core::args::ValueReader<Record> {
  static std::optional<ReadError> read(Value& v, Record& out) {
    static const RecordField<Record> fields[] = {
        field("upload_id", &Record::upload_id), field("chunk_index", &Record::chunk_index),
        field("chunk_data", &Record::chunk_data), field("is_final_chunk", &Record::is_final_chunk),
        field("note", &Record::note)};
    return read_record<Record>(v, "Record", fields, out);
  }
};

namespace {

std::size_t everything(std::string text, std::uint32_t small, core::args::Usize size, bool flag,
                       std::vector<std::uint8_t> bytes, std::optional<std::string> maybe, Record record) {
  return text.size() + small + size.value + flag + bytes.size() + maybe.value_or("").size() + record.chunk_data.size();
}

const lib::Command& command() {
  static const auto* c = new lib::Command(lib::inline_command("everything", &everything, "text", "small", "size",
                                                                "flag", "bytes", "maybe", "record"));
  return *c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int answers = 0;
  {
    lib::Responder responder([&](bool, std::string json) {
      ++answers;
      if (json.empty()) std::abort();
    });
    auto payload = core::args::Payload::json(std::string(reinterpret_cast<const char*>(data), size));
    lib::run_guarded(command(), payload, lib::Caller{}, responder);
  }
  if (answers != 1) std::abort();
  return 0;
}
