#include "video_upload/buffered_file_writer.hpp"

#include <unistd.h>

#include <cerrno>

namespace video_upload {

BufferedFileWriter::BufferedFileWriter(core::UniqueFd fd, WriteAt write_at)
    : fd_(std::move(fd)), write_at_(std::move(write_at)) {
  if (!write_at_) {
    write_at_ = [](int file, const std::uint8_t* data, std::size_t size, off_t offset) {
      return ::pwrite(file, data, size, offset);
    };
  }
  buffer_.reserve(buffer_capacity);
}

core::Result<void> BufferedFileWriter::write_chunk(std::span<const std::uint8_t> chunk) {
  if (chunk.size() < buffer_capacity && buffer_.size() + chunk.size() <= buffer_capacity) {
    buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
    return core::ok();
  }
  const std::uint64_t length_before = file_length_;
  if (!buffer_.empty()) {
    if (auto written = write_at_end(buffer_); !written) return roll_back(length_before, std::move(written).error());
  }
  if (chunk.size() >= buffer_capacity) {
    if (auto written = write_at_end(chunk); !written) return roll_back(length_before, std::move(written).error());
    buffer_.clear();
  } else {
    buffer_.assign(chunk.begin(), chunk.end());
  }
  return core::ok();
}

core::Result<void> BufferedFileWriter::flush() {
  if (buffer_.empty()) return core::ok();
  const std::uint64_t length_before = file_length_;
  if (auto written = write_at_end(buffer_); !written) return roll_back(length_before, std::move(written).error());
  buffer_.clear();
  return core::ok();
}

core::Result<void> BufferedFileWriter::write_at_end(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = write_at_(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(file_length_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Error(core::system_error_text(errno));
    }
    // A write that takes nothing would repeat for ever; the disk has no room.
    if (n == 0) return core::Error(core::system_error_text(ENOSPC));
    file_length_ += static_cast<std::uint64_t>(n);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return core::ok();
}

core::Error BufferedFileWriter::roll_back(std::uint64_t length, core::Error failure) {
  // Writes always go to file_length_, so the next one lands where the failed
  // one began. Cutting a regular file we own fails only on an I/O error; the
  // failed bytes would then stay beyond the end until later writes cover them.
  while (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0 && errno == EINTR) {
  }
  file_length_ = length;
  return failure;
}

}  // namespace video_upload
