#include "video_processor/video_processor.hpp"

namespace video_processor {

void to_json(core::JsonWriter& w, const VideoInfo& info) {
  w.begin_object();
  w.field("id", info.id);
  w.field("filename", info.filename);
  w.field("duration", info.duration);
  w.field("width", info.width);
  w.field("height", info.height);
  w.field("fps", info.fps);
  w.field("format", info.format);
  w.end_object();
}

std::string debug_text(const VideoInfo&) { return "VideoInfo { }"; }

core::Result<VideoInfo> load_video_file(const std::string&) { return core::Error("video loading is not built yet"); }

core::Result<VideoInfo> load_video_file_with_original_name(const std::string&, const std::string&) {
  return core::Error("video loading is not built yet");
}

}  // namespace video_processor
