#pragma once
// Cuts a byte stream of concatenated JPEG images (MJPEG from an ffmpeg pipe)
// into single images, each from its FF D8 through its FF D9 marker.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace camera_capture {

class JpegFrameCutter {
public:
  void append(std::span<const std::uint8_t> bytes);

  // The first complete image in the pending bytes, or nullopt when the bytes
  // hold none yet. The view stays valid until the next append or consume.
  std::optional<std::span<const std::uint8_t>> next_frame();

  // Drops the image last returned by next_frame, together with any bytes
  // that stood before its FF D8.
  void consume_frame();

  std::size_t pending_size() const { return pending_.size(); }

private:
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  std::vector<std::uint8_t> pending_;
  // Where the next search for each marker resumes, so that a large image
  // arriving in many reads is scanned once rather than once per read.
  std::size_t start_scan_ = 0;
  std::size_t end_scan_ = 0;
  std::size_t frame_start_ = none;
  std::size_t frame_end_ = none;
};

}  // namespace camera_capture
