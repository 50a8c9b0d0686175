#pragma once
// How paths show in the upload lines and replies.

#include <string>

#include "core/text.hpp"

namespace video_upload {

// A path as the lines and replies show it: invalid UTF-8 replaced by U+FFFD.
inline std::string path_text(const std::string& path) { return core::utf8_lossy(path); }
// The quoted form, with backslash escapes for quotes, backslashes and control characters.
inline std::string debug_path(const std::string& path) { return core::debug_quote(core::utf8_lossy(path)); }

}  // namespace video_upload
