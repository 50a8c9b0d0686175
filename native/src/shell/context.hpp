#pragma once
// The compiled-in configuration and the application context that start-up
// makes once, on a thread of its own, and hands to the shell.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.hpp"
#include "shell/permissions.hpp"

namespace shell {

struct SemanticVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  std::string text() const;
};

// "MAJOR.MINOR.PATCH", digits only, no leading zeros.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct WindowConfig {
  std::string url;  // a path inside the embedded assets
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool closable = true;
  bool decorations = true;
};

struct Config {
  std::string product_name;
  std::string identifier;
  std::vector<WindowConfig> windows;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
};

// The version of the shell itself, reported by the application module.
inline constexpr std::string_view shell_version = "1.0.0";

struct Context {
  Config config;
  const assets::AssetTable* assets = nullptr;
  std::span<const unsigned char> window_icon;  // 32x32 RGBA
  PackageInfo package;
  std::shared_ptr<const Permissions> permissions;
};

// Builds the context from constants; throws on a build defect (a constant
// that does not parse).
Context make_context(const assets::AssetTable& table);

}  // namespace shell
