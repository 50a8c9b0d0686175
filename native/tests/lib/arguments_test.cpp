// The argument reader and the argument errors, through dispatch.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "command_call/command_call.hpp"
#include "core/json_args.hpp"

namespace {

using command_call::call_in;
using command_call::Reply;

// Record read by the record command. id is optional, so a missing or null id reads as nothing,
// while the other three fields are required.
struct Config {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string name;
  std::optional<std::string> id;
};

// Writes the fields in declaration order, which is the order seen in the record replies, and
// writes an empty id as null.
void to_json(core::JsonWriter& w, const Config& c) {
  w.begin_object();
  w.field("width", c.width);
  w.field("height", c.height);
  w.field("name", c.name);
  w.field("id", c.id);
  w.end_object();
}

}  // namespace

// Lets the argument reader decode Config. The field table pairs each JSON key with its member.
// read_record accepts an object by key or an array by position in table order, and "Config"
// appears in its errors as "struct Config".
template <>
struct core::args::ValueReader<Config> {
  static Result<void> read(const Value& v, Config& out) {
    // Static, so the table is built once and shared by every read.
    static const RecordField<Config> fields[] = {field("width", &Config::width), field("height", &Config::height),
                                                 field("name", &Config::name), field("id", &Config::id)};
    return read_record<Config>(v, "Config", fields, out);
  }
};

namespace {

// Each of these commands returns its argument unchanged, so the reply JSON shows exactly how the
// reader decoded the value.
std::string text(std::string value) { return value; }
std::uint32_t u32(std::uint32_t value) { return value; }
std::uint64_t u64(std::uint64_t value) { return value; }
// Usize is the reader's size type, and its errors say "expected usize".
std::uint64_t usize(core::args::Usize value) { return value; }
bool boolean(bool value) { return value; }
std::vector<std::uint8_t> bytes(std::vector<std::uint8_t> value) { return value; }
std::optional<std::string> optional_text(std::optional<std::string> value) { return value; }
Config record(Config value) { return value; }
// Takes its arguments in table order, loopCount then autoStart, so tests can see which bad
// argument is reported first. fmt prints the bool as true or false.
std::string two(std::uint32_t count, bool flag) { return fmt::format("{} {}", count, flag); }
// The AppHandle parameter is not taken from the body. The "app" key may hold anything, and an
// empty body still succeeds with "none".
std::string with_app(core::AppHandle, std::optional<std::string> device) { return device.value_or("none"); }
void nothing() {}
// Reads bytes and then text. It is used to show that a broken array under the first key fails the
// call rather than being partly read.
std::size_t bytes_then_text(std::vector<std::uint8_t> data, std::optional<std::string> name) {
  return data.size() + name.value_or("").size();
}

// Both objects are allocated once and never freed, so they stay valid for every test and thread.
// Each task_command pairs a command name with a function and names the JSON key for each parameter
// in order.
const lib::CommandIndex& index() {
  static const auto* commands = new std::vector<lib::Command>{
      lib::task_command("text", &text, "value"),
      lib::task_command("u32", &u32, "value"),
      lib::task_command("u64", &u64, "value"),
      lib::task_command("usize", &usize, "value"),
      lib::task_command("bool", &boolean, "value"),
      lib::task_command("bytes", &bytes, "value"),
      lib::task_command("optional", &optional_text, "value"),
      lib::task_command("record", &record, "value"),
      lib::task_command("two", &two, "loopCount", "autoStart"),
      lib::task_command("with_app", &with_app, "app", "deviceId"),
      lib::task_command("nothing", &nothing),
      lib::task_command("bytes_then_text", &bytes_then_text, "data", "name"),
  };
  static const auto* built = new lib::CommandIndex(*commands);
  return *built;
}

struct Case {
  const char* command;
  const char* arguments;
  bool ok;
  const char* reply;
};

// call_in runs a command through dispatch and returns its ok flag and reply JSON. Errors come back
// as a JSON string of the message, which is why the expected replies keep their outer quotes and
// escaped inner quotes.
void check(const Case& c) {
  auto reply = call_in(index(), c.command, c.arguments);
  EXPECT_EQ(reply.ok, c.ok) << c.command << " " << c.arguments << " -> " << reply.json;
  EXPECT_EQ(reply.json, c.reply) << c.command << " " << c.arguments;
}

TEST(ArgumentsTest, ScalarsFollowTheReadersRules) {
  // Integers must be whole JSON numbers within range. 4294967295 is the u32 maximum and 4294967296
  // is one past it. 1.0 and -0 count as floating point, so they are refused by type, and -0 is
  // echoed as -0.0.
  const Case cases[] = {
      {"text", R"({"value":"a\"b"})", true, R"("a\"b")"},
      {"text", R"({"value":7})", false,
       R"("invalid args `value` for command `text`: invalid type: integer `7`, expected a string")"},
      {"text", R"({"value":null})", false,
       R"("invalid args `value` for command `text`: invalid type: null, expected a string")"},
      {"text", R"({})", false, R"("invalid args `value` for command `text`: command text missing required key value")"},
      {"u32", R"({"value":4294967295})", true, "4294967295"},
      {"u32", R"({"value":4294967296})", false,
       R"("invalid args `value` for command `u32`: invalid value: integer `4294967296`, expected u32")"},
      {"u32", R"({"value":-1})", false,
       R"("invalid args `value` for command `u32`: invalid value: integer `-1`, expected u32")"},
      {"u32", R"({"value":2.5})", false,
       R"("invalid args `value` for command `u32`: invalid type: floating point `2.5`, expected u32")"},
      {"u32", R"({"value":1.0})", false,
       R"("invalid args `value` for command `u32`: invalid type: floating point `1.0`, expected u32")"},
      {"u32", R"({"value":-0})", false,
       R"("invalid args `value` for command `u32`: invalid type: floating point `-0.0`, expected u32")"},
      {"u32", R"({"value":0})", true, "0"},
      {"u32", R"({"value":"5"})", false,
       R"("invalid args `value` for command `u32`: invalid type: string \"5\", expected u32")"},
      {"u64", R"({"value":18446744073709551615})", true, "18446744073709551615"},
      {"u64", R"({"value":true})", false,
       R"("invalid args `value` for command `u64`: invalid type: boolean `true`, expected u64")"},
      {"usize", R"({"value":[]})", false,
       R"("invalid args `value` for command `usize`: invalid type: sequence, expected usize")"},
      {"usize", R"({"value":{}})", false,
       R"("invalid args `value` for command `usize`: invalid type: map, expected usize")"},
      {"bool", R"({"value":false})", true, "false"},
      {"bool", R"({"value":0})", false,
       R"("invalid args `value` for command `bool`: invalid type: integer `0`, expected a boolean")"},
  };
  for (const auto& c : cases) check(c);
}

TEST(ArgumentsTest, BytesAreArraysOfNumbersFromZeroTo255) {
  // Bytes come only as an array of integers from 0 to 255. Each element is checked as a u8, and
  // any string, whether an element or the whole value, is refused.
  const Case cases[] = {
      {"bytes", R"({"value":[0,1,255]})", true, "[0,1,255]"},
      {"bytes", R"({"value":[]})", true, "[]"},
      {"bytes", R"({"value":[1,256]})", false,
       R"("invalid args `value` for command `bytes`: invalid value: integer `256`, expected u8")"},
      {"bytes", R"({"value":[1,-1]})", false,
       R"("invalid args `value` for command `bytes`: invalid value: integer `-1`, expected u8")"},
      {"bytes", R"({"value":[1,"a"]})", false,
       R"("invalid args `value` for command `bytes`: invalid type: string \"a\", expected u8")"},
      {"bytes", R"({"value":"QQ=="})", false,
       R"("invalid args `value` for command `bytes`: invalid type: string \"QQ==\", expected a sequence")"},
  };
  for (const auto& c : cases) check(c);
}

TEST(ArgumentsTest, OptionalArgumentsTakeNullAndAbsenceAsNothing) {
  // An absent key and null both read as nothing. A body that is an array instead of an object has
  // no keys, so the optional reads as absent instead of failing. An empty body counts as no
  // arguments at all.
  const Case cases[] = {
      {"optional", R"({})", true, "null"},
      {"optional", R"({"value":null})", true, "null"},
      {"optional", R"({"value":"x"})", true, R"("x")"},
      {"optional", R"({"value":5})", false,
       R"("invalid args `value` for command `optional`: invalid type: integer `5`, expected a string")"},
      {"optional", R"([1,2])", true, "null"},  // not an object: no keys at all
      {"with_app", R"({"app":"ignored","deviceId":"/dev/video2"})", true, R"("/dev/video2")"},
      {"with_app", "", true, R"("none")"},
      {"nothing", "", true, "null"},
      {"nothing", "{}", true, "null"},
  };
  for (const auto& c : cases) check(c);
}

TEST(ArgumentsTest, RecordsReadFromObjectsOrArrays) {
  // Unknown object keys such as "extra" are ignored. An array must list all four fields in table
  // order: three elements fail with the expected count, and five fail as too many. A null id may
  // be left out of an object but not out of an array.
  const Case cases[] = {
      {"record", R"({"value":{"width":1,"height":2,"name":"n","id":"i","extra":0}})", true,
       R"({"width":1,"height":2,"name":"n","id":"i"})"},
      {"record", R"({"value":{"width":1,"height":2,"name":"n"}})", true,
       R"({"width":1,"height":2,"name":"n","id":null})"},
      {"record", R"({"value":[1,2,"n",null]})", true, R"({"width":1,"height":2,"name":"n","id":null})"},
      {"record", R"({"value":{"width":1,"name":"n"}})", false,
       R"("invalid args `value` for command `record`: missing field `height`")"},
      {"record", R"({"value":{"width":1,"width":1,"height":2,"name":"n"}})", false,
       R"("invalid args `value` for command `record`: duplicate field `width`")"},
      {"record", R"({"value":[1,2,"n"]})", false,
       R"("invalid args `value` for command `record`: invalid length 3, expected struct Config with 4 elements")"},
      {"record", R"({"value":[1,2,"n",null,5]})", false,
       R"("invalid args `value` for command `record`: invalid length 5, expected fewer elements in array")"},
      {"record", R"({"value":"x"})", false,
       R"("invalid args `value` for command `record`: invalid type: string \"x\", expected struct Config")"},
      {"record", R"({"value":{"width":-3,"height":2,"name":"n"}})", false,
       R"("invalid args `value` for command `record`: invalid value: integer `-3`, expected u32")"},
  };
  for (const auto& c : cases) check(c);
}

TEST(ArgumentsTest, TheFirstBadArgumentInTableOrderDecides) {
  // Arguments are read in the order the command's table names them, not in body order. autoStart
  // comes first in the body, yet the loopCount error is the one reported. Once loopCount is fine,
  // the missing autoStart is reported.
  const Case cases[] = {
      {"two", R"({"autoStart":1,"loopCount":-1})", false,
       R"("invalid args `loopCount` for command `two`: invalid value: integer `-1`, expected u32")"},
      {"two", R"({"loopCount":3})", false,
       R"("invalid args `autoStart` for command `two`: command two missing required key autoStart")"},
      {"two", R"({"loopCount":3,"autoStart":true})", true, R"("3 true")"},
  };
  for (const auto& c : cases) check(c);
}

TEST(ArgumentsTest, RawBytesPayloadsAreArgumentErrors) {
  // Payload::raw carries bytes instead of JSON text, so a command that expects a keyed value
  // cannot read one from it.
  auto raw = call_in(index(), "u32", core::args::Payload::raw({1, 2, 3}));
  EXPECT_FALSE(raw.ok);
  EXPECT_EQ(
      raw.json,
      R"("invalid args `value` for command `u32`: command u32 expected a value for key value but the IPC call used a bytes payload")");
  // A command that reads nothing has no key to expect a value for.
  EXPECT_TRUE(call_in(index(), "nothing", core::args::Payload::raw({1})).ok);
}

TEST(ArgumentsTest, ABodyThatIsNotOneWellFormedDocumentIsRefusedForEveryCommand) {
  // The whole body is parsed before any argument is read. A syntax error anywhere fails the call,
  // labelled with the first key the command reads, or with an empty name when it reads none.
  // Offsets are zero-based: in the first case the first comma inside [,,] sits at 37. In the last
  // case the number ends at the leading 0, so the 1 at 13 is where a comma or brace was expected.
  const Case cases[] = {
      // The fault is in a key nobody reads, or the command reads no key at all.
      {"two", R"({"loopCount":4,"autoStart":true,"x":[,,]})", false,
       R"("invalid args `loopCount` for command `two`: invalid JSON: expected a value at offset 37")"},
      {"nothing", "not json at all", false,
       R"("invalid args `` for command `nothing`: invalid JSON: expected a value at offset 0")"},
      {"nothing", "{} {}", false,
       R"("invalid args `` for command `nothing`: invalid JSON: trailing characters at offset 3")"},
      {"with_app", R"({"app":1,"deviceId":"x",})", false,
       R"("invalid args `deviceId` for command `with_app`: invalid JSON: expected a key at offset 24")"},
      // Found by fuzzing the reader this one replaced: a broken array must not
      // be read as far as it goes, nor leave the reader broken for the next key.
      {"bytes_then_text", R"({"data":[1,2,"k":1,"name":"x"],"name":"y"})", false,
       R"("invalid args `data` for command `bytes_then_text`: invalid JSON: expected ',' or ']' at offset 16")"},
      // Offsets count from the start of the body, also deep inside a value.
      {"record", R"({"value":{"width":1,"height":2,"name":"n","id":[1,2 3]}})", false,
       R"("invalid args `value` for command `record`: invalid JSON: expected ',' or ']' at offset 52")"},
      {"u32", R"(  {"value": 01})", false,
       R"("invalid args `value` for command `u32`: invalid JSON: expected ',' or '}' at offset 13")"},
  };
  for (const auto& c : cases) check(c);
  // Every one of these bodies must fail with an invalid JSON message for u32's only key. They
  // cover truncation, extra text, trailing commas, missing separators, a bad literal, a bad
  // escape, a bare decimal point and a raw tab inside a string.
  for (const char* text :
       {R"({"value": )", R"({"value":1}})", R"({"value":1} x)", R"({"value":1,})", R"({"value":1 "x":2})",
        R"({"value" 1})", R"({"value":1,"x":[}})", R"({"value":1}{})", R"({"value":1,"x":tru})",
        R"({"value":1,"x":"\q"})", R"({"value":1,"x":1.})", "{\"value\":1,\"x\":\"a\tb\"}"}) {
    auto broken = call_in(index(), "u32", text);
    EXPECT_FALSE(broken.ok) << text;
    EXPECT_TRUE(broken.json.starts_with(R"("invalid args `value` for command `u32`: invalid JSON)")) << broken.json;
  }
}

TEST(ArgumentsTest, StringsMustBeUtf8AndSurrogateEscapesPaired) {
  // Raw bytes in strings must form valid UTF-8, and surrogate escapes must come as a high one
  // followed by a low one. The offset points at the first bad byte or at the backslash of the bad
  // escape. In the first case that is the byte right after the opening quote, at 10. Valid escapes
  // are decoded and the reply re-encodes the string, so \/ comes back as a plain slash and the
  // newline as \n.
  const Case cases[] = {
      {"text", "{\"value\":\"\xff\xfe\"}", false,
       R"("invalid args `value` for command `text`: invalid JSON: invalid UTF-8 in string at offset 10")"},
      {"text", "{\"value\":\"\xc3(bad\"}", false,
       R"("invalid args `value` for command `text`: invalid JSON: invalid UTF-8 in string at offset 10")"},
      {"text", "{\"value\":\"ok\",\"x\":\"\xed\xa0\x80\"}", false,
       R"("invalid args `value` for command `text`: invalid JSON: invalid UTF-8 in string at offset 19")"},
      {"text", R"({"value":"x\ud800.mp4"})", false,
       R"("invalid args `value` for command `text`: invalid JSON: unpaired surrogate escape at offset 11")"},
      {"text", R"({"value":"\udc00"})", false,
       R"("invalid args `value` for command `text`: invalid JSON: unpaired surrogate escape at offset 10")"},
      {"text", R"({"value":"\ud800\u0041"})", false,
       R"("invalid args `value` for command `text`: invalid JSON: unpaired surrogate escape at offset 10")"},
      {"text", R"({"value":"\ud83d\ude00 \u00e9\u0041\/\n"})", true,
       "\"\xF0\x9F\x98\x80 \xC3\xA9"
       "A/\\n\""},
      {"text", "{\"value\":\"\xF0\x9F\x98\x80 caf\xC3\xA9\"}", true, "\"\xF0\x9F\x98\x80 caf\xC3\xA9\""},
      // Keys are read the same way.
      {"text", R"({"\u0076alue":"escaped key"})", true, R"("escaped key")"},
  };
  for (const auto& c : cases) check(c);
}

TEST(ArgumentsTest, AKeyGivenTwiceCountsAsTheLastOneHowEverManyKeysThereAre) {
  // With a repeated key, the last value is the one read.
  EXPECT_EQ(call_in(index(), "u32", R"({"value":1,"value":2})").json, "2");
  // Each key is looked up once, not compared with every other.
  std::string body = "{";
  // The names cycle through k0 to k999, so each appears 200 times among the 200,000 entries. The
  // last entry's trailing comma is followed by the "value" key, which keeps the body well formed.
  for (int i = 0; i < 200'000; ++i) body += fmt::format(R"("k{}":{},)", i % 1000, i);
  body += R"("value":7})";
  auto reply = call_in(index(), "u32", body);
  EXPECT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, "7");
}

}  // namespace
