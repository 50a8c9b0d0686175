/*
 * Implements the upload session: each session owns a temporary file and a buffered writer that is
 * handed a descriptor only for the length of one write or flush, then gives it up again. create
 * and whole_file build the two kinds of session, with counters that the callers keep up to date.
 * open_writer supplies the descriptor that write_chunk and finalize use and release. The file also
 * computes a session's expected chunk count and holds the registry's failure text and its single
 * instance.
 */
#include "video_upload/upload_sessions.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/console.hpp"
#include "core/text.hpp"
#include "video_upload/path_text.hpp"

namespace video_upload {

// For example, 25 bytes in chunks of 10 gives ceil(2.5) = 3, and an empty file gives 0.
std::uint64_t expected_chunk_count(std::uint64_t file_size, std::uint64_t chunk_size) {
  double chunks = std::ceil(static_cast<double>(file_size) / static_cast<double>(chunk_size));
  // 2^64: every double from here on lies beyond the u64 range.
  constexpr double beyond_u64 = 18446744073709551616.0;
  // The test is written negated so that a zero chunk size, which gives infinity or NaN (0/0),
  // lands here as UINT64_MAX instead of in an undefined conversion.
  if (!(chunks < beyond_u64)) return UINT64_MAX;
  if (!(chunks > 0)) return 0;
  return static_cast<std::uint64_t>(chunks);
}

core::Result<StreamUploadSession> StreamUploadSession::create(std::uint64_t total_size, std::uint64_t chunk_size) {
  core::print_out(fmt::format("Creating upload session: {} bytes, {} byte chunks", total_size, chunk_size));
  auto temp_file = core::TempFile::create();
  if (!temp_file) {
    return core::Error(fmt::format("Failed to create temporary file: {}. Check temp directory permissions.",
                                   temp_file.error().message()));
  }
  auto handle = temp_file->reopen();
  if (!handle) {
    // The file is removed with temp_file.
    return core::Error(
        fmt::format("Failed to reopen temporary file: {}. Check file system permissions.", handle.error().message()));
  }
  // The file opens again for each chunk: a session the page leaves open
  // must not hold a descriptor between its chunks.
  handle->reset();
  // After both closes the session starts with a writer that has no descriptor, so the first chunk
  // reopens the file.
  temp_file->close_handle();
  std::uint64_t expected = expected_chunk_count(total_size, chunk_size);
  StreamUploadSession session(std::move(*temp_file), BufferedFileWriter(core::UniqueFd{}), false, total_size, 0, 0,
                              expected);
  core::print_out(fmt::format("Upload session created: temp file at {}, expecting {} chunks",
                              debug_path(session.path()), expected));
  return session;
}

StreamUploadSession StreamUploadSession::whole_file(core::TempFile temp_file, std::uint64_t size) {
  temp_file.close_handle();
  // One chunk received and every byte written, out of one expected, so the session counts as
  // complete at once.
  return StreamUploadSession(std::move(temp_file), BufferedFileWriter(core::UniqueFd{}), true, size, 1, size, 1);
}

StreamUploadSession::StreamUploadSession(core::TempFile temp_file, BufferedFileWriter writer, bool whole_file,
                                         std::uint64_t total_size_, std::uint64_t chunks_received_,
                                         std::uint64_t total_bytes_written_, std::uint64_t expected_chunks_)
    : total_size(total_size_),
      chunks_received(chunks_received_),
      total_bytes_written(total_bytes_written_),
      expected_chunks(expected_chunks_),
      whole_file_(whole_file),
      writer_(std::move(writer)),
      temp_file_(std::move(temp_file)) {}

core::Result<void> StreamUploadSession::open_writer() {
  // A writer that still holds a descriptor reuses it and opens nothing.
  if (writer_.has_descriptor()) return core::ok();
  if (!whole_file_) {
    auto handle = temp_file_.reopen();
    if (!handle) return std::move(handle).error();
    writer_.attach(std::move(*handle));
    return core::ok();
  }
  // Its name goes with `throw_away` at once; the bytes are never read.
  auto throw_away = core::TempFile::create();
  if (!throw_away) return std::move(throw_away).error();
  auto handle = throw_away->reopen();
  if (!handle) return std::move(handle).error();
  writer_.attach(std::move(*handle));
  return core::ok();
}

core::Result<std::uint64_t> StreamUploadSession::write_chunk(std::span<const std::uint8_t> chunk) {
  auto written = open_writer();
  // The write runs only when the open succeeded, but the descriptor is released on both paths.
  if (written) written = writer_.write_chunk(chunk);
  // Bytes still in the buffer stay there until the next chunk or the end.
  writer_.release_descriptor();
  if (!written) {
    return core::Error(
        fmt::format("Failed to write chunk to file: {}. Check disk space and permissions.", written.error().message()));
  }
  // The counters are left to the caller; on success only the chunk's length comes back.
  return static_cast<std::uint64_t>(chunk.size());
}

core::Result<void> StreamUploadSession::finalize() {
  core::Result<void> flushed = core::ok();
  // With nothing buffered, no file is opened at all.
  if (writer_.buffered() > 0) {
    flushed = open_writer();
    if (flushed) flushed = writer_.flush();
  }
  writer_.release_descriptor();
  if (!flushed) {
    return core::Error(fmt::format("Failed to flush file data: {}. Check disk space.", flushed.error().message()));
  }
  return core::ok();
}

std::string UploadSessions::lock_failure_text() {
  return fmt::format("Failed to acquire upload sessions lock: {}", poisoned_lock_text);
}

UploadSessions& get_upload_sessions() {
  static auto* sessions = new UploadSessions;
  return *sessions;
}

}  // namespace video_upload
