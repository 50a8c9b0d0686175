// The headless host over real HTTP, driven with curl, and with a bare socket
// client where thousands of calls are made.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <regex>
#include <thread>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/process_setup.hpp"
#include "core/subprocess.hpp"
#include "media/media.hpp"
#include "proc_status/proc_status.hpp"
#include "scratch_dir/scratch_dir.hpp"
#include "wait/wait_until.hpp"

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

struct RunningHost {
  core::Subprocess process;
  core::UniqueFd output;
  int port = 0;
};

// The host started through `launcher` (a program that runs the rest of its
// arguments, such as prlimit), or directly when it is empty.
std::optional<RunningHost> start_host(std::vector<std::string> launcher = {}, bool pipe_stderr = false) {
  core::prepare_process();
  std::string program = QUORVELLE_HOST;
  std::vector<std::string> args{"--port", "0"};
  if (!launcher.empty()) {
    program = launcher.front();
    launcher.erase(launcher.begin());
    launcher.push_back(QUORVELLE_HOST);
    args.insert(args.begin(), launcher.begin(), launcher.end());
  }
  auto child = core::Subprocess::spawn(
      program, args,
      {.stdout_mode = core::Stdio::pipe, .stderr_mode = pipe_stderr ? core::Stdio::pipe : core::Stdio::inherit});
  if (!child.ok()) return std::nullopt;
  auto output = child->take_stdout();
  std::string line = read_until_end_or_newline(output.get(), true);
  std::smatch match;
  if (!std::regex_match(line, match, std::regex(R"(listening on http://127\.0\.0\.1:(\d+))"))) return std::nullopt;
  return RunningHost{std::move(child).value(), std::move(output), std::stoi(match[1])};
}

class HostTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    auto started = start_host();
    ASSERT_TRUE(started);
    host_ = new RunningHost(std::move(*started));
    port_ = host_->port;
  }
  static void TearDownTestSuite() {
    delete host_;  // kills and reaps the host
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

  static inline RunningHost* host_ = nullptr;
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
  EXPECT_EQ(
      raw.body,
      R"("invalid args `name` for command `greet`: command greet expected a value for key name but the IPC call used a bytes payload")");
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
      {"/ipc/gr%FFeet", R"({"name":"Ada"})",
       "\"Command gr\xEF\xBF\xBD"
       "eet not found\""},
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
  EXPECT_EQ(unbridged.body, R"("commands are called through the app's bridge")");
  EXPECT_EQ(
      post("/ipc/greet", R"({"name":"x"})", std::vector<std::string>{fmt::format("Origin: http://127.0.0.1:{}", port_)})
          .status,
      200);
}

// A body of megabytes arrives in many pieces, with a length or chunked; the
// command must see every byte of it, in order.
TEST_F(HostTest, LargeBodiesReachTheCommandWhole) {
  std::vector<std::uint8_t> bytes(1'500'000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 977) % 256);
  std::string body = R"({"filename":"big.mp4","fileData":[)";
  for (std::size_t i = 0; i < bytes.size(); ++i) body += fmt::format("{}{}", i ? "," : "", bytes[i]);
  body += "]}";
  test_support::ScratchDir folder("quorvelle-host-body");
  auto body_file = folder.path() / "body.json";
  std::ofstream(body_file, std::ios::binary) << body;

  for (std::vector<std::string> headers :
       {std::vector<std::string>{}, std::vector<std::string>{"Transfer-Encoding: chunked"}}) {
    auto reply = post("/ipc/upload_complete_file_stream", "@" + body_file.string(), headers);
    ASSERT_EQ(reply.status, 200) << reply.body;
    ASSERT_GE(reply.body.size(), 2u);
    std::string path = reply.body.substr(1, reply.body.size() - 2);
    auto written = test_support::read_whole_file<std::vector<std::uint8_t>>(path);
    EXPECT_TRUE(written == bytes) << path << (headers.empty() ? "" : " (chunked)");
    std::filesystem::remove(path);
  }
}

// HTTP/1.1 over one socket at a time, as a browser speaks it: the connection
// is kept for the next call unless the host closes it after its answer.
class BareClient {
public:
  explicit BareClient(int port) : port_(port) {}

  HttpReply call(const std::string& request) {
    if (!socket_ && !connect()) return {};
    if (!core::write_all(socket_.get(), {reinterpret_cast<const std::uint8_t*>(request.data()), request.size()}))
      return {};
    return read_reply();
  }

private:
  bool connect() {
    socket_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A host that stops answering fails the call instead of hanging the test.
    timeval timeout{10, 0};
    ::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
    socket_.reset();
    return false;
  }

  // Reads one answer; nothing of a following answer is ever sent unasked.
  HttpReply read_reply() {
    std::string data;
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos)
      if (!receive(data)) return {};
    std::string head = data.substr(0, head_end + 2);
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Plain searches: a regular expression per call is slow in the sanitizer build.
    auto length = lower.find("\r\ncontent-length:");
    if (length == std::string::npos) return {};
    std::size_t body_size = std::stoul(lower.substr(length + 17));
    while (data.size() < head_end + 4 + body_size)
      if (!receive(data)) return {};
    if (lower.find("\r\nconnection: close\r\n") != std::string::npos) socket_.reset();
    return HttpReply{std::stoi(head.substr(9, 3)), data.substr(head_end + 4, body_size)};
  }

  bool receive(std::string& data) {
    std::uint8_t buffer[4096];
    auto count = core::read_some(socket_.get(), buffer);
    if (!count || *count == 0) {
      socket_.reset();
      return false;
    }
    data.append(reinterpret_cast<const char*>(buffer), *count);
    return true;
  }

  int port_;
  core::UniqueFd socket_;
};

std::string greet_request(int port) {
  return fmt::format("POST /ipc/greet HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/json\r\n"
                     "Quorvelle-Bridge: 1\r\n"
                     "Content-Length: 14\r\n\r\n{{\"name\":\"Ada\"}}",
                     port);
}

std::size_t descriptor_count(pid_t pid) {
  auto entries = std::filesystem::directory_iterator(fmt::format("/proc/{}/fd", pid));
  return static_cast<std::size_t>(std::distance(entries, std::filesystem::directory_iterator()));
}

// Closed connections are let go a moment after the answer.
bool settles_at(pid_t pid, std::size_t count) {
  return test_support::wait_until([&] { return descriptor_count(pid) == count; });
}

// The limit is far below the number of calls: a host that keeps one socket
// per client stops answering long before the end.
TEST(HostConnectionTest, ThousandsOfCallsLeaveTheDescriptorCountWhereItStarted) {
  auto host = start_host({"prlimit", "--nofile=128"});
  ASSERT_TRUE(host);
  const pid_t pid = host->process.pid();
  const std::string request = greet_request(host->port);
  const std::size_t at_start = descriptor_count(pid);
  ASSERT_EQ(BareClient(host->port).call(request).status, 200);
  ASSERT_TRUE(settles_at(pid, at_start)) << "the first call left " << descriptor_count(pid) << ", not " << at_start;

  for (int i = 0; i < 10'000; ++i) {
    auto reply = BareClient(host->port).call(request);
    ASSERT_EQ(reply.status, 200) << "fresh connection " << i;
  }
  EXPECT_TRUE(settles_at(pid, at_start)) << descriptor_count(pid) << " descriptors, " << at_start << " at the start";

  BareClient kept(host->port);
  for (int i = 0; i < 10'000; ++i) {
    auto reply = kept.call(request);
    ASSERT_EQ(reply.status, 200) << "call " << i << " on the kept connection";
    ASSERT_NE(reply.body.find("Ada"), std::string::npos);
  }
  EXPECT_TRUE(settles_at(pid, at_start)) << descriptor_count(pid) << " descriptors, " << at_start << " at the start";
}

// Clients past the descriptor limit wait in the queue: the host says once
// that it cannot accept, takes none while it cannot, and answers them all once
// descriptors are free again.
TEST(HostConnectionTest, OutOfDescriptorsTheHostWaitsSaysSoOnceAndAnswersWhenItCanAgain) {
  auto host = start_host({"prlimit", "--nofile=64"}, true);
  ASSERT_TRUE(host);
  core::UniqueFd errors = host->process.take_stderr();
  std::vector<core::UniqueFd> idle;
  for (int i = 0; i < 80; ++i) {
    core::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(host->port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "client " << i;
    idle.push_back(std::move(socket));
  }
  std::string said = read_until_end_or_newline(errors.get(), true);
  EXPECT_TRUE(said.starts_with("quorvelle-host: cannot accept connections: ")) << said;
  EXPECT_TRUE(said.ends_with("Too many open files; waiting until it can")) << said;
  idle.clear();
  EXPECT_EQ(BareClient(host->port).call(greet_request(host->port)).status, 200);
  // The next line, with no other about accepting before it.
  EXPECT_EQ(read_until_end_or_newline(errors.get(), true), "quorvelle-host: accepting connections again");
}

// The host's resident memory in kilobytes, from its own status file.
std::size_t resident_kilobytes(pid_t pid) { return test_support::status_kib("VmRSS", pid); }

// A connection's socket that is never freed costs about 345 bytes: 30,000
// connections would add some 10 MB, far past the bound for allocator noise.
// In the sanitizer build the host runs without the sanitizer's quarantine,
// which holds freed memory back by design (up to 256 MB) and would read as
// growth; its leak check still runs.
TEST(HostConnectionTest, ThousandsOfConnectionsLeaveTheHostsMemoryWhereItSettled) {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  auto host =
      start_host({"env", std::string("ASAN_OPTIONS=") + (sanitizer && *sanitizer ? std::string(sanitizer) + ":" : "") +
                             "quarantine_size_mb=0"});
  ASSERT_TRUE(host);
  const pid_t pid = host->process.pid();
  const std::string request = greet_request(host->port);
  auto connect_and_call = [&](int count) {
    for (int i = 0; i < count; ++i) ASSERT_EQ(BareClient(host->port).call(request).status, 200) << "connection " << i;
  };
  // The allocator's pools and the command pool's workers grow to their size first.
  connect_and_call(3'000);
  const std::size_t settled = resident_kilobytes(pid);
  constexpr int connections = 30'000;
  connect_and_call(connections);
  const std::size_t after = resident_kilobytes(pid);
  const double per_connection = (static_cast<double>(after) - static_cast<double>(settled)) * 1024.0 / connections;
  std::cout << fmt::format("host memory: {} kB settled, {} kB after {} more connections ({:.1f} bytes each)\n", settled,
                           after, connections, per_connection);
  EXPECT_LT(after, settled + 3 * 1024) << "the host grew by " << per_connection << " bytes a connection";
}

// A body announced past the bound is refused at once, before anything is
// reserved for it: no client has to send a gigabyte to hear the answer.
TEST_F(HostTest, RefusesAnnouncedBodiesPastTheBoundAtOnce) {
  BareClient client(port_);
  auto reply =
      client.call(fmt::format("POST /ipc/greet HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/json\r\n"
                              "Quorvelle-Bridge: 1\r\n"
                              "Content-Length: 1073741824\r\n\r\n",
                              port_));
  EXPECT_EQ(reply.status, 413);
  EXPECT_EQ(reply.body, R"("request body too large: at most 256 MiB")");
  EXPECT_EQ(BareClient(port_).call(greet_request(port_)).status, 200);  // the host lives on
}

}  // namespace
