/*
 * Decides which "plugin:" commands a page may call and which URLs the opener may open. GlobPattern
 * wraps a GLib pattern spec. The fixed grants list is indexed once into a hash set of views.
 * Permissions holds the window-name patterns (only "main") and the URL allow and deny lists, the
 * deny list being empty. allows requires a local page, an exactly granted name and a matching
 * window name. url_in_scope requires an allow match and no deny match.
 */
#include "shell/permissions.hpp"

#include <glib.h>

#include <algorithm>
#include <string>
#include <unordered_set>

#include "core/glib_handle.hpp"

namespace shell {

class GlobPattern {
public:
  // GLib pattern specs support only the '*' and '?' wildcards; every other character must match
  // literally.
  explicit GlobPattern(const char* pattern) : spec_(g_pattern_spec_new(pattern)) {}
  bool matches(std::string_view text) const {
    // A string_view need not be null-terminated, so the text is copied before it reaches the C
    // matcher.
    std::string copy(text);  // the matcher wants a terminated string
    return g_pattern_spec_match_string(spec_.get(), copy.c_str());
  }

private:
  core::GPatternSpecPtr spec_;
};

namespace {

// The default sets of the built-in modules, the opener's default set and the
// file-access plug-in's default set with its read, write, create and remove
// permissions, resolved to full names.
const char* const grants[] = {
    // app
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|version",
    "plugin:app|shell_version",
    // event
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    // image
    "plugin:image|new",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|rgba",
    "plugin:image|size",
    // menu
    "plugin:menu|new",
    "plugin:menu|create_default",
    "plugin:menu|append",
    "plugin:menu|prepend",
    "plugin:menu|insert",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|items",
    "plugin:menu|get",
    "plugin:menu|popup",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|text",
    "plugin:menu|set_text",
    "plugin:menu|is_enabled",
    "plugin:menu|set_enabled",
    "plugin:menu|set_accelerator",
    "plugin:menu|is_checked",
    "plugin:menu|set_checked",
    "plugin:menu|set_icon",
    // path
    "plugin:path|resolve_directory",
    "plugin:path|resolve",
    "plugin:path|normalize",
    "plugin:path|join",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|basename",
    "plugin:path|is_absolute",
    // resources
    "plugin:resources|close",
    // tray
    "plugin:tray|new",
    "plugin:tray|get_by_id",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_menu",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_title",
    "plugin:tray|set_visible",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_show_menu_on_left_click",
    // webview
    "plugin:webview|get_all_webviews",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:webview|internal_toggle_devtools",
    // window
    "plugin:window|get_all_windows",
    "plugin:window|scale_factor",
    "plugin:window|inner_position",
    "plugin:window|outer_position",
    "plugin:window|inner_size",
    "plugin:window|outer_size",
    "plugin:window|is_fullscreen",
    "plugin:window|is_minimized",
    "plugin:window|is_maximized",
    "plugin:window|is_focused",
    "plugin:window|is_decorated",
    "plugin:window|is_resizable",
    "plugin:window|is_maximizable",
    "plugin:window|is_minimizable",
    "plugin:window|is_closable",
    "plugin:window|is_visible",
    "plugin:window|is_enabled",
    "plugin:window|is_always_on_top",
    "plugin:window|title",
    "plugin:window|current_monitor",
    "plugin:window|primary_monitor",
    "plugin:window|monitor_from_point",
    "plugin:window|available_monitors",
    "plugin:window|cursor_position",
    "plugin:window|theme",
    "plugin:window|internal_toggle_maximize",
    // opener
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    // fs
    "plugin:fs|mkdir",
    "plugin:fs|exists",
    "plugin:fs|read_dir",
    "plugin:fs|read_file",
    "plugin:fs|read_text_file",
    "plugin:fs|read_text_file_lines",
    "plugin:fs|read_text_file_lines_next",
    "plugin:fs|write_file",
    "plugin:fs|open",
    "plugin:fs|write",
    "plugin:fs|create",
    "plugin:fs|remove",
};

// Built once, on the first call, through a function-local static, and never destroyed. Its views
// point into the string literals of grants, which live for the whole program.
const std::unordered_set<std::string_view>& grant_index() {
  static const auto* index = new std::unordered_set<std::string_view>(std::begin(grants), std::end(grants));
  return *index;
}

}  // namespace

Permissions::Permissions() {
  // "main" has no wildcard, so only a window named exactly "main" passes.
  window_patterns_.push_back(std::make_unique<GlobPattern>("main"));
  // Only these four schemes are in scope; a file: or javascript: URL matches no allow pattern.
  for (const char* pattern : {"mailto:*", "tel:*", "http://*", "https://*"})
    url_allow_.push_back(std::make_unique<GlobPattern>(pattern));
}

Permissions::~Permissions() = default;

bool Permissions::allows(std::string_view command, const lib::Caller& caller) const {
  if (!caller.local_page) return false;  // no remote address is granted anything
  // The lookup is an exact, whole-name match: "plugin:fs|copy_file" is not listed, so it is
  // refused.
  if (!grant_index().contains(command)) return false;
  return std::any_of(window_patterns_.begin(), window_patterns_.end(),
                     [&](const auto& pattern) { return pattern->matches(caller.window); });
}

// url_deny_ is never filled, so none_of is true and the result rests on the allow patterns alone.
bool Permissions::url_in_scope(std::string_view url) const {
  auto matches = [&](const auto& pattern) { return pattern->matches(url); };
  return std::any_of(url_allow_.begin(), url_allow_.end(), matches) &&
         std::none_of(url_deny_.begin(), url_deny_.end(), matches);
}

// Holds the same names as grant_index, in array order, also built once and never freed.
const std::vector<std::string_view>& Permissions::granted_commands() {
  static const auto* list = new std::vector<std::string_view>(std::begin(grants), std::end(grants));
  return *list;
}

}  // namespace shell
