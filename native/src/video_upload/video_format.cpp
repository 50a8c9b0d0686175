#include <array>

#include "core/text.hpp"
#include "video_upload/video_upload.hpp"

namespace video_upload {
namespace {

constexpr std::array<std::string_view, 8> supported_extensions{"mp4", "mov", "avi", "mkv", "flv", "wmv", "m4v", "webm"};

// Lower-cases an extension that is valid UTF-8. Of all the characters beyond
// ASCII only the Kelvin sign (U+212A) lower-cases to an ASCII letter, so every
// other one is kept as it is: it cannot match a supported extension either way.
std::string lower_case(std::string_view extension) {
  static constexpr std::string_view kelvin_sign = "\xE2\x84\xAA";
  std::string out;
  out.reserve(extension.size());
  for (std::size_t i = 0; i < extension.size(); ++i) {
    if (extension.substr(i, kelvin_sign.size()) == kelvin_sign) {
      out += 'k';
      i += kelvin_sign.size() - 1;
    } else {
      out += extension[i];
    }
  }
  return core::ascii_lower(out);
}

}  // namespace

bool is_supported_video_format(std::string_view file_name) {
  std::string_view name = core::last_path_component(file_name);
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
