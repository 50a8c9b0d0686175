// The grants and the plug-in router, called directly.

#include "shell/plugins.hpp"

#include <gtest/gtest.h>

#include "assets/asset_table.hpp"
#include "command_call/command_call.hpp"
#include "core/version.hpp"
#include "shell/context.hpp"

namespace {

class PluginRouterTest : public ::testing::Test {
protected:
  // The context is built once from the embedded assets and shared as const. The router gets the
  // built-in modules plus the opener and fs plugins, in that order, from a lambda that is called
  // on the spot.
  PluginRouterTest()
      : context_(std::make_shared<const shell::Context>(shell::make_context(assets::embedded_assets()))),
        router_(context_, [] {
          auto modules = shell::builtin_modules();
          modules.push_back(shell::opener_plugin());
          modules.push_back(shell::fs_plugin());
          return modules;
        }()) {}

  // Runs one command through the router as a page call would. The JSON argument text becomes the
  // payload, and the Reply comes back from await_reply, whose reply function the Responder wraps.
  // Defaults are an empty JSON object and a default-built Caller, which the grants test shows is
  // allowed.
  command_call::Reply call(const std::string& command, std::string arguments = "{}", lib::Caller caller = {}) {
    return command_call::await_reply([&](lib::ReplyFunction reply) {
      lib::Responder responder(std::move(reply));
      auto payload = core::args::Payload::json(std::move(arguments));
      router_.route(command, payload, caller, responder);
    });
  }

  // Declared before router_, so it is built first and router_ receives a context that already
  // exists. Swapping the two members would hand the router a member not yet built.
  std::shared_ptr<const shell::Context> context_;
  shell::PluginRouter router_;
};

TEST_F(PluginRouterTest, GrantsHold99NamesOfTheMainWindowForLocalPagesOnly) {
  const auto& granted = shell::Permissions::granted_commands();
  EXPECT_EQ(granted.size(), 99u);
  // Comparing the list's length with the size of a set made from it shows the names hold no
  // duplicate: one repeat would leave the set at 98.
  EXPECT_EQ(std::set<std::string_view>(granted.begin(), granted.end()).size(), 99u);
  const shell::Permissions& permissions = *context_->permissions;
  // A default-built Caller is allowed every granted name, and the name is printed with any
  // failure.
  for (auto name : granted) EXPECT_TRUE(permissions.allows(name, lib::Caller{})) << name;
  // A granted name is still refused when the caller names a window other than main, or when its
  // last field is false.
  EXPECT_FALSE(permissions.allows("plugin:app|name", lib::Caller{{}, "other", true}));
  EXPECT_FALSE(permissions.allows("plugin:app|name", lib::Caller{{}, "main", false}));
  // Names are matched exactly: a changed letter case or a trailing space is refused.
  EXPECT_FALSE(permissions.allows("plugin:app|Name", lib::Caller{}));
  EXPECT_FALSE(permissions.allows("plugin:app|name ", lib::Caller{}));
}

TEST_F(PluginRouterTest, AnswersOrRefusesEachCall) {
  struct Case {
    const char* command;
    const char* arguments;
    lib::Caller caller;
    bool ok;
    const char* json;
  };
  // Granted app and window names answer with JSON strings. An ungranted name, a malformed one such
  // as "plugin:" or a refused caller gets the ACL message, while an unknown plugin gets "not
  // found". Granted fs and opener calls are then checked against the path scope, the URL scope, a
  // `with` program and their argument types.
  const Case cases[] = {
      {"plugin:app|name", "{}", {}, true, R"("quorvelle")"},
      {"plugin:app|version", "{}", {}, true, "\"" QUORVELLE_VERSION "\""},
      {"plugin:app|identifier", "{}", {}, true, R"("org.quorvelle.desktop")"},
      {"plugin:app|shell_version", "{}", {}, true, R"("1.0.0")"},
      {"plugin:window|title", "{}", {}, true, R"("quorvelle")"},
      {"plugin:app|name", "{}", {{}, "popup", true}, false, R"("Command plugin:app|name not allowed by ACL")"},
      {"plugin:app|name", "{}", {{}, "main", false}, false, R"("Command plugin:app|name not allowed by ACL")"},
      {"plugin:opener|open_path",
       R"({"path":"/tmp"})",
       {},
       false,
       R"("Command plugin:opener|open_path not allowed by ACL")"},
      {"plugin:fs|copy_file", "{}", {}, false, R"("Command plugin:fs|copy_file not allowed by ACL")"},
      {"plugin:fs|read_file", R"({"path":"/etc/hostname"})", {}, false, R"("forbidden path: /etc/hostname")"},
      {"plugin:fs|write", "{}", {}, false, R"("forbidden path")"},
      {"plugin:fs|exists",
       R"({"path":7})",
       {},
       false,
       R"("invalid args `path` for command `plugin:fs|exists`: invalid type: integer `7`, expected a string")"},
      {"plugin:", "{}", {}, false, R"("Command plugin: not allowed by ACL")"},
      {"plugin:tray|new", "{}", {}, false, R"("Command plugin:tray|new not found")"},
      {"plugin:opener|open_url",
       R"({"url":"file:///etc/passwd"})",
       {},
       false,
       R"("Not allowed to open url file:///etc/passwd")"},
      {"plugin:opener|open_url",
       R"({"url":"ftp://example.test/"})",
       {},
       false,
       R"("Not allowed to open url ftp://example.test/")"},
      {"plugin:opener|open_url",
       R"x({"url":"javascript:alert(1)"})x",
       {},
       false,
       R"x("Not allowed to open url javascript:alert(1)")x"},
      {"plugin:opener|open_url",
       R"({"url":"https://example.test/","with":"firefox"})",
       {},
       false,
       R"("Not allowed to open url https://example.test/ with firefox")"},
      {"plugin:opener|open_url",
       "{}",
       {},
       false,
       R"("invalid args `url` for command `plugin:opener|open_url`: command plugin:opener|open_url missing required key url")"},
  };
  // Every case runs on the same router, and any mismatch prints the command and arguments so the
  // failing row can be found.
  for (const auto& c : cases) {
    auto answer = call(c.command, c.arguments, c.caller);
    EXPECT_EQ(answer.ok, c.ok) << c.command << " " << c.arguments;
    EXPECT_EQ(answer.json, c.json) << c.command << " " << c.arguments;
  }
}

// Only https, http, mailto and tel addresses pass. The scheme is matched case-sensitively,
// "https:" needs its two slashes, and a leading space or an empty address is refused.
TEST(UrlScope, AdmitsTheFourPatternsOnly) {
  shell::Permissions permissions;
  for (const char* url :
       {"https://example.test/x?y#z", "http://127.0.0.1:8080/", "mailto:someone@example.test", "tel:+4912345"})
    EXPECT_TRUE(permissions.url_in_scope(url)) << url;
  for (const char* url : {"file:///etc/passwd", "ftp://example.test/", "HTTPS://example.test/", "https:/x",
                          "data:text/html,x", " https://example.test/", ""})
    EXPECT_FALSE(permissions.url_in_scope(url)) << url;
}

// Accepts exactly three dot-separated decimal numbers without leading zeros, signs or surrounding
// space; text() gives the accepted form back unchanged.
TEST(SemanticVersion, ParsesOnlyThreePlainNumbers) {
  EXPECT_EQ(shell::parse_semantic_version("0.2.1")->text(), "0.2.1");
  EXPECT_EQ(shell::parse_semantic_version("10.20.30")->text(), "10.20.30");
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1..3", "-1.2.3", "1.2.3 "})
    EXPECT_FALSE(shell::parse_semantic_version(text)) << text;
}

}  // namespace
