/*
 * Builds the compiled-in Context. parse_semantic_version accepts only strict MAJOR.MINOR.PATCH
 * text. make_context fills in one main window, checks the asset table's icon size and the version
 * constant, and throws logic_error on either defect; create_context turns that into a fatal exit.
 */
#include "shell/context.hpp"

#include <charconv>
#include <stdexcept>

#include <fmt/format.h>

#include "core/version.hpp"

namespace shell {

std::string SemanticVersion::text() const { return fmt::format("{}.{}.{}", major, minor, patch); }

// For example, "1.10.3" gives {1, 10, 3}. "1.2" fails at the missing dot, "01.2.3" fails on the
// leading zero, and "1.2.3-rc" fails on the trailing text.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  unsigned parts[3] = {};
  const char* cursor = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (cursor == end || *cursor != '.') return std::nullopt;
      ++cursor;
    }
    // Each part must start with a digit, so signs, spaces and empty parts are refused before
    // from_chars runs.
    if (cursor == end || *cursor < '0' || *cursor > '9') return std::nullopt;
    if (*cursor == '0' && cursor + 1 != end && cursor[1] >= '0' && cursor[1] <= '9') return std::nullopt;
    auto [next, error] = std::from_chars(cursor, end, parts[i]);
    // A part too large for unsigned gives result_out_of_range, which is refused here.
    if (error != std::errc()) return std::nullopt;
    cursor = next;
  }
  if (cursor != end) return std::nullopt;
  return SemanticVersion{parts[0], parts[1], parts[2]};
}

Context make_context(const assets::AssetTable& table) {
  Context context;
  Config& config = context.config;
  config.product_name = "quorvelle";
  config.identifier = "org.quorvelle.desktop";
  WindowConfig main;
  main.url = "index.html";
  main.title = "quorvelle";
  main.width = 1200;
  main.height = 760;
  main.min_width = 900;
  main.min_height = 560;
  config.windows.push_back(main);

  // Only the table's address is kept, so the table must outlive the context.
  context.assets = &table;
  // 32 * 32 pixels * 4 bytes (RGBA) = 4096 bytes.
  if (table.window_icon.size() != 32 * 32 * 4) throw std::logic_error("the window icon is not 32x32 RGBA");
  context.window_icon = table.window_icon;

  auto version = parse_semantic_version(core::app_version);
  if (!version) throw std::logic_error("the version " + std::string(core::app_version) + " is not a semantic version");
  context.package = PackageInfo{config.product_name, *version};
  context.permissions = std::make_shared<const Permissions>();
  return context;
}

}  // namespace shell
