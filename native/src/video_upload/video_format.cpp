#include <array>

#include "core/text.hpp"
#include "video_upload/video_upload.hpp"

namespace video_upload {
namespace {

constexpr std::array<std::string_view, 8> supported_extensions{"mp4", "mov", "avi", "mkv",
                                                               "flv", "wmv", "m4v", "webm"};

// The last component of the path, with empty and "." components skipped as a
// path parser does ("clip.mp4/" and "clip.mp4/." name clip.mp4). Empty when
// the path has no file name ("", "/", ".", "a/..").
std::string_view last_component(std::string_view path) {
  while (!path.empty()) {
    std::size_t slash = path.find_last_of('/');
    std::string_view component = slash == std::string_view::npos ? path : path.substr(slash + 1);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    if (component.empty() || component == ".") continue;
    if (component == "..") return {};
    return component;
  }
  return {};
}

// Lower-cases an extension that is valid UTF-8. Of all the characters beyond
// ASCII only the Kelvin sign (U+212A) lower-cases to an ASCII letter, so every
// other one is kept as it is: it cannot match a supported extension either way.
std::string lower_case(std::string_view extension) {
  std::string out;
  out.reserve(extension.size());
  for (std::size_t i = 0; i < extension.size(); ++i) {
    char c = extension[i];
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (extension.substr(i, 3) == "\xE2\x84\xAA") {
      out += 'k';
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool is_supported_video_format(std::string_view file_name) {
  std::string_view name = last_component(file_name);
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view extension = name.substr(dot + 1);
  if (!core::is_valid_utf8(extension)) return false;
  std::string lowered = lower_case(extension);
  for (std::string_view supported : supported_extensions) {
    if (lowered == supported) return true;
  }
  return false;
}

}  // namespace video_upload
