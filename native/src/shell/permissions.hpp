#pragma once
// The resolved grants of the main window: which built-in and plug-in commands
// ("plugin:module|command") a page may call, and the URL scope of the opener.
// The application's own commands are not subject to grants.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dispatch.hpp"

namespace shell {

class GlobPattern;

class Permissions {
public:
  Permissions();
  ~Permissions();
  Permissions(const Permissions&) = delete;
  Permissions& operator=(const Permissions&) = delete;

  // A granted name, called from a window the grant names, by a page of the
  // embedded assets.
  bool allows(std::string_view command, const lib::Caller& caller) const;
  // The opener's scope: one allow pattern matches and no deny pattern does.
  bool url_in_scope(std::string_view url) const;

  // Every granted full name, in grant order.
  static const std::vector<std::string_view>& granted_commands();

private:
  std::vector<std::unique_ptr<GlobPattern>> window_patterns_;
  std::vector<std::unique_ptr<GlobPattern>> url_allow_;
  std::vector<std::unique_ptr<GlobPattern>> url_deny_;
};

}  // namespace shell
