/*
 * Tests lib::classify and lib::read_bounded_body directly, with no socket. A Request becomes a
 * Refusal, a CommandCall or an AssetFetch, and the body reader passed in is a lambda that records
 * whether it was ever called. The local classify helper folds each route into one Outcome, so the
 * table-driven cases can compare status, text and body_read in one place. FakeBody plays the
 * socket for the bound tests: it fills each buffer with 'x' and counts what it handed out, so a
 * case can check how far reading went before a refusal.
 */
#include "lib/transport.hpp"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace {

// The app's own origin list: a call whose Origin equals this entry is taken, while "null" and any
// other origin are refused with 403.
constexpr std::string_view own[] = {"quorvelle://localhost"};

struct Outcome {
  int status = 0;    // 0 for a command call or an asset
  std::string text;  // the refusal's reason, the command or the asset path
  bool body_read = false;
};

// The default body is a small valid greet payload. Passing std::nullopt makes the reader answer
// with the too-large refusal, so a 413 can be tested without building a body past the bound.
Outcome classify(lib::Request request, std::optional<std::string> body = std::string(R"({"name":"x"})")) {
  Outcome outcome;
  // body_read is set before anything is returned, so it also shows a read that ended in a refusal.
  auto route = lib::classify(request, own, [&]() -> lib::BodyRead {
    outcome.body_read = true;
    if (!body) return lib::too_large_refusal();
    return *body;
  });
  if (auto* refusal = std::get_if<lib::Refusal>(&route)) {
    outcome.status = refusal->status;
    outcome.text = refusal->reason;
  } else if (auto* call = std::get_if<lib::CommandCall>(&route)) {
    outcome.text = call->command;
  } else {
    outcome.text = std::string(std::get<lib::AssetFetch>(route).path);
  }
  return outcome;
}

TEST(TransportTest, RequestsAreCallsAssetsOrRefusalsAndOnlyCheckedCallsReadTheirBody) {
  const char* json = "application/json";
  struct Case {
    const char* name;
    lib::Request request;
    int status;
    std::string text;
    bool body_read;
  };
  // Each request lists method, path, Origin, bridge header and Content-Type. Origin, method,
  // bridge and malformed-name refusals come before the body is read. Both 415 rows expect
  // body_read true, so the body type is judged only after the reader ran. Escapes are decoded
  // ("%3A" to ':', "%7C" to '|'), and an empty path is reported as the asset "/".
  const Case cases[] = {
      {"a call", {"POST", "/ipc/greet", nullptr, "1", json}, 0, "greet", true},
      {"an escaped name", {"POST", "/ipc/plugin%3Atray%7Cnew", nullptr, "1", json}, 0, "plugin:tray|new", true},
      {"the own origin", {"POST", "/ipc/greet", "quorvelle://localhost", "1", json}, 0, "greet", true},
      {"a foreign origin", {"POST", "/ipc/greet", "null", "1", json}, 403, "foreign origin", false},
      {"a call by GET", {"GET", "/ipc/greet", nullptr, "1", json}, 405, "commands are called with POST", false},
      {"no bridge header",
       {"POST", "/ipc/greet", nullptr, nullptr, json},
       403,
       "commands are called through the app's bridge",
       false},
      {"a broken escape", {"POST", "/ipc/gr%2", nullptr, "1", json}, 400, "malformed command name", false},
      {"an escaped NUL", {"POST", "/ipc/gr%00eet", nullptr, "1", json}, 400, "malformed command name", false},
      {"a form body",
       {"POST", "/ipc/greet", nullptr, "1", "multipart/form-data"},
       415,
       "commands take a JSON or byte body",
       true},
      {"no body type", {"POST", "/ipc/greet", nullptr, "1", nullptr}, 415, "commands take a JSON or byte body", true},
      {"an asset", {"GET", "/app-icon.png", nullptr, nullptr, nullptr}, 0, "/app-icon.png", false},
      {"the root", {"HEAD", "", nullptr, nullptr, nullptr}, 0, "/", false},
      {"an asset by POST",
       {"POST", "/index.html", nullptr, nullptr, nullptr},
       405,
       "assets are fetched with GET",
       false},
      {"a foreign asset fetch",
       {"GET", "/index.html", "http://attacker.example", nullptr, nullptr},
       403,
       "foreign origin",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = classify(c.request);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_EQ(outcome.body_read, c.body_read);
  }
}

// The window's rule on top: a call must carry the guard's key, checked from
// the headers before the body is read. Without a key to check (the test
// host) a call needs none.
TEST(TransportTest, WithAGuardKeyOnlyACallCarryingItIsTakenAndTheRestAreRefusedUnread) {
  // Both keys are 64 characters long. The prefix case and the one-longer case show the check
  // compares the whole key, not just a common start.
  const std::string key(64, 'a');
  const std::string other(64, 'b');
  const std::string longer = key + "a";
  struct Case {
    const char* name;
    const char* given;
    std::string_view expected;
    int status;
  };
  const Case cases[] = {
      {"the key", key.c_str(), key, 0},
      {"no key", nullptr, key, 403},
      {"another key", other.c_str(), key, 403},
      {"a prefix of the key", "aaaa", key, 403},
      {"the key and more", longer.c_str(), key, 403},
      {"no key where none is asked for", nullptr, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool body_read = false;
    // The sixth field is the guard key the call carries; nullptr means the call carries none.
    lib::Request request{"POST", "/ipc/greet", nullptr, "1", "application/json", c.given};
    auto route = lib::classify(
        request, own,
        [&]() -> lib::BodyRead {
          body_read = true;
          return std::string(R"({"name":"x"})");
        },
        c.expected);
    auto* refusal = std::get_if<lib::Refusal>(&route);
    EXPECT_EQ(refusal ? refusal->status : 0, c.status);
    if (refusal) {
      EXPECT_EQ(refusal->reason, "commands are called through the app's guard");
    }
    // The body is read exactly when the call is taken, so every guard refusal happens before the
    // reader runs.
    EXPECT_EQ(body_read, c.status == 0);
  }
}

TEST(TransportTest, ABodyPastTheBoundIsRefusedWithTheSameTextFormatAsEveryRefusal) {
  // The nullopt body makes the reader refuse. refusal_response then turns that reason into a JSON
  // string literal sent as application/json.
  Outcome outcome = classify({"POST", "/ipc/greet", nullptr, "1", "application/json"}, std::nullopt);
  EXPECT_EQ(outcome.status, 413);
  lib::Response response = lib::refusal_response({outcome.status, outcome.text});
  EXPECT_EQ(response.content_type, "application/json");
  EXPECT_EQ(response.body, R"("request body too large: at most 256 MiB")");
}

// A body of `total` bytes handed out as the reader asks; counts what it handed out.
struct FakeBody {
  std::int64_t total;
  // -1 turns failure off. Otherwise reads return -1 once this many bytes are out, even when total
  // is larger.
  std::int64_t failing_after = -1;  // a read failure once this much is out
  std::int64_t handed_out = 0;

  std::int64_t operator()(std::span<char> buffer) {
    if (failing_after >= 0 && handed_out >= failing_after) return -1;
    // With total 100 and failing_after 40, the first 4096-byte buffer gets 40 bytes and the next
    // call returns -1.
    std::int64_t left = (failing_after >= 0 ? failing_after : total) - handed_out;
    std::int64_t count = std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), left);
    std::fill_n(buffer.data(), count, 'x');
    handed_out += count;
    return count;
  }
};

TEST(TransportTest, BodiesPastTheBoundAreRefusedByTheirAnnouncedLengthOrAsSoonAsTheyRunPastIt) {
  const std::int64_t bound = lib::largest_body;
  struct Case {
    const char* name;
    std::int64_t announced;
    FakeBody body;
    std::optional<std::int64_t> size;  // of the body taken; nothing when refused
    std::int64_t most_read;            // bytes the reader may have handed out
    std::string_view refusal = lib::body_too_large;
  };
  // most_read bounds how far reading may go before a refusal. An announced length past the bound
  // is refused before any read, giving 0. An unannounced body of exactly the bound is taken, while
  // one byte more is refused. A small announced length does not cap the read: a body that runs
  // past the bound is refused within 65536 bytes of it.
  Case cases[] = {
      {"announced past the bound", bound + 1, {bound + 1}, std::nullopt, 0},
      {"no length, exactly the bound", -1, {bound}, bound, bound},
      {"no length, a byte past the bound", -1, {bound + 1}, std::nullopt, bound + 1},
      {"announced small, turns out longer", 10, {bound + 100000}, std::nullopt, bound + 65536},
      {"announced and sent", 5, {5}, 5, 5},
      // Taking the part before the failure would run a command on a truncated clip.
      {"a read failing part-way refuses the body", -1, {100, 40}, std::nullopt, 40, lib::body_read_failed},
      {"a read failing at once refuses the body", 10, {10, 0}, std::nullopt, 0, lib::body_read_failed},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // std::ref makes every call count into c.body itself, so handed_out can be checked after the
    // call.
    auto body = lib::read_bounded_body(c.announced, std::ref(c.body));
    auto* taken = std::get_if<std::string>(&body);
    EXPECT_EQ(taken ? std::optional(static_cast<std::int64_t>(taken->size())) : std::nullopt, c.size);
    if (auto* refusal = std::get_if<lib::Refusal>(&body)) {
      EXPECT_EQ(refusal->reason, c.refusal);
      // An oversized body is answered with 413, and a failed read with 400.
      EXPECT_EQ(refusal->status, c.refusal == lib::body_too_large ? 413 : 400);
    }
    // This is only an upper bound: reading fewer bytes before refusing also passes.
    EXPECT_LE(c.body.handed_out, c.most_read);
  }
}

}  // namespace
