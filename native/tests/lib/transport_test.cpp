#include "lib/transport.hpp"

#include <gtest/gtest.h>

namespace {

constexpr std::string_view own[] = {"quorvelle://localhost"};

struct Outcome {
  int status = 0;  // 0 for a command call or an asset
  std::string text;  // the refusal's reason, the command or the asset path
  bool body_read = false;
};

Outcome classify(lib::Request request, std::optional<std::string> body = std::string(R"({"name":"x"})")) {
  Outcome outcome;
  auto route = lib::classify(request, own, [&] {
    outcome.body_read = true;
    return body;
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
  const Case cases[] = {
      {"a call", {"POST", "/ipc/greet", nullptr, "1", json}, 0, "greet", true},
      {"an escaped name", {"POST", "/ipc/plugin%3Atray%7Cnew", nullptr, "1", json}, 0, "plugin:tray|new", true},
      {"the own origin", {"POST", "/ipc/greet", "quorvelle://localhost", "1", json}, 0, "greet", true},
      {"a foreign origin", {"POST", "/ipc/greet", "null", "1", json}, 403, "foreign origin", false},
      {"a call by GET", {"GET", "/ipc/greet", nullptr, "1", json}, 405, "commands are called with POST", false},
      {"no bridge header", {"POST", "/ipc/greet", nullptr, nullptr, json}, 403,
       "commands are called through the app's bridge", false},
      {"a broken escape", {"POST", "/ipc/gr%2", nullptr, "1", json}, 400, "malformed command name", false},
      {"an escaped NUL", {"POST", "/ipc/gr%00eet", nullptr, "1", json}, 400, "malformed command name", false},
      {"a form body", {"POST", "/ipc/greet", nullptr, "1", "multipart/form-data"}, 415,
       "commands take a JSON or byte body", true},
      {"no body type", {"POST", "/ipc/greet", nullptr, "1", nullptr}, 415, "commands take a JSON or byte body", true},
      {"an asset", {"GET", "/app-icon.png", nullptr, nullptr, nullptr}, 0, "/app-icon.png", false},
      {"the root", {"HEAD", "", nullptr, nullptr, nullptr}, 0, "/", false},
      {"an asset by POST", {"POST", "/index.html", nullptr, nullptr, nullptr}, 405, "assets are fetched with GET",
       false},
      {"a foreign asset fetch", {"GET", "/index.html", "http://attacker.example", nullptr, nullptr}, 403,
       "foreign origin", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = classify(c.request);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_EQ(outcome.body_read, c.body_read);
  }
}

TEST(TransportTest, ABodyPastTheBoundIsRefusedWithTheSameTextFormatAsEveryRefusal) {
  Outcome outcome = classify({"POST", "/ipc/greet", nullptr, "1", "application/json"}, std::nullopt);
  EXPECT_EQ(outcome.status, 413);
  lib::Response response = lib::refusal_response({outcome.status, outcome.text});
  EXPECT_EQ(response.content_type, "application/json");
  EXPECT_EQ(response.body, R"("request body too large: at most 256 MiB")");
}

}  // namespace
