#pragma once
// The video upload module: receives video files from the page into temporary
// files, whole in one call or in chunks of an upload session, and keeps the
// sessions in the process-wide UPLOAD_SESSIONS registry (upload_sessions.hpp).
// Every operation runs on the calling thread, writes its progress lines to
// standard output and returns its failure instead of printing it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_args.hpp"
#include "core/json_writer.hpp"

namespace video_upload {

// The answer to opening a chunked upload session.
struct StreamUploadResponse {
  std::string upload_id;
  std::string temp_file_path;
  std::uint64_t chunk_size = 0;
  std::uint64_t expected_chunks = 0;
};

// One chunk of a session; chunk_index is only echoed, never used to place bytes.
struct ChunkUploadRequest {
  std::string upload_id;
  std::uint64_t chunk_index = 0;
  std::vector<std::uint8_t> chunk_data;
  bool is_final_chunk = false;
};

struct ChunkUploadResponse {
  std::string upload_id;
  std::uint64_t chunk_index = 0;
  std::uint64_t bytes_written = 0;
  std::uint64_t total_bytes_written = 0;
  bool is_complete = false;
  std::optional<std::string> file_path;
};

void to_json(core::JsonWriter& w, const StreamUploadResponse& response);
void to_json(core::JsonWriter& w, const ChunkUploadResponse& response);

// Largest chunk size a session accepts (10 MiB).
inline constexpr std::uint64_t max_chunk_size = 10 * 1024 * 1024;

// True when the last path component's extension is one of the video
// extensions we take, in any letter case. The content is never looked at.
bool is_supported_video_format(std::string_view file_name);

core::Result<StreamUploadResponse> start_stream_upload(const std::string& file_name, std::uint64_t file_size,
                                                       std::uint64_t chunk_size);
// Appends the chunk in arrival order and finalizes when the upload is complete.
core::Result<ChunkUploadResponse> upload_chunk_stream(const ChunkUploadRequest& request);
// Complete here means the announced size has been reached; the final flag of a
// chunk is not remembered.
core::Result<ChunkUploadResponse> get_upload_progress(const std::string& upload_id);
// Drops the session and its file; an unknown id changes nothing.
core::Result<void> cleanup_upload(const std::string& upload_id);
// Saves the whole file as a new temporary file, registered as a complete
// session so the file stays; returns its path. The session's id is only logged.
core::Result<std::string> upload_complete_file_stream(const std::string& file_name,
                                                      std::span<const std::uint8_t> content);

}  // namespace video_upload

namespace core::args {
template <>
struct ValueReader<video_upload::ChunkUploadRequest> {
  static Result<void> read(const Value& v, video_upload::ChunkUploadRequest& out);
};
}  // namespace core::args
