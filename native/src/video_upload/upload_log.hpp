#pragma once
// Progress lines on standard output, one whole line per write so that lines
// of concurrent uploads never interleave, flushed at once as a terminal would.

#include <cstdio>
#include <fmt/format.h>
#include <string>
#include <utility>

#include "core/text.hpp"

namespace video_upload {

template <class... Args>
void log_line(fmt::format_string<Args...> format, Args&&... args) {
  std::string line = fmt::format(format, std::forward<Args>(args)...);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// A path as the lines and replies show it: invalid UTF-8 replaced by U+FFFD.
inline std::string path_text(const std::string& path) { return core::utf8_lossy(path); }
// The quoted form, with backslash escapes for quotes, backslashes and control characters.
inline std::string debug_path(const std::string& path) { return core::debug_quote(core::utf8_lossy(path)); }

}  // namespace video_upload
