// The module's commands: the stream family, the older Base64 family mapped
// onto the same sessions, and the two that upload and load at once.

#include <fmt/format.h>

#include "core/base64.hpp"
#include "core/console.hpp"
#include "video_processor/video_processor.hpp"
#include "video_upload/upload_sessions.hpp"
#include "video_upload/video_upload.hpp"

namespace video_upload {
namespace {

// One text shared by every command that checks the file name first.
constexpr const char* unsupported_format = "Unsupported video format";

// Drops the bytes at once: they are on disk now, and a load can take a while.
void release(std::vector<std::uint8_t>& bytes) { std::vector<std::uint8_t>().swap(bytes); }
void release(std::string& text) { std::string().swap(text); }

// Decodes the Base64 text and saves it as a whole file.
core::Result<std::string> save_base64_file(const std::string& file_name, std::string_view file_data) {
  // A decoding failure returns before any file is created, so only fully decoded bytes reach
  // save_whole_file.
  auto decoded = core::base64_decode(file_data);
  if (!decoded) return core::Error(fmt::format("Failed to decode file data: {}", decoded.error().message()));
  return save_whole_file(file_name, *decoded);
}

}  // namespace

core::Result<StreamUploadResponse> start_stream_upload(std::string filename, std::uint64_t file_size,
                                                       core::args::Usize chunk_size) {
  // The name is checked before any session or file exists, so a rejected format leaves nothing on
  // disk.
  if (!is_supported_video_format(filename)) return core::Error(unsupported_format);
  return open_stream_session(filename, file_size, chunk_size);
}

core::Result<ChunkUploadResponse> upload_chunk_stream(ChunkUploadRequest request) {
  // Passes straight through; write_stream_chunk itself refuses empty chunks and unknown ids.
  return write_stream_chunk(request);
}

core::Result<std::string> upload_complete_file_stream(std::string filename, std::vector<std::uint8_t> file_data) {
  if (!is_supported_video_format(filename)) return core::Error(unsupported_format);
  return save_whole_file(filename, file_data);
}

// Only reads the session: it reports chunks received and bytes so far and writes nothing.
core::Result<ChunkUploadResponse> get_upload_progress(std::string upload_id) { return read_stream_progress(upload_id); }

core::Result<std::string> start_video_upload(std::string filename, core::args::Usize total_chunks) {
  if (!is_supported_video_format(filename)) return core::Error(unsupported_format);
  // Zero is refused before it can divide the announced size below.
  if (total_chunks == 0) return core::Error("Invalid total chunks: 0. Must be at least 1");
  // The chunk size is 50 MiB split evenly and rounded down: 4 chunks give 13,107,200 bytes each,
  // and 3 give 17,476,266. A total above 52,428,800 gives 0, which open_stream_session refuses as
  // an invalid chunk size.
  auto started = open_stream_session(filename, legacy_announced_size, legacy_announced_size / total_chunks);
  if (!started) return std::move(started).error();
  return std::move(started->upload_id);
}

core::Result<UploadResponse> upload_video_chunk(UploadRequest upload_request) {
  // The id is checked before decoding, so a request without one costs no Base64 work.
  if (!upload_request.upload_id) return core::Error("Upload ID is required for chunk upload");
  auto decoded = core::base64_decode(upload_request.file_data);
  if (!decoded) return core::Error(fmt::format("Failed to decode chunk data: {}", decoded.error().message()));

  // Example: chunk_index 4 with total_chunks 5 is sent as final, which makes the session finalize
  // whatever its byte count.
  ChunkUploadRequest chunk{*upload_request.upload_id, upload_request.chunk_index, std::move(*decoded),
                           // Wraps like the client's own u64 arithmetic: a total of 0 marks the last index final.
                           upload_request.chunk_index + 1 == upload_request.total_chunks};
  auto answered = write_stream_chunk(chunk);
  if (!answered) return std::move(answered).error();
  // chunk_received echoes the index of the chunk just written. total_chunks is the caller's own
  // figure, not one the session keeps.
  return UploadResponse{answered->upload_id, answered->chunk_index, upload_request.total_chunks, answered->is_complete,
                        std::move(answered->file_path)};
}

core::Result<std::string> upload_complete_video_file(std::string filename, std::string file_data) {
  if (!is_supported_video_format(filename)) return core::Error(unsupported_format);
  return save_base64_file(filename, file_data);
}

core::Result<UploadResponse> get_upload_status(std::string upload_id) {
  auto progress = read_stream_progress(upload_id);
  if (!progress) return std::move(progress).error();
  // The session keeps no chunk total, so total_chunks is always 1. chunk_received carries the
  // number of chunks received, which read_stream_progress puts in its chunk_index.
  return UploadResponse{upload_id, progress->chunk_index, 1, progress->is_complete, std::move(progress->file_path)};
}

// Removing an unknown id also succeeds, so a repeated cleanup returns ok.
core::Result<void> cleanup_video_upload(std::string upload_id) { return drop_stream_session(upload_id); }

core::Result<video_processor::VideoInfo> stream_upload_and_load_video(std::string filename,
                                                                      std::vector<std::uint8_t> file_data) {
  core::print_out(
      fmt::format("stream_upload_and_load_video called with filename: {}, data_size: {}", filename, file_data.size()));
  if (!is_supported_video_format(filename)) {
    core::print_out(fmt::format("Unsupported video format: {}", filename));
    return core::Error(unsupported_format);
  }
  core::print_out("Video format is supported, proceeding with upload...");
  auto saved = save_whole_file(filename, file_data);
  // The in-memory copy is freed whether or not the save worked, and before the load starts.
  release(file_data);
  if (!saved) {
    std::string text = fmt::format("Streaming upload failed: {}", saved.error().message());
    core::print_out(text);
    return core::Error(std::move(text));
  }
  core::print_out(fmt::format("File uploaded successfully to: {}", *saved));
  // The clip takes the caller's file name rather than the name of the temporary path it was saved
  // under.
  auto loaded = video_processor::load_video_file_with_original_name(*saved, filename);
  if (!loaded) {
    std::string text = fmt::format("Video loading failed: {}", loaded.error().message());
    core::print_out(text);
    return core::Error(std::move(text));
  }
  core::print_out(fmt::format("Video loaded successfully: {}", video_processor::debug_text(*loaded)));
  return loaded;
}

core::Result<video_processor::VideoInfo> upload_and_load_video(std::string filename, std::string file_data) {
  if (!is_supported_video_format(filename)) return core::Error(unsupported_format);
  auto saved = save_base64_file(filename, file_data);
  release(file_data);
  if (!saved) return core::Error(fmt::format("Upload failed: {}", saved.error().message()));
  // Unlike the stream variant, this one passes only the saved path, with no original name, and
  // prints no progress lines.
  auto loaded = video_processor::load_video_file(*saved);
  if (!loaded) return core::Error(fmt::format("Video loading failed: {}", loaded.error().message()));
  return loaded;
}

}  // namespace video_upload
