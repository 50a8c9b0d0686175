// Any body for a command of every argument type, read both by the argument
// reader and by a second JSON parser (nlohmann-json) as the reference: the
// call is refused exactly when the reference refuses the body or a value, for
// the same key, and what the command receives is what the reference reads.
// Each call is answered exactly once, and nothing crashes or leaks.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/command.hpp"

namespace {

struct Record {
  std::string upload_id;
  std::uint64_t chunk_index = 0;
  std::vector<std::uint8_t> chunk_data;
  bool is_final_chunk = false;
  std::optional<std::string> note;
  bool operator==(const Record&) const = default;
};

struct Values {
  std::string text;
  std::uint32_t small = 0;
  std::uint64_t size = 0;
  bool flag = false;
  std::vector<std::uint8_t> bytes;
  std::optional<std::string> maybe;
  Record record;
  bool operator==(const Values&) const = default;
};

}  // namespace

template <>
struct core::args::ValueReader<Record> {
  static Result<void> read(const Value& v, Record& out) {
    static const RecordField<Record> fields[] = {
        field("upload_id", &Record::upload_id), field("chunk_index", &Record::chunk_index),
        field("chunk_data", &Record::chunk_data), field("is_final_chunk", &Record::is_final_chunk),
        field("note", &Record::note)};
    return read_record<Record>(v, "Record", fields, out);
  }
};

namespace {

using nlohmann::json;

const char* const keys[] = {"text", "small", "size", "flag", "bytes", "maybe", "record"};
const char* const record_fields[] = {"upload_id", "chunk_index", "chunk_data", "is_final_chunk", "note"};

Values received;

void everything(std::string text, std::uint32_t small, core::args::Usize size, bool flag,
                std::vector<std::uint8_t> bytes, std::optional<std::string> maybe, Record record) {
  received = {std::move(text), small, size.value, flag, std::move(bytes), std::move(maybe), std::move(record)};
}

const lib::Command& command() {
  static const auto* c = new lib::Command(
      lib::inline_command("everything", &everything, keys[0], keys[1], keys[2], keys[3], keys[4], keys[5], keys[6]));
  return *c;
}

// What the reference reads, or the key of the first argument it cannot read.
struct Expected {
  std::optional<std::string> failing_key;
  Values values;
};

bool read(const json& j, std::string& out) {
  if (!j.is_string()) return false;
  out = j.get<std::string>();
  return true;
}

bool read(const json& j, std::uint64_t& out, std::uint64_t max = UINT64_MAX) {
  if (!j.is_number_unsigned() || j.get<std::uint64_t>() > max) return false;
  out = j.get<std::uint64_t>();
  return true;
}

bool read(const json& j, bool& out) {
  if (!j.is_boolean()) return false;
  out = j.get<bool>();
  return true;
}

bool read(const json& j, std::vector<std::uint8_t>& out) {
  if (!j.is_array()) return false;
  for (const json& element : j) {
    std::uint64_t byte = 0;
    if (!read(element, byte, 255)) return false;
    out.push_back(static_cast<std::uint8_t>(byte));
  }
  return true;
}

bool read(const json& j, std::optional<std::string>& out) {
  if (j.is_null()) return true;
  std::string text;
  if (!read(j, text)) return false;
  out = std::move(text);
  return true;
}

bool read_record(const json& j, bool duplicate_field, Record& out) {
  auto read_at = [&](std::size_t k, const json& v) {
    switch (k) {
      case 0: return read(v, out.upload_id);
      case 1: return read(v, out.chunk_index);
      case 2: return read(v, out.chunk_data);
      case 3: return read(v, out.is_final_chunk);
      default: return read(v, out.note);
    }
  };
  if (j.is_array()) {
    if (j.size() != std::size(record_fields)) return false;
    for (std::size_t k = 0; k < j.size(); ++k) {
      if (!read_at(k, j[k])) return false;
    }
    return true;
  }
  if (!j.is_object() || duplicate_field) return false;
  for (std::size_t k = 0; k < std::size(record_fields); ++k) {
    auto found = j.find(record_fields[k]);
    if (found == j.end()) {
      if (k != 4) return false;  // only the note may be left out
    } else if (!read_at(k, *found)) {
      return false;
    }
  }
  return true;
}

// The reference reads a NUL byte as the end of its input; JSON allows none,
// not even inside a string, so a text with one is broken for both.
json reference_parse(const std::string& text, const json::parser_callback_t& callback = nullptr) {
  if (text.find('\0') != std::string::npos) return json(json::value_t::discarded);
  return json::parse(text, callback, false);
}

Expected expected(const std::string& text) {
  // The reference keeps the last of a key given twice, as the reader does,
  // but names no duplicate: a record's known field given twice is noted here.
  struct Open {
    bool object;
    std::string key;
    std::set<std::string> keys;
  };
  std::vector<Open> open;
  bool duplicate_field = false;
  auto note = [&](int, json::parse_event_t event, json& parsed) {
    using Event = json::parse_event_t;
    if (event == Event::object_start || event == Event::array_start)
      open.push_back({event == Event::object_start, {}, {}});
    if (event == Event::object_end || event == Event::array_end) open.pop_back();
    if (event == Event::key) {
      open.back().key = parsed.get<std::string>();
      if (open.size() == 1 && open.back().key == "record") duplicate_field = false;
      bool in_record = open.size() == 2 && open[0].object && open[0].key == "record" && open[1].object;
      if (in_record && std::count(std::begin(record_fields), std::end(record_fields), open.back().key) &&
          !open.back().keys.insert(open.back().key).second)
        duplicate_field = true;
    }
    return true;
  };

  Expected e;
  const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
  json document = blank ? json::object() : reference_parse(text, note);
  if (document.is_discarded()) {
    e.failing_key = keys[0];
    return e;
  }
  Values& v = e.values;
  auto value = [&](const char* key) -> const json* {
    if (!document.is_object()) return nullptr;
    auto found = document.find(key);
    return found == document.end() ? nullptr : &*found;
  };
  auto present = [&](const char* key, auto&& read_it) {
    const json* found = value(key);
    if (!e.failing_key && (!found || !read_it(*found))) e.failing_key = key;
  };
  present("text", [&](const json& j) { return read(j, v.text); });
  present("small", [&](const json& j) {
    std::uint64_t n = 0;
    if (!read(j, n, UINT32_MAX)) return false;
    v.small = static_cast<std::uint32_t>(n);
    return true;
  });
  present("size", [&](const json& j) { return read(j, v.size); });
  present("flag", [&](const json& j) { return read(j, v.flag); });
  present("bytes", [&](const json& j) { return read(j, v.bytes); });
  if (const json* maybe = value("maybe"); !e.failing_key && maybe && !read(*maybe, v.maybe)) e.failing_key = "maybe";
  present("record", [&](const json& j) { return read_record(j, duplicate_field, v.record); });
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int answers = 0;
  bool ok = false;
  std::string reply;
  received = {};
  {
    lib::Responder responder([&](bool is_ok, std::string json_text) {
      ++answers;
      ok = is_ok;
      reply = std::move(json_text);
    });
    auto payload = core::args::Payload::json(text);
    lib::run_guarded(command(), payload, lib::Caller{}, responder);
  }
  if (answers != 1 || reply.empty()) std::abort();

  const Expected reference = expected(text);
  if (ok) {
    if (reference.failing_key || !(received == reference.values)) std::abort();
    return 0;
  }
  const std::string refused_key = reply.substr(0, reply.find("` for command"));
  if (!reference.failing_key || refused_key != "\"invalid args `" + *reference.failing_key) std::abort();
  // A body the reference cannot parse is refused as broken JSON, and only such a body.
  const bool reference_parsed =
      text.find_first_not_of(" \t\r\n") == std::string::npos || !reference_parse(text).is_discarded();
  const bool broken =
      reply.starts_with("\"invalid args `" + *reference.failing_key + "` for command `everything`: invalid JSON: ");
  if (broken == reference_parsed) std::abort();
  return 0;
}
