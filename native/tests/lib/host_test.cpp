// The headless host over real HTTP, driven with curl.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <tuple>

#include "core/process_setup.hpp"
#include "core/subprocess.hpp"

namespace {

std::string read_until_end_or_newline(int fd, bool stop_at_newline) {
  std::string out;
  std::uint8_t c;
  for (;;) {
    auto n = core::read_some(fd, {&c, 1});
    if (!n.ok() || n.value() == 0) return out;
    if (stop_at_newline && c == '\n') return out;
    out += static_cast<char>(c);
  }
}

struct HttpReply {
  int status = 0;
  std::string body;
};

class HostTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    core::prepare_process();
    auto child = core::Subprocess::spawn(QUORVELLE_HOST, {"--port", "0"}, {.stdout_mode = core::Stdio::pipe});
    ASSERT_TRUE(child.ok());
    host_ = new core::Subprocess(std::move(child).value());
    stdout_ = new core::UniqueFd(host_->take_stdout());
    std::string line = read_until_end_or_newline(stdout_->get(), true);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, std::regex(R"(listening on http://127\.0\.0\.1:(\d+))"))) << line;
    port_ = std::stoi(match[1]);
  }
  static void TearDownTestSuite() {
    delete host_;  // kills and reaps the host
    delete stdout_;
  }

  static HttpReply post(const std::string& path, const std::string& body, std::vector<std::string> headers = {}) {
    std::vector<std::string> args{"-s", "-o", "-", "-w", "\n%{http_code}", "-X", "POST", "--data-binary", body};
    if (std::none_of(headers.begin(), headers.end(), [](auto& h) { return h.starts_with("Content-Type"); }))
      headers.push_back("Content-Type: application/json");
    if (std::none_of(headers.begin(), headers.end(), [](auto& h) { return h.starts_with("Quorvelle-Bridge"); }))
      headers.push_back("Quorvelle-Bridge: 1");
    for (auto& h : headers) {
      args.push_back("-H");
      args.push_back(h);
    }
    args.push_back(fmt::format("http://127.0.0.1:{}{}", port_, path));
    auto curl = core::Subprocess::spawn("curl", args, {.stdout_mode = core::Stdio::pipe});
    EXPECT_TRUE(curl.ok());
    auto out = curl->take_stdout();
    std::string text = read_until_end_or_newline(out.get(), false);
    (void)curl->wait();
    auto cut = text.rfind('\n');
    return HttpReply{std::stoi(text.substr(cut + 1)), text.substr(0, cut)};
  }

  static inline core::Subprocess* host_ = nullptr;
  static inline core::UniqueFd* stdout_ = nullptr;
  static inline int port_ = 0;
};

TEST_F(HostTest, AnswersCommandsAndRejectsUnknownNames) {
  auto greet = post("/ipc/greet", R"({"name":"Ada"})", {"Content-Type: application/json"});
  EXPECT_EQ(greet.status, 200);
  EXPECT_NE(greet.body.find("Ada"), std::string::npos);

  auto unknown = post("/ipc/Greet", R"({"name":"Ada"})");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body, R"("Command Greet not found")");

  auto bad = post("/ipc/greet", R"({"name":7})");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, R"("invalid args `name` for command `greet`: invalid type: integer `7`, expected a string")");

  auto raw = post("/ipc/greet", "abc", {"Content-Type: application/octet-stream"});
  EXPECT_EQ(raw.status, 400);
  EXPECT_EQ(raw.body, R"("invalid args `name` for command `greet`: command greet expected a value for key name but the IPC call used a bytes payload")");
}

// What another client than the page can send: a body that is not one
// well-formed document with UTF-8 strings never reaches a command.
TEST_F(HostTest, RefusesBodiesThatAreNotStrictJsonForEveryCommand) {
  const std::tuple<const char*, std::string, const char*> cases[] = {
      {"/ipc/greet", "{\"name\":\"\xff\xfe\"}",
       R"("invalid args `name` for command `greet`: invalid JSON: invalid UTF-8 in string at offset 9")"},
      {"/ipc/greet", R"({"name":"x\ud800.mp4"})",
       R"("invalid args `name` for command `greet`: invalid JSON: unpaired surrogate escape at offset 10")"},
      {"/ipc/set_video_loop_settings", R"({"loopCount":4,"autoStart":true,"x":[,,]})",
       R"("invalid args `loopCount` for command `set_video_loop_settings`: invalid JSON: expected a value at offset 37")"},
      {"/ipc/get_video_info", "not json at all",
       R"("invalid args `` for command `get_video_info`: invalid JSON: expected a value at offset 0")"},
      {"/ipc/gr%FFeet", R"({"name":"Ada"})", "\"Command gr\xEF\xBF\xBD" "eet not found\""},
  };
  for (const auto& [path, body, answer] : cases) {
    auto reply = post(path, body);
    EXPECT_EQ(reply.status, 400) << path << " " << body;
    EXPECT_EQ(reply.body, answer) << path << " " << body;
  }
  EXPECT_EQ(post("/ipc/get_video_info", "").status, 200);  // no body: a call without arguments
}

TEST_F(HostTest, RefusesForeignHostsOriginsUnbridgedCallsAndUndeclaredBodies) {
  // What a no-cors fetch or a form post may send: refused before anything runs.
  for (const char* type : {"Content-Type: text/plain", "Content-Type: application/x-www-form-urlencoded",
                           "Content-Type: multipart/form-data; boundary=x"})
    EXPECT_EQ(post("/ipc/greet", R"({"name":"x"})", {type}).status, 415) << type;
  EXPECT_EQ(post("/ipc/greet", R"({"name":"x"})", {"Host: attacker.example:80"}).status, 421);
  EXPECT_EQ(post("/ipc/greet", R"({"name":"x"})", {"Origin: http://attacker.example"}).status, 403);
  EXPECT_EQ(post("/ipc/greet", R"({"name":"x"})", {"Origin: null"}).status, 403);
  // What carries no bridge header (curl drops a header given without a value).
  auto unbridged = post("/ipc/greet", R"({"name":"x"})", {"Quorvelle-Bridge:"});
  EXPECT_EQ(unbridged.status, 403);
  EXPECT_EQ(unbridged.body, "commands are called through the app's bridge");
  EXPECT_EQ(post("/ipc/greet", R"({"name":"x"})", std::vector<std::string>{fmt::format("Origin: http://127.0.0.1:{}", port_)}).status, 200);
}

// A body of megabytes arrives in many pieces, with a length or chunked; the
// command must see every byte of it, in order.
TEST_F(HostTest, LargeBodiesReachTheCommandWhole) {
  std::vector<std::uint8_t> bytes(1'500'000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 977) % 256);
  std::string body = R"({"filename":"big.mp4","fileData":[)";
  for (std::size_t i = 0; i < bytes.size(); ++i) body += fmt::format("{}{}", i ? "," : "", bytes[i]);
  body += "]}";
  auto folder = std::filesystem::temp_directory_path() / fmt::format("quorvelle-host-body-{}", ::getpid());
  std::filesystem::create_directories(folder);
  auto body_file = folder / "body.json";
  std::ofstream(body_file, std::ios::binary) << body;

  for (std::vector<std::string> headers : {std::vector<std::string>{}, std::vector<std::string>{"Transfer-Encoding: chunked"}}) {
    auto reply = post("/ipc/upload_complete_file_stream", "@" + body_file.string(), headers);
    ASSERT_EQ(reply.status, 200) << reply.body;
    ASSERT_GE(reply.body.size(), 2u);
    std::string path = reply.body.substr(1, reply.body.size() - 2);
    std::ifstream saved(path, std::ios::binary);
    std::vector<std::uint8_t> written{std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(written == bytes) << path << (headers.empty() ? "" : " (chunked)");
    std::filesystem::remove(path);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
