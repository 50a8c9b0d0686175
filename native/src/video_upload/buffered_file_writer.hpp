#pragma once
// The writer of an upload session: chunks go into the session's file through
// an 8192-byte buffer. Small chunks gather in the buffer; a chunk of 8192
// bytes or more goes straight to the file once the buffer has been written out.
//
// A failed call leaves the file and the buffer exactly as they were before it:
// whatever part of the call's bytes reached the file is cut off again. The
// client may then send the same chunk again and the file stays byte-exact.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "core/fd.hpp"

namespace video_upload {

class BufferedFileWriter {
public:
  static constexpr std::size_t buffer_capacity = 8192;

  // How bytes reach the file: pwrite(2) unless a test puts another in.
  using WriteAt = std::function<ssize_t(int fd, const std::uint8_t* data, std::size_t size, off_t offset)>;

  // Writes at the start of the file behind `fd`, which is expected to be empty.
  // Without a descriptor, one must be attached before bytes reach the file.
  explicit BufferedFileWriter(core::UniqueFd fd, WriteAt write_at = {});

  bool has_descriptor() const noexcept { return fd_.valid(); }
  // Gives the writer a descriptor on the same file again (after release_descriptor).
  void attach(core::UniqueFd fd) noexcept { fd_ = std::move(fd); }
  // Closes the descriptor; the buffered bytes and the file length stay.
  void release_descriptor() noexcept { fd_.reset(); }

  // Accepts the whole chunk or nothing. A failure carries the system's error text.
  core::Result<void> write_chunk(std::span<const std::uint8_t> chunk);
  // Writes the buffered bytes out to the file (no sync to the disk).
  core::Result<void> flush();

  std::size_t buffered() const noexcept { return buffer_.size(); }

private:
  core::Result<void> write_at_end(std::span<const std::uint8_t> bytes);
  // Cuts the file back to `length` after a failed write and passes the failure on.
  core::Error roll_back(std::uint64_t length, core::Error failure);

  core::UniqueFd fd_;
  WriteAt write_at_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t file_length_ = 0;
};

}  // namespace video_upload
