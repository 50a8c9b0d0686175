#include "video_processor/jpeg_cutter.hpp"

#include <cstring>

namespace video_processor {
namespace {

constexpr std::size_t not_found = static_cast<std::size_t>(-1);

// The first position at or after `from` where FF `second` stands, or npos.
std::size_t find_marker(const std::vector<std::uint8_t>& bytes, std::size_t from, std::uint8_t second) {
  const std::uint8_t* data = bytes.data();
  std::size_t size = bytes.size();
  while (from + 1 < size) {
    const void* hit = std::memchr(data + from, 0xFF, size - 1 - from);
    if (!hit) return not_found;
    std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
    if (data[at + 1] == second) return at;
    from = at + 1;
  }
  return not_found;
}

}  // namespace

void JpegCutter::append(std::span<const std::uint8_t> bytes) {
  // Move the unhandled rest to the front before the buffer would grow.
  if (begin_ > 0 && bytes_.size() + bytes.size() > bytes_.capacity()) {
    std::size_t rest = bytes_.size() - begin_;
    std::memmove(bytes_.data(), bytes_.data() + begin_, rest);
    bytes_.resize(rest);
    if (start_) *start_ -= begin_;
    scan_from_ -= begin_;
    begin_ = 0;
  }
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

std::optional<std::span<const std::uint8_t>> JpegCutter::next_image() {
  if (bytes_.size() - begin_ < 2) return std::nullopt;
  if (!start_) {
    std::size_t start = find_marker(bytes_, scan_from_, 0xD8);
    if (start == not_found) {
      // The last byte may be the FF of a marker that the next read completes.
      scan_from_ = bytes_.size() - 1;
      return std::nullopt;
    }
    start_ = start;
    scan_from_ = start + 2;
  }
  std::size_t end = find_marker(bytes_, scan_from_, 0xD9);
  if (end == not_found) {
    scan_from_ = bytes_.size() - 1;
    return std::nullopt;
  }
  image_end_ = end + 2;
  return std::span<const std::uint8_t>(bytes_.data() + *start_, image_end_ - *start_);
}

void JpegCutter::drop_image() {
  begin_ = image_end_;
  scan_from_ = image_end_;
  start_.reset();
  if (begin_ == bytes_.size()) {
    bytes_.clear();
    begin_ = scan_from_ = image_end_ = 0;
  }
}

}  // namespace video_processor
