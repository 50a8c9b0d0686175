/*
 * Builds the camera's configuration and status records: a default configuration, the status a
 * camera starts from, the status in JSON form, and the reader that fills a configuration from
 * command arguments.
 */
#include <array>

#include <fmt/format.h>

#include "virtual_camera/camera.hpp"

namespace virtual_camera {

VirtualCameraConfig default_config() { return VirtualCameraConfig{}; }

VirtualCameraStatus initial_status(const VirtualCameraConfig& config) {
  // A fresh status is inactive, with no frames and no end reason; the resolution is text, so the
  // default 1920 by 1080 reads "1920x1080".
  return VirtualCameraStatus{
      .is_active = false,
      .camera_name = config.camera_name,
      .resolution = fmt::format("{}x{}", config.width, config.height),
      .fps = config.fps,
      .frame_count = 0,
      .end_reason = std::nullopt,
  };
}

VirtualCameraStatus default_status() { return initial_status(default_config()); }

void to_json(core::JsonWriter& w, const VirtualCameraStatus& status) {
  w.begin_object();
  w.field("is_active", status.is_active);
  w.field("camera_name", status.camera_name);
  w.field("resolution", status.resolution);
  w.field("fps", status.fps);
  w.field("frame_count", status.frame_count);
  // Leaving the key out when it is unset keeps end_reason absent, rather than null, in the JSON.
  if (status.end_reason) w.field("end_reason", *status.end_reason);
  w.end_object();
}

}  // namespace virtual_camera

namespace core::args {

Result<void> ValueReader<virtual_camera::VirtualCameraConfig>::read(const Value& v,
                                                                    virtual_camera::VirtualCameraConfig& out) {
  using virtual_camera::VirtualCameraConfig;
  // Static, so the field table is built once and shared by every read.
  static const std::array<RecordField<VirtualCameraConfig>, 4> fields{
      field("width", &VirtualCameraConfig::width),
      field("height", &VirtualCameraConfig::height),
      field("fps", &VirtualCameraConfig::fps),
      field("camera_name", &VirtualCameraConfig::camera_name),
  };
  return read_record<VirtualCameraConfig>(v, "VirtualCameraConfig", fields, out);
}

}  // namespace core::args
