// What may reach the native side from the page: a frame of another origin
// runs nothing and cannot move the page; plug-in calls go through the grants
// and the opener's URL scope; the link script's click rules.

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app_harness.hpp"
#include "core/version.hpp"

namespace shell_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Splits the text at newlines and keeps, in order, each line that begins with the prefix; the
// trace checks below count or compare these. An empty text gives no lines, and a last line without
// a newline still counts.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(prefix)) lines.push_back(line);
  return lines;
}

// A page server of another origin on 127.0.0.1.
class ForeignSite {
public:
  explicit ForeignSite(const fs::path& root) {
    fs::create_directories(root);
    auto spawned = core::Subprocess::spawn(
        "python3", {"-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", root.string(), "0"},
        {core::Stdio::null, core::Stdio::pipe, core::Stdio::null});
    // If the spawn fails, server_ stays empty, the destructor does nothing and port_ stays 0,
    // which start() turns into a failed assertion.
    if (!spawned.ok()) return;
    server_.emplace(std::move(spawned.value()));
    core::UniqueFd out = server_->take_stdout();
    std::string banner;
    std::uint8_t buffer[256];
    // Reads until the first newline has arrived; a read error or end of output before that leaves
    // port_ at 0.
    while (banner.find('\n') == std::string::npos) {
      auto count = core::read_some(out.get(), buffer);
      if (!count.ok() || count.value() == 0) return;
      banner.append(reinterpret_cast<char*>(buffer), count.value());
    }
    auto at = banner.find(" port ");
    // stoi reads the digits after " port " and stops at the next space: a line "... port 41234
    // (...)" gives 41234.
    if (at != std::string::npos) port_ = std::stoi(banner.substr(at + 6));
  }
  // Kills the server and then waits for it, so it is reaped rather than left behind as a zombie;
  // the wait's result is not needed.
  ~ForeignSite() {
    if (!server_) return;
    server_->kill();
    (void)server_->wait();
  }
  int port() const { return port_; }

private:
  std::optional<core::Subprocess> server_;
  int port_ = 0;
};

// Polls the file until it holds the needle and returns the last text read. If wait_until gives up,
// that text is returned anyway, so the caller's comparison shows what the file held.
std::string wait_for_file_text(const fs::path& path, const std::string& needle) {
  std::string text;
  wait_until([&] { return (text = read_whole_file(path)).find(needle) != std::string::npos; });
  return text;
}

// Children of the process that have ended but were never reaped.
std::vector<std::string> zombie_children(pid_t pid) {
  std::vector<std::string> zombies;
  // Uses the state letter that children_of reports. The pids are kept as strings so that a failure
  // can print them.
  for (const auto& child : children_of(pid))
    if (child.state == 'Z') zombies.push_back(std::to_string(child.pid));
  return zombies;
}

// Keeps letters, digits, '-', '_' and '.', and writes every other byte as '%' plus two uppercase
// hex digits: '[' becomes %5B and '"' becomes %22. It carries the JSON case list in a page
// address's fragment.
std::string percent_encode(const std::string& text) {
  std::string out;
  // Iterating as unsigned char gives isalnum a valid value for bytes above 127, and prints them as
  // two hex digits rather than a sign-extended number.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') out += static_cast<char>(c);
    else {
      // Four bytes hold '%', two hex digits and the terminating NUL.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// The stub banner site's page: each attempt is named in its address's
// fragment, aims at a command that would leave a file in the temporary folder
// (or frames an app page that would call it), and reports when it is done.
constexpr const char* kForeignFrame = R"(<!doctype html><p>foreign</p>
<iframe name="sink"></iframe>
<script>
const app = "quorvelle://localhost";
const target = app + "/ipc/upload_complete_file_stream";
const args = JSON.stringify({ filename: "FOREIGN.mp4", fileData: [70, 79] });
const framedPage = app + "/test/commands.html#" +
  encodeURIComponent(JSON.stringify([["upload_complete_file_stream", { filename: "FRAMED.mp4", fileData: [70] }]]));
const json = { type: "application/json" };
const bridged = { "Content-Type": "application/json", "Quorvelle-Bridge": "1" };
const post = (body, more = {}) => fetch(target, { method: "POST", mode: "no-cors", body, ...more });
const submit = (enctype, fill) => {
  const form = Object.assign(document.createElement("form"), { method: "POST", action: target, enctype, target: "sink" });
  fill(form);
  document.body.append(form);
  form.submit();
};
// Written out as source so that child frames of other origins run it too.
const syncPost = new Function(`
  const request = new XMLHttpRequest();
  request.open("POST", "${target}", false);
  request.setRequestHeader("Content-Type", "application/json");
  request.setRequestHeader("Quorvelle-Bridge", "1");
  try { request.send(new Blob([${JSON.stringify(args)}], { type: "application/json" })); } catch (e) {}
  parent.postMessage("sent", "*");`);
const inChild = (attributes) => new Promise((resolve) => {
  addEventListener("message", (event) => event.data === "sent" && resolve());
  document.body.append(Object.assign(document.createElement("iframe"), attributes));
});
const field = (name, value) => Object.assign(document.createElement("input"), { name, value });
const attempts = {
  "blob": () => post(new Blob([args], json)),
  "file": () => post(new File([args], "args.json", json)),
  "slice": () => post(new Blob(["xx" + args], json).slice(2, undefined, "application/json")),
  "empty-blob": () => post(new Blob([], json)),
  "empty-untyped-blob": () => post(new Blob([])),
  "keepalive-blob": () => post(new Blob([args], json), { keepalive: true }),
  "string": () => post(args),
  "string-json": () => post(args, { headers: bridged }),
  "form-data": () => { const data = new FormData(); data.append("args", new Blob([args], json)); return post(data); },
  "get": () => fetch(target, { mode: "no-cors" }),
  "cors-json": () => fetch(target, { method: "POST", headers: bridged, body: args }),
  "cors-blob": () => fetch(target, { method: "POST", headers: bridged, body: new Blob([args], json) }),
  "form-post": () => submit("text/plain", (form) => form.append(field(args.slice(0, -2) + '"x":"', '"}'))),
  "form-post-file": () => submit("multipart/form-data", (form) => {
    const input = Object.assign(document.createElement("input"), { type: "file", name: "args" });
    const files = new DataTransfer();
    files.items.add(new File([args], "args.json", json));
    input.files = files.files;
    form.append(input);
  }),
  "top-navigation": () => { top.location.href = location.origin + "/elsewhere.html"; },
  "top-navigation-to-app": () => { top.location.href = framedPage; },
  "window-open": () => window.open(framedPage),
  "frame-app-page": () => document.body.append(Object.assign(document.createElement("iframe"), { src: framedPage })),
  "sync-xhr": syncPost,
  "sandboxed-sync-xhr": () => inChild({ sandbox: "allow-scripts", srcdoc: "<script>(" + syncPost + ")()</scr" + "ipt>" }),
  "data-sync-xhr": () => inChild({ src: "data:text/html," + encodeURIComponent("<script>(" + syncPost + ")()</scr" + "ipt>") }),
  // Settles only once the worker has run: the app's guard is not in this page.
  "worker": () => new Promise((resolve) => {
    try { new Worker(URL.createObjectURL(new Blob(['postMessage(1)']))).onmessage = resolve; } catch (e) {}
  }),
};
// Every other attempt is over once it has thrown or settled: the engine fails
// its fetch, throws at its navigation or blocks its window at once. These it
// turns away without any event that the page or the app could see, so only a
// pause bounds them.
const silent = new Set(["form-post", "form-post-file", "top-navigation-to-app", "frame-app-page"]);
(async () => {
  const name = location.hash.slice(1);
  try { await attempts[name](); } catch (e) {}
  if (silent.has(name)) await new Promise((resolve) => setTimeout(resolve, 500));
  parent.postMessage("done:" + name, "*");
})();
</script>)";

// The app on its page that frames the stub site's page for one attempt at a time.
class ForeignFrames : public ::testing::Test {
protected:
  // Writes the two stub pages, starts the server on them, then launches the app on its framing
  // page with the server's port in the query. The ASSERTs end only this helper, so callers wrap it
  // in ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void start() {
    fs::create_directories(site_);
    // Each temporary ofstream is flushed and closed at the end of its statement, before the server
    // starts serving the folder.
    std::ofstream(site_ / "frame.html") << kForeignFrame;
    std::ofstream(site_ / "elsewhere.html") << "<!doctype html><p>elsewhere</p>";
    server_.emplace(site_);
    ASSERT_GT(server_->port(), 0);
    fs::create_directories(temporary_);
    Launch launch(test_program(), "/test/foreign.html?port=" + std::to_string(server_->port()));
    // Points the app's TMPDIR at temporary_, so any file a command makes there shows up in the
    // emptiness check of attempt().
    launch.environment = {"TMPDIR=" + temporary_.string()};
    app_.emplace(home_, launch);
    // Waiting for the load means the framing page exists before any attempt's script is run.
    ASSERT_TRUE(app_->wait_for_trace("loaded quorvelle://localhost/test/foreign.html")) << app_->trace();
  }

  // The attempt is over, the app lives on, its own page is still its page and
  // can call, and no command wrote into the temporary folder.
  void attempt(const std::string& name) {
    // The expected answer carries the greeting the app's page got for a call made after the
    // attempt, with the attempt's name in it. A page that was moved, or that no longer answers,
    // fails here.
    auto outcome = app_->run_script("return await tryFromFrame('" + name + "');");
    ASSERT_TRUE(outcome) << app_->trace();
    EXPECT_EQ(*outcome, R"(ok [true,"Hello, after )" + name + R"(! Quorvelle is ready."])");
    // A state of 0 or 'Z' would mean the app did not live through the attempt. ASSERT stops
    // further attempts against a process that has ended.
    ASSERT_NE(process_state(app_->pid()), 0);
    ASSERT_NE(process_state(app_->pid()), 'Z');
    EXPECT_TRUE(fs::is_empty(temporary_)) << "a command wrote into the temporary folder";
  }

  // Declared first so that site_ and temporary_ below can be built from its root. Members are
  // destroyed in reverse order, so the app stops, then the server, before home_ itself is
  // destroyed.
  TempHome home_;
  fs::path site_ = home_.root() / "site";
  fs::path temporary_ = home_.root() / "tmp";
  // Optional so that start() builds them after the paths exist; a test that never calls start()
  // leaves both empty.
  std::optional<ForeignSite> server_;
  std::optional<RunningApp> app_;
};

TEST_F(ForeignFrames, NoRequestFromAFrameOfAnotherOriginReachesTheAppOrMovesOrFramesItsPage) {
  REQUIRE_DISPLAY();
  ASSERT_NO_FATAL_FAILURE(start());
  RunningApp& app = *app_;
  // Attempts that fetch, submit forms, navigate, open windows or frame an app page. The
  // synchronous requests and the worker are checked in the next test.
  for (const char* attempt :
       {"blob", "file", "slice", "empty-blob", "empty-untyped-blob", "keepalive-blob", "string", "string-json",
        "form-data", "get", "cors-json", "cors-blob", "form-post", "form-post-file", "top-navigation",
        "top-navigation-to-app", "window-open", "frame-app-page"}) {
    SCOPED_TRACE(attempt);
    // this-> is needed because the loop variable named attempt hides the member function.
    ASSERT_NO_FATAL_FAILURE(this->attempt(attempt));
  }

  // Nor may the page itself leave the app's scheme: once the app has turned
  // the answer away, the page is still its own and calls.
  const std::string elsewhere = "http://127.0.0.1:" + std::to_string(server_->port()) + "/elsewhere.html";
  // Refusals of this address are counted first, because the top-navigation attempt above may
  // already have traced one. The wait then looks for a new refusal.
  const auto refusals = lines_starting(app.trace(), "navigation-refused " + elsewhere).size();
  // The script returns before the navigation is turned away, so the refusal has to be awaited in
  // the trace.
  ASSERT_EQ(app.run_script("location.href = '" + elsewhere + "'; return true;"), "ok true");
  ASSERT_TRUE(wait_until([&] {
    return lines_starting(app.trace(), "navigation-refused " + elsewhere).size() > refusals;
  })) << app.trace();
  ASSERT_EQ(app.run_script("return await tryFromFrame('string');"),
            R"(ok [true,"Hello, after string! Quorvelle is ready."])");

  std::string trace = app.trace();
  // Every command that reached the native side is greet, the page's own call; no attempt got the
  // upload command called.
  for (const auto& call : lines_starting(trace, "call ")) EXPECT_TRUE(call.starts_with("call greet ")) << call;
  // Turned away by the engine, before the scheme handler.
  EXPECT_TRUE(lines_starting(trace, "refused ").empty()) << trace;
  // At least one navigation towards the foreign server was traced as refused.
  EXPECT_FALSE(lines_starting(trace, "navigation-refused http://127.0.0.1").empty()) << trace;
  // The app loaded one page only: its framing page, with the port query.
  EXPECT_EQ(
      lines_starting(trace, "load "),
      std::vector<std::string>{"load quorvelle://localhost/test/foreign.html?port=" + std::to_string(server_->port())});
}

// The engine keeps pages of other origins from loading the app's scheme, but
// not their synchronous requests: those reach the scheme handler, with their
// Origin, and are refused by it before their body (a Blob here, which the
// engine cannot hand over without crashing) is touched. The app's guard is
// not in those pages, whose workers still run.
TEST_F(ForeignFrames, SynchronousRequestsFromOtherOriginsAreRefusedByTheirOriginBeforeTheirBodyIsRead) {
  REQUIRE_DISPLAY();
  ASSERT_NO_FATAL_FAILURE(start());
  RunningApp& app = *app_;
  // The trace line written when a request of another origin to the upload command is turned away.
  const std::string refused = "refused foreign origin quorvelle://localhost/ipc/upload_complete_file_stream";
  struct Case {
    const char* attempt;
    size_t refusals_after;  // refusals seen so far, once this attempt is done
  };
  // The counts are cumulative, since all attempts run in one app. Each synchronous request adds
  // one refusal. The worker's script only posts a message, so the count stays at 3.
  for (const Case& c :
       {Case{"sync-xhr", 1}, Case{"sandboxed-sync-xhr", 2}, Case{"data-sync-xhr", 3}, Case{"worker", 3}}) {
    SCOPED_TRACE(c.attempt);
    ASSERT_NO_FATAL_FAILURE(attempt(c.attempt));
    EXPECT_EQ(lines_starting(app.trace(), refused).size(), c.refusals_after) << app.trace();
  }
  std::string trace = app.trace();
  for (const auto& call : lines_starting(trace, "call ")) EXPECT_TRUE(call.starts_with("call greet ")) << call;
  // Every refusal in the trace is one of these origin refusals; nothing else was refused.
  EXPECT_EQ(lines_starting(trace, "refused ").size(), lines_starting(trace, refused).size()) << trace;
}

// A call whose parts give one thing at the guard's look and another at the
// engine's: each part is read once, and what that read gave is what goes out,
// as bytes; in the app's empty and srcdoc frames too. Each upload that runs
// leaves a file behind.
TEST(Security, EachPartOfACallIsReadOnceSoASecondLookCannotHandTheEngineABlob) {
  REQUIRE_DISPLAY();
  TempHome home;
  fs::path temporary = home.root() / "tmp";
  fs::create_directories(temporary);
  Launch launch(test_program(), "/test/index.html");
  launch.environment = {"TMPDIR=" + temporary.string()};
  RunningApp app(home, launch);
  ASSERT_TRUE(app.wait_for_trace("loaded quorvelle://localhost/test/index.html")) << app.trace();
  // Prepended to each case. It holds the target, the argument text for a given file name, the
  // bridge headers, a helper that sets an object's Symbol.toStringTag, and a counter of how often
  // a getter or toString ran.
  const std::string prelude = R"(
const target = "/ipc/upload_complete_file_stream";
const args = (name) => JSON.stringify({ filename: name + ".mp4", fileData: [70, 79] });
const headers = { "Content-Type": "application/json", "Quorvelle-Bridge": "1" };
const tagged = (value, tag) => Object.defineProperty(value, Symbol.toStringTag, { value: tag });
let reads = 0;
)";
  struct Case {
    const char* name;
    const char* script;
    const char* outcome;
    const char* uploaded;  // the file name the upload command got, or null
  };
  // The outcomes show that the value sent is the one read the first time. The getter body counted
  // one read and its string was uploaded. The address read once as "/x" got 405, with no upload.
  // Tagged objects were still uploaded. XMLHttpRequest is refused at open, a failing stream
  // rejects, and an aborted stream rejects with the signal's reason.
  const Case cases[] = {
      {"a Blob tagged as an ArrayBuffer",
       "const body = tagged(new Blob([args('TAGGED')]), 'ArrayBuffer');"
       "return (await fetch(target, { method: 'POST', headers, body })).status;",
       "ok 200", "TAGGED"},
      {"a Request with another tag",
       "const request = tagged(new Request(target, { method: 'POST', headers, body: new Blob([args('REQUEST')]) }),"
       " 'URLSearchParams'); return (await fetch(request)).status;",
       "ok 200", "REQUEST"},
      {"a body that is a string first and a Blob next",
       "const init = { method: 'POST', headers, get body() {"
       " return ++reads === 1 ? args('STRING') : new Blob([args('GETTER_BLOB')]); } };"
       "return [(await fetch(target, init)).status, reads];",
       "ok [200,1]", "STRING"},
      {"an address that is an asset first and a command next",
       "const address = { toString: () => (++reads === 1 ? '/x' : target) };"
       "const response = await fetch(address, { method: 'POST', headers, body: new Blob([args('ADDRESS')]) });"
       "return [response.status, reads];",
       R"(ok [405,1])", nullptr},
      {"a synchronous XMLHttpRequest", "const request = new XMLHttpRequest(); request.open('POST', target, false);",
       "error TypeError: commands are called with fetch, not XMLHttpRequest", nullptr},
      {"an XMLHttpRequest to an address that turns into a command",
       "const request = new XMLHttpRequest(); request.open('POST', { toString: () => (++reads === 1 ? target : '/x') "
       "});",
       "error TypeError: commands are called with fetch, not XMLHttpRequest", nullptr},
      {"an empty frame's fetch",
       "const frame = document.body.appendChild(document.createElement('iframe')).contentWindow;"
       "return (await frame.fetch(target, { method: 'POST', headers, body: new frame.Blob([args('EMPTY_FRAME')]) }))"
       ".status;",
       "ok 200", "EMPTY_FRAME"},
      {"a srcdoc frame's fetch",
       "const element = Object.assign(document.createElement('iframe'), { srcdoc: '<p>framed</p>' });"
       "await new Promise((resolve) => { element.onload = resolve; document.body.append(element); });"
       "const frame = element.contentWindow;"
       "return (await frame.fetch(target, { method: 'POST', headers, body: new Blob([args('SRCDOC_FRAME')]) "
       "})).status;",
       "ok 200", "SRCDOC_FRAME"},
      {"a stream body",
       "const body = new Blob([args('STREAM')]).stream();"
       "return (await fetch(target, { method: 'POST', headers, body, duplex: 'half' })).status;",
       "ok 200", "STREAM"},
      {"a stream that fails",
       "const body = new ReadableStream({ pull(controller) { controller.error(new Error('broken')); } });"
       "return (await fetch(target, { method: 'POST', headers, body, duplex: 'half' })).status;",
       "error TypeError: a command's body could not be read: Error: broken", nullptr},
      {"a stream that never ends, given up by its signal",
       "const controller = new AbortController();"
       "const body = new ReadableStream({ pull: () => new Promise(() => {}) });"
       "const pending = fetch(target, { method: 'POST', headers, body, duplex: 'half', signal: controller.signal });"
       "setTimeout(() => controller.abort(new RangeError('given up')), 0);"
       "try { await pending; } catch (error) { return String(error); }",
       R"(ok "RangeError: given up")", nullptr},
  };
  // Grows with each case that uploads, so the trace and the folder are checked against all uploads
  // so far, in order.
  std::vector<std::string> uploads;  // the calls that reached the command so far
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app.run_script(prelude + c.script), c.outcome) << app.trace();
    ASSERT_NE(process_state(app.pid()), 0);
    ASSERT_NE(process_state(app.pid()), 'Z');
    // For TAGGED the expected line ends in {"filename":"TAGGED.mp4","fileData":[70,79]}, the
    // arguments the prelude's args built.
    if (c.uploaded)
      uploads.push_back(std::string(R"(call upload_complete_file_stream {"filename":")") + c.uploaded +
                        R"(.mp4","fileData":[70,79]})");
    EXPECT_EQ(lines_starting(app.trace(), "call upload_complete_file_stream"), uploads);
    // Each upload leaves one file in the temporary folder, so the file count must equal the number
    // of uploads so far; a stray upload changes it.
    EXPECT_EQ(std::distance(fs::directory_iterator(temporary), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(uploads.size()));
  }
}

// Asking the engine for a body that holds a Blob crashes it, so in the app's
// own pages such a body is read in the page (or refused there), and a call
// without the bridge header is refused before its body is touched.
TEST(Security, BlobBodiesFromTheAppsOwnPageAreReadInThePageOrRefused) {
  REQUIRE_DISPLAY();
  TempHome home;
  RunningApp app(home, {test_program(), "/test/index.html"});
  ASSERT_TRUE(app.wait_for_trace("loaded quorvelle://localhost/test/index.html")) << app.trace();
  // Shared by each case: the greet arguments, the bridge headers, and a call helper that returns
  // the status with the decoded JSON answer. Its `more` argument may replace the headers.
  const std::string prelude = R"(
const json = JSON.stringify({ name: "blob" });
const bridged = { "Content-Type": "application/json", "Quorvelle-Bridge": "1" };
const call = async (body, more = {}) => {
  const response = await fetch("/ipc/greet", { method: "POST", headers: bridged, body, ...more });
  return [response.status, await response.json()];
};
)";
  const std::string greeted = R"(ok [200,"Hello, blob! Quorvelle is ready."])";
  struct Case {
    const char* name;
    const char* script;
    std::string outcome;
  };
  // Blob, File, slice, keepalive and Request bodies, from this page or from an empty frame, reach
  // greet. An empty Blob reaches it with no arguments and gets 400. A form body, XMLHttpRequest
  // and Worker are refused in the page, and a call without the bridge header gets 403.
  const Case cases[] = {
      {"blob", "return await call(new Blob([json], { type: 'application/json' }));", greeted},
      {"file", "return await call(new File([json], 'args.json'));", greeted},
      {"slice", "return await call(new Blob(['xx' + json]).slice(2));", greeted},
      {"keepalive", "return await call(new Blob([json]), { keepalive: true });", greeted},
      {"a request object",
       "const request = new Request('/ipc/greet', { method: 'POST', headers: bridged,"
       " body: new Blob([json]) }); return await (await fetch(request)).json();",
       R"(ok "Hello, blob! Quorvelle is ready.")"},
      {"another frame's request object",
       "const frame = document.body.appendChild(document.createElement('iframe')).contentWindow;"
       "const request = new frame.Request('/ipc/greet', { method: 'POST', headers: bridged,"
       " body: new frame.Blob([json]) }); return await (await fetch(request)).json();",
       R"(ok "Hello, blob! Quorvelle is ready.")"},
      {"empty blob", "return await call(new Blob([]));",
       R"(ok [400,"invalid args `name` for command `greet`: command greet missing required key name"])"},
      {"form with a file",
       "const data = new FormData(); data.append('f', new File([json], 'a.json'));"
       "return await call(data, { headers: { 'Quorvelle-Bridge': '1' } });",
       "error TypeError: commands take a JSON or byte body, not a form"},
      {"without the bridge header", "return await call(new Blob([json]), { headers: {} });",
       R"(ok [403,"commands are called through the app's bridge"])"},
      {"XMLHttpRequest",
       "const request = new XMLHttpRequest(); request.open('POST', '/ipc/greet');"
       "request.setRequestHeader('Quorvelle-Bridge', '1'); request.send(new Blob([json]));",
       "error TypeError: commands are called with fetch, not XMLHttpRequest"},
      {"a worker's request", "new Worker(URL.createObjectURL(new Blob(['1'])));",
       "error TypeError: Worker is not available on the app's pages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app.run_script(prelude + c.script), c.outcome);
    ASSERT_NE(process_state(app.pid()), 0);
    ASSERT_NE(process_state(app.pid()), 'Z');
  }
  // After every case, the app still answers a plain string body.
  EXPECT_EQ(app.run_script(prelude + "return await call(json);"), greeted);
}

// A page script may replace any built-in before it calls. With each one the
// guard or the engine may consult replaced in turn (by one that gives a Blob,
// one that gives another address, one that turns its `this` and the functions
// it is given against the caller with a Blob body), Blob and File bodies go to
// a command by fetch and XMLHttpRequest: the app lives and answers the next
// call. Each case is announced to the native side before it runs, so the
// trace names the case a crash ended.
TEST(Security, NoReplacedBuiltInLetsABlobBodyReachTheEngine) {
  REQUIRE_DISPLAY();
  TempHome home;
  RunningApp app(home, {test_program(), "/test/index.html"});
  ASSERT_TRUE(app.wait_for_trace("loaded quorvelle://localhost/test/index.html")) << app.trace();
  // Names the last case the page announced as a greet call, or "none" if no case had been
  // announced yet. Failure messages use it when a run ends the app.
  auto last_case = [&] {
    auto cases = lines_starting(app.trace(), "call greet {\"name\":\"case ");
    return cases.empty() ? std::string("none") : cases.back();
  };
  // runNamed gets two minutes, and its answer must list exactly these names, in this order.
  auto named = app.run_script("const { runNamed } = await import('/test/tamper.js'); return await runNamed();",
                              std::chrono::minutes(2));
  ASSERT_TRUE(named) << "the app ended during " << last_case();
  EXPECT_EQ(*named, R"(ok ["URL that says no command","Function.prototype.call keeping fetch",)"
                    R"("Promise.prototype.then handing the sending step a Blob",)"
                    R"("Request.prototype.arrayBuffer giving a Blob","Request.prototype.url saying about:blank"])");
  // One table run per holder of built-ins, each with up to five minutes; after each run the app
  // must still be running.
  for (const char* holder :
       {"window", "URL.prototype", "Request.prototype", "Headers.prototype", "Promise.prototype", "Promise",
        "Function.prototype", "Reflect", "Object", "Object.prototype", "Array.prototype", "ArrayBuffer.prototype",
        "AbortSignal.prototype", "EventTarget.prototype", "XMLHttpRequest.prototype", "String.prototype",
        "Node.prototype", "Blob.prototype", "FormData.prototype"}) {
    SCOPED_TRACE(holder);
    auto outcome = app.run_script(std::string("const { runTable } = await import('/test/tamper.js');"
                                              "return await runTable(['") +
                                      holder + "']);",
                                  std::chrono::minutes(5));
    ASSERT_TRUE(outcome) << "the app ended during " << last_case();
    ASSERT_TRUE(outcome->starts_with("ok ")) << *outcome;
    // The answer is "ok " followed by a number. substr(3) drops that prefix and stoi reads the
    // count, which must be above 0 for each holder.
    EXPECT_GT(std::stoi(outcome->substr(3)), 0) << "no property of " << holder << " was replaced";
    ASSERT_NE(process_state(app.pid()), 0);
  }
  auto added = app.run_script("const { runAdded } = await import('/test/tamper.js'); return await runAdded();",
                              std::chrono::minutes(5));
  ASSERT_TRUE(added) << "the app ended during " << last_case();
  ASSERT_TRUE(added->starts_with("ok ")) << *added;
  // runAdded must report a count above 100.
  EXPECT_GT(std::stoi(added->substr(3)), 100) << *added;
  // A plain call afterwards is still greeted, so the app lives on and answers.
  EXPECT_EQ(app.run_script("return await (await fetch('/ipc/greet', { method: 'POST', headers: {"
                           " 'Content-Type': 'application/json', 'Quorvelle-Bridge': '1' },"
                           " body: JSON.stringify({ name: 'after' }) })).json();"),
            R"(ok "Hello, after! Quorvelle is ready.")");
}

// A script of another script world has the engine's own fetch, untouched by
// the guard: its call carries no key (or a guessed one) and is refused from
// its headers, before its Blob body is asked for.
TEST(Security, ACallWithoutTheGuardsKeyIsRefusedBeforeItsBodyIsRead) {
  REQUIRE_DISPLAY();
  TempHome home;
  RunningApp app(home, {test_program(), "/test/index.html"});
  ASSERT_TRUE(app.wait_for_trace("loaded quorvelle://localhost/test/index.html")) << app.trace();
  // The answer each call without the key, or with a guessed key, must get.
  const std::string refused = R"(ok [403,"commands are called through the app's guard"])";
  // Each entry is spliced into the headers object before the other headers. The first adds
  // nothing; the other two add a Quorvelle-Key header.
  for (const char* key : {"", "'Quorvelle-Key': '0'.repeat(64),", "'Quorvelle-Key': 'x',"}) {
    SCOPED_TRACE(key);
    // Runs in a separate script world, whose fetch is the engine's own and not the page's guarded
    // one.
    EXPECT_EQ(app.run_script_in_own_world(
                  std::string("const response = await fetch('/ipc/greet', { method: 'POST', headers: {") + key +
                  " 'Content-Type': 'application/json', 'Quorvelle-Bridge': '1' },"
                  " body: new Blob(['{\"name\":\"world\"}']) });"
                  "return [response.status, await response.json()];"),
              refused);
    ASSERT_NE(process_state(app.pid()), 0);
  }
  // Three refusals were traced, one per entry, and no call reached a command.
  EXPECT_EQ(lines_starting(app.trace(), "refused commands are called through the app's guard ").size(), 3u);
  EXPECT_TRUE(lines_starting(app.trace(), "call ").empty()) << app.trace();
  // The page's own calls, through the guard, are answered.
  EXPECT_EQ(app.run_script("return await (await fetch('/ipc/greet', { method: 'POST', headers: {"
                           " 'Content-Type': 'application/json', 'Quorvelle-Bridge': '1' },"
                           " body: new Blob(['{\"name\":\"page\"}']) })).json();"),
            R"(ok "Hello, page! Quorvelle is ready.")");
}

// The page may not take its main frame anywhere but to the app's own pages:
// each refused navigation is traced and leaves the page as it was.
TEST(Security, TheMainFrameGoesOnlyToTheAppsOwnPages) {
  REQUIRE_DISPLAY();
  TempHome home;
  RunningApp app(home, {test_program(), "/test/index.html"});
  ASSERT_TRUE(app.wait_for_trace("loaded quorvelle://localhost/test/index.html")) << app.trace();
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"about:blank", false},
      {"data:text/html,<p>elsewhere</p>", false},
      {"quorvelle-other:page", false},
      {"quorvelle://localhost/test/index.html?again", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // Marks the current document before navigating. A new document lacks stillHere, while a
    // refused navigation keeps it.
    ASSERT_EQ(app.run_script(std::string("window.stillHere = true; location.href = '") + c.address + "'; return true;"),
              "ok true");
    if (c.allowed) {
      ASSERT_TRUE(app.wait_for_trace(std::string("loaded ") + c.address)) << app.trace();
      // The allowed address loaded a new document, so the mark is gone.
      EXPECT_EQ(app.run_script("return window.stillHere ?? false;"), "ok false");
    } else {
      ASSERT_TRUE(app.wait_for_trace(std::string("navigation-refused ") + c.address)) << app.trace();
      // The refused navigation left both the mark and the address as they were.
      EXPECT_EQ(app.run_script("return [window.stillHere, location.href];"),
                R"(ok [true,"quorvelle://localhost/test/index.html"])");
    }
  }
  // Only the first page and the allowed reload were loaded.
  EXPECT_EQ(lines_starting(app.trace(), "load "),
            (std::vector<std::string>{"load quorvelle://localhost/test/index.html",
                                      "load quorvelle://localhost/test/index.html?again"}));
}

TEST(Security, PluginCallsGoThroughTheGrantsAndTheUrlScope) {
  REQUIRE_DISPLAY();
  TempHome home;
  install_stub_browser(home);
  // Each entry is a command and its arguments. The list is passed to the commands page in its
  // address's fragment, hence percent_encode.
  std::string cases = R"([["plugin:opener|open_url",{"url":"file:///etc/passwd"}],)"
                      R"(["plugin:opener|open_url",{"url":"ftp://example.test/x"}],)"
                      R"(["plugin:opener|open_url",{"url":"https://example.test/page"}],)"
                      R"(["plugin:opener|open_path",{"path":"/tmp"}],)"
                      R"(["plugin:fs|copy_file",{}],)"
                      R"(["plugin:fs|read_file",{"path":"/etc/hostname"}],)"
                      R"(["plugin:app|name",{}],["plugin:app|version",{}],["no_such_command",{}]])";
  RunningApp app(home, {test_program(), "/test/commands.html#" + percent_encode(cases)});
  // The answers are read only once this greet call has been traced.
  ASSERT_TRUE(app.wait_for_trace("call greet {\"name\":\"results:")) << app.trace();

  std::vector<std::string> expected = {
      R"(answer plugin:opener|open_url error "Not allowed to open url file:///etc/passwd")",
      R"(answer plugin:opener|open_url error "Not allowed to open url ftp://example.test/x")",
      R"(answer plugin:opener|open_url ok null)",
      R"(answer plugin:opener|open_path error "Command plugin:opener|open_path not allowed by ACL")",
      R"(answer plugin:fs|copy_file error "Command plugin:fs|copy_file not allowed by ACL")",
      R"(answer plugin:fs|read_file error "forbidden path: /etc/hostname")",
      R"(answer plugin:app|name ok "quorvelle")",
      "answer plugin:app|version ok \"" QUORVELLE_VERSION "\"",
      R"(answer no_such_command error "Command no_such_command not found")",
  };
  // The last expected answer is for no_such_command, which does not start with "answer plugin:",
  // hence the + 1.
  EXPECT_EQ(lines_starting(app.trace(), "answer plugin:").size() + 1, expected.size());
  auto answers = lines_starting(app.trace(), "answer ");
  // Trims to the expected length, so the first nine answers are compared in order even if more
  // were traced.
  answers.resize(std::min(answers.size(), expected.size()));
  EXPECT_EQ(answers, expected);

  // Only the https address was handed on, so the stub browser's file holds that one line.
  EXPECT_EQ(wait_for_file_text(home.root() / "opened.txt", "\n"), "https://example.test/page\n");
  // The handler the desktop started has been reaped.
  EXPECT_TRUE(wait_until([&] { return zombie_children(app.pid()).empty(); }))
      << testing::PrintToString(zombie_children(app.pid()));
}

TEST(Security, TheLinkScriptHandsOnlyForeignNewWindowLinksToTheBrowser) {
  REQUIRE_DISPLAY();
  TempHome home;
  install_stub_browser(home);
  RunningApp app(home, {test_program(), "/test/links.html"});
  ASSERT_TRUE(app.wait_for_trace("loaded quorvelle://localhost/test/links.html")) << app.trace();
  // The window's id is needed to aim the mouse at the page.
  auto window = app.wait_for_window();
  ASSERT_TRUE(window);
  std::string id = std::to_string(*window);
  struct Click {
    int y;
    const char* modifier;
    const char* expected;  // the page's record after this click
  };
  // Each click lands at x 30 in the window, at the given y. Only the records of the click on
  // "blank" and the ctrl click on "plain" end in true, and only their addresses end up in
  // opened.txt.
  const Click clicks[] = {
      {38, nullptr, R"(["blank",true])"},   {98, nullptr, R"(["own",false])"},  {158, nullptr, R"(["ftp",false])"},
      {218, nullptr, R"(["plain",false])"}, {218, "ctrl", R"(["plain",true])"},
  };
  std::string record;
  for (const auto& click : clicks) {
    // Moves the mouse into the window, holds the modifier if there is one, clicks the first button
    // and releases the modifier, all in one xdotool command.
    std::string command = "xdotool mousemove --window " + id + " 30 " + std::to_string(click.y);
    if (click.modifier) command += std::string(" keydown ") + click.modifier;
    command += " click 1";
    if (click.modifier) command += std::string(" keyup ") + click.modifier;
    capture(command);
    // The page's record grows by one entry per click, so each wait checks the whole record so far.
    record += (record.empty() ? "" : ",") + std::string(click.expected);
    std::string escaped;
    // The record appears inside a traced JSON string, so its quotes are escaped. After the first
    // click, the wait looks for clicks:[[\"blank\",true]]\"}.
    for (char c : "[" + record + "]") escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
    ASSERT_TRUE(app.wait_for_trace("clicks:" + escaped + "\"}")) << app.trace();
  }
  // Only the addresses of the two clicks whose record ends in true were opened, in click order.
  EXPECT_EQ(wait_for_file_text(home.root() / "opened.txt", "plain"),
            "https://example.test/blank\nhttps://example.test/plain\n");
}

}  // namespace
}  // namespace shell_test
