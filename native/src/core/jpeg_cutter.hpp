#pragma once
// Cuts a stream of concatenated JPEG images (MJPEG from an ffmpeg pipe) into
// single images, each from its FF D8 through its FF D9 marker. Bytes before a
// start marker go with the image after them; bytes that never form a start
// marker, and an image still waiting for its end, stay buffered. A marker
// split between two appends is found once the second half arrives.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace core {

class JpegCutter {
public:
  void append(std::span<const std::uint8_t> bytes);

  // The first complete image, or nullopt while none is buffered. Asking again
  // before drop_image() gives the same image. The view stays valid until the
  // next append() or drop_image().
  std::optional<std::span<const std::uint8_t>> next_image();

  // Removes the image next_image() found and every byte before it; does
  // nothing when no image was found.
  void drop_image();

  // Bytes kept for later images.
  std::size_t buffered() const { return bytes_.size() - begin_; }

private:
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  // Handled images are not erased one by one: begin_ moves past them and the
  // rest is moved to the front only when the buffer would otherwise grow.
  std::vector<std::uint8_t> bytes_;
  std::size_t begin_ = 0;
  // Where the search goes on after a miss, so an image arriving in many reads
  // is scanned once. All positions are absolute indices into bytes_.
  std::size_t scan_from_ = 0;
  std::size_t start_ = none;
  std::size_t end_ = none;  // one past the FF D9 of the image found
};

}  // namespace core
