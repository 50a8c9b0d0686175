#include "camera_capture/jpeg_frame_cutter.hpp"

#include <algorithm>
#include <cstring>

namespace camera_capture {
namespace {

constexpr std::uint8_t marker = 0xFF;
constexpr std::uint8_t start_of_image = 0xD8;
constexpr std::uint8_t end_of_image = 0xD9;

// Position of the first FF `code` pair at or after `from`, or `none`.
std::size_t find_marker(const std::vector<std::uint8_t>& bytes, std::size_t from, std::uint8_t code,
                        std::size_t none) {
  const std::uint8_t* data = bytes.data();
  const std::size_t size = bytes.size();
  while (from + 1 < size) {
    const void* hit = std::memchr(data + from, marker, size - from - 1);
    if (!hit) return none;
    std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
    if (data[at + 1] == code) return at;
    from = at + 1;
  }
  return none;
}

// A marker may straddle the end of what has arrived: resume at the last byte.
std::size_t resume_point(std::size_t size) { return size == 0 ? 0 : size - 1; }

}  // namespace

void JpegFrameCutter::append(std::span<const std::uint8_t> bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

std::optional<std::span<const std::uint8_t>> JpegFrameCutter::next_frame() {
  if (frame_end_ != none) return std::span<const std::uint8_t>(pending_).subspan(frame_start_, frame_end_ - frame_start_);
  if (frame_start_ == none) {
    frame_start_ = find_marker(pending_, start_scan_, start_of_image, none);
    if (frame_start_ == none) {
      start_scan_ = resume_point(pending_.size());
      return std::nullopt;
    }
    // The end marker is looked for from the start marker on; FF D8 itself can
    // never read as FF D9, so the search begins right after it.
    end_scan_ = frame_start_ + 2;
  }
  std::size_t end = find_marker(pending_, end_scan_, end_of_image, none);
  if (end == none) {
    end_scan_ = std::max(end_scan_, resume_point(pending_.size()));
    return std::nullopt;
  }
  frame_end_ = end + 2;
  return std::span<const std::uint8_t>(pending_).subspan(frame_start_, frame_end_ - frame_start_);
}

void JpegFrameCutter::consume_frame() {
  if (frame_end_ == none) return;
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(frame_end_));
  frame_start_ = none;
  frame_end_ = none;
  start_scan_ = 0;
  end_scan_ = 0;
}

}  // namespace camera_capture
