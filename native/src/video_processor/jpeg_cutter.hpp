#pragma once
// Cuts a stream of concatenated JPEG images into single images at the markers
// FF D8 (start) and FF D9 (end). Bytes before a start marker are dropped with
// the image after them; bytes that never form a start marker stay buffered.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace video_processor {

class JpegCutter {
public:
  void append(std::span<const std::uint8_t> bytes);
  // The first complete image, from its FF D8 to its FF D9, or nullopt when no
  // complete image is buffered. The view stays valid until the next call.
  std::optional<std::span<const std::uint8_t>> next_image();
  // Removes the image that next_image() found and every byte before it.
  void drop_image();
  // Bytes kept for later images.
  std::size_t buffered() const { return bytes_.size() - begin_; }

private:
  std::vector<std::uint8_t> bytes_;
  std::size_t begin_ = 0;  // bytes before this are already handled
  // Where the searches go on after a miss, so an image arriving in many reads
  // is scanned once. Both are absolute positions in bytes_.
  std::optional<std::size_t> start_;
  std::size_t scan_from_ = 0;
  std::size_t image_end_ = 0;  // one past the FF D9 of the image found
};

}  // namespace video_processor
