#include "core/jpeg_cutter.hpp"

#include <algorithm>
#include <cstring>

namespace core {
namespace {

constexpr std::uint8_t marker = 0xFF;
constexpr std::uint8_t start_of_image = 0xD8;
constexpr std::uint8_t end_of_image = 0xD9;

// The first position at or after `from` where FF `code` stands, or `none`.
std::size_t find_marker(const std::uint8_t* data, std::size_t size, std::size_t from, std::uint8_t code,
                        std::size_t none) {
  while (from + 1 < size) {
    const void* hit = std::memchr(data + from, marker, size - 1 - from);
    if (!hit) return none;
    std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
    if (data[at + 1] == code) return at;
    from = at + 1;
  }
  return none;
}

}  // namespace

void JpegCutter::append(std::span<const std::uint8_t> bytes) {
  if (begin_ > 0 && bytes_.size() + bytes.size() > bytes_.capacity()) {
    std::size_t rest = bytes_.size() - begin_;
    std::memmove(bytes_.data(), bytes_.data() + begin_, rest);
    bytes_.resize(rest);
    if (start_ != none) start_ -= begin_;
    if (end_ != none) end_ -= begin_;
    scan_from_ -= begin_;
    begin_ = 0;
  }
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

std::optional<std::span<const std::uint8_t>> JpegCutter::next_image() {
  if (end_ == none) {
    const std::uint8_t* data = bytes_.data();
    const std::size_t size = bytes_.size();
    // The last byte may be the FF of a marker that the next read completes.
    const std::size_t resume = size > begin_ ? size - 1 : begin_;
    if (start_ == none) {
      start_ = find_marker(data, size, scan_from_, start_of_image, none);
      if (start_ == none) {
        scan_from_ = resume;
        return std::nullopt;
      }
      // FF D8 can never read as FF D9, so the end is looked for after it.
      scan_from_ = start_ + 2;
    }
    std::size_t end = find_marker(data, size, scan_from_, end_of_image, none);
    if (end == none) {
      scan_from_ = std::max(scan_from_, resume);
      return std::nullopt;
    }
    end_ = end + 2;
  }
  return std::span<const std::uint8_t>(bytes_.data() + start_, end_ - start_);
}

void JpegCutter::drop_image() {
  if (end_ == none) return;
  begin_ = scan_from_ = end_;
  start_ = end_ = none;
  if (begin_ == bytes_.size()) {
    bytes_.clear();
    begin_ = scan_from_ = 0;
  }
}

}  // namespace core
