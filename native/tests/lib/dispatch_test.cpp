/*
 * Tests lib::dispatch and lib::dispatch_in across seven cases. A built-in greet command is
 * answered on the caller's thread. Names must match exactly, or a not-found message comes back.
 * Arguments are read on the command's worker. Every outcome gets exactly one answer. A Responder
 * dropped unanswered answers by itself. Calls blocked on one lock do not delay others. A small
 * command index provides functions whose effects make each case observable, and the shared gate
 * mutex lets a test keep commands blocked.
 */
#include "lib/dispatch.hpp"

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "command_call/command_call.hpp"
#include "wait/wait_until.hpp"

namespace {

// A type whose reading records the thread it happens on.
struct ThreadProbe {
  // Set to the id of the thread on which the argument reader decoded the value.
  std::thread::id reader;
};

}  // namespace

template <>
struct core::args::ValueReader<ThreadProbe> {
  // Records the thread, then reads the value as a string and discards it. A non-string value
  // therefore fails the same way it would for a string argument.
  static Result<void> read(const Value& v, ThreadProbe& out) {
    out.reader = std::this_thread::get_id();
    std::string ignored;
    return ValueReader<std::string>::read(v, ignored);
  }
};

namespace {

using namespace std::chrono_literals;
using command_call::call_in;
using command_call::Reply;

// Held by a test so that waits_for_gate calls stay blocked until it unlocks.
std::mutex gate;
// Atomic because the command writes it on a worker thread and the test reads it afterwards.
std::atomic<std::thread::id> ran_on;

bool on_which_thread(ThreadProbe probe) {
  ran_on = std::this_thread::get_id();
  // True only when the argument reader and the command body ran on the same thread.
  return probe.reader == std::this_thread::get_id();
}
// A failed Result's message becomes the whole reply, without the "command ... failed" wrapper that
// a thrown exception gets.
core::Result<std::string> fails() { return core::Error("outer message"); }
core::Result<void> succeeds() { return core::ok(); }
// Dispatch catches this exception and reports "command throws failed: " followed by the
// exception's text.
std::string throws() { throw std::runtime_error("broken state"); }
std::string waits_for_gate() {
  std::lock_guard lock(gate);
  return "through";
}
std::string quick() { return "quick"; }
// NaN has no JSON form, and the test expects it answered as null with ok true.
double not_a_number() { return std::nan(""); }

const lib::CommandIndex& index() {
  static const auto* commands = new std::vector<lib::Command>{
      lib::task_command("on_which_thread", &on_which_thread, "value"),
      lib::task_command("fails", &fails),
      lib::task_command("succeeds", &succeeds),
      lib::task_command("throws", &throws),
      lib::task_command("waits_for_gate", &waits_for_gate),
      lib::task_command("quick", &quick),
      lib::task_command("not_a_number", &not_a_number),
  };
  static const auto* built = new lib::CommandIndex(*commands);
  return *built;
}

TEST(DispatchTest, GreetIsAnsweredInlineOnTheCallersThread) {
  std::thread::id answered_on;
  std::string json;
  // dispatch with no index uses the built-in commands. The reply function has run on this thread
  // by the time dispatch returns, so answered_on is set when checked.
  lib::dispatch("greet", core::args::Payload::json(R"({"name":"Ada"})"), {}, [&](bool ok, std::string reply) {
    EXPECT_TRUE(ok);
    answered_on = std::this_thread::get_id();
    json = std::move(reply);
  });
  EXPECT_EQ(answered_on, std::this_thread::get_id());
  EXPECT_NE(json.find("Ada"), std::string::npos) << json;

  lib::dispatch("greet", core::args::Payload::json(R"({"name":7})"), {}, [&](bool ok, std::string reply) {
    EXPECT_FALSE(ok);
    json = std::move(reply);
  });
  EXPECT_EQ(json, R"("invalid args `name` for command `greet`: invalid type: integer `7`, expected a string")");
}

TEST(DispatchTest, NamesMatchExactlyOrAreNotFound) {
  // Matching is exact and case-sensitive: case changes, a trailing space, a prefix, the empty name
  // and a plugin-style name all miss.
  for (std::string_view name : {"Greet", "greet ", "gree", "", "GREET", "plugin:opener|open_url"}) {
    std::string json;
    lib::dispatch(name, core::args::Payload::json("{}"), {}, [&](bool ok, std::string reply) {
      EXPECT_FALSE(ok);
      json = std::move(reply);
    });
    EXPECT_EQ(json, core::json_quote(fmt::format("Command {} not found", name)));
  }
  // A name that is not UTF-8 comes back with its bad bytes replaced.
  std::string json;
  // Each of the three invalid bytes becomes its own replacement character in the message.
  lib::dispatch("gr\xff\xfe"
                "eet\xc3",
                core::args::Payload::json("{}"), {}, [&](bool, std::string reply) { json = std::move(reply); });
  EXPECT_EQ(json, "\"Command gr\xEF\xBF\xBD\xEF\xBF\xBD"
                  "eet\xEF\xBF\xBD not found\"");
}

TEST(DispatchTest, ArgumentsAreReadOnTheCommandsWorkerNotTheCaller) {
  auto reply = call_in(index(), "on_which_thread", R"({"value":"x"})");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.json, "true");
  // ran_on differing from this thread shows the command ran on a worker. The true reply shows the
  // argument was read on that same worker.
  EXPECT_NE(ran_on.load(), std::this_thread::get_id());
}

TEST(DispatchTest, EveryOutcomeIsAnsweredExactlyOnce) {
  const std::tuple<const char*, bool, const char*> cases[] = {
      {"fails", false, R"("outer message")"},
      {"succeeds", true, "null"},
      {"throws", false, R"("command throws failed: broken state")"},
      {"not_a_number", true, "null"},
  };
  for (auto [command, ok, json] : cases) {
    std::atomic<int> answers = 0;
    std::promise<Reply> promise;
    auto future = promise.get_future();
    // Held by the reply function: once every copy of it is gone, no second
    // answer can come any more.
    auto alive = std::make_shared<int>();
    // alive is captured by value, so its use count above 1 tracks the copies of the reply function
    // that dispatch still holds. answers counts every call, but only the first one sets the
    // promise. A second answer would therefore raise the count instead of throwing from set_value.
    lib::dispatch_in(index(), command, core::args::Payload::json("{}"), {}, [&, alive](bool is_ok, std::string reply) {
      if (answers++ == 0) promise.set_value({is_ok, std::move(reply)});
    });
    ASSERT_EQ(future.wait_for(test_support::generous_deadline), std::future_status::ready);
    auto reply = future.get();
    EXPECT_EQ(reply.ok, ok) << command;
    EXPECT_EQ(reply.json, json) << command;
    // Polls until dispatch has released every copy of the reply function. After that no further
    // answer can come, so the count of 1 checked next is final.
    EXPECT_TRUE(test_support::wait_until([&] { return alive.use_count() == 1; })) << command << ": the reply was kept";
    EXPECT_EQ(answers.load(), 1) << command;
  }
}

TEST(DispatchTest, ADroppedResponderStillAnswers) {
  std::string json;
  {
    // The responder is destroyed at the end of the block without ever being called. It must then
    // answer by itself, with ok false.
    lib::Responder responder([&](bool ok, std::string reply) {
      EXPECT_FALSE(ok);
      json = std::move(reply);
    });
  }
  EXPECT_EQ(json, R"("command ended without an answer")");
}

TEST(DispatchTest, SixtyFourCallsBlockedOnOneLockDoNotDelayAnUnrelatedCall) {
  std::unique_lock hold(gate);
  std::atomic<int> done = 0;
  for (int i = 0; i < 64; ++i) {
    // Each of the 64 calls blocks inside waits_for_gate while the gate is held, and done counts
    // their answers.
    lib::dispatch_in(index(), "waits_for_gate", core::args::Payload::json("{}"), {},
                     [&](bool, std::string) { ++done; });
  }
  // call_in waits for quick's reply, which must arrive while all 64 calls are still blocked, as
  // done staying at 0 confirms.
  auto reply = call_in(index(), "quick", "{}");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.json, R"("quick")");
  EXPECT_EQ(done.load(), 0);
  hold.unlock();
  EXPECT_TRUE(test_support::wait_until([&] { return done.load() == 64; })) << done.load();
}

}  // namespace
