#pragma once
// The video processor. (Placeholder interface: the module fills this in.)

#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "core/json_writer.hpp"

namespace video_processor {

struct VideoInfo {
  std::string id;
  std::string filename;
  double duration = 0.0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double fps = 0.0;
  std::string format;
};

void to_json(core::JsonWriter& w, const VideoInfo& info);
// The debug text form: VideoInfo { id: "...", filename: "...", duration: 30.0, ... }
std::string debug_text(const VideoInfo& info);

// Probes the file and makes it the loaded clip, named after the path's last component.
core::Result<VideoInfo> load_video_file(const std::string& path);
// The same, with the clip named `original_name`.
core::Result<VideoInfo> load_video_file_with_original_name(const std::string& path, const std::string& original_name);

}  // namespace video_processor
