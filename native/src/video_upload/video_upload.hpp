#pragma once
// The video upload module: receives video files from the page into temporary
// files, whole in one call or in chunks of an upload session, and keeps the
// sessions in the process-wide UPLOAD_SESSIONS registry. Two families of
// commands share the sessions: the stream family takes bytes, the older one
// Base64 text. Every command runs on the calling thread, writes its progress
// lines to standard output (the uploads that then load the clip write their
// failure there too) and returns its failure as its result.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_args.hpp"
#include "core/json_writer.hpp"
#include "video_processor/video_processor.hpp"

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

// The older family's records; its file content travels as Base64 text.
struct UploadRequest {
  std::string filename;   // read, never used by the chunk upload
  std::string file_data;  // Base64
  std::uint64_t chunk_index = 0;
  std::uint64_t total_chunks = 0;
  std::optional<std::string> upload_id;
};

struct UploadResponse {
  std::string upload_id;
  std::uint64_t chunk_received = 0;
  std::uint64_t total_chunks = 0;
  bool is_complete = false;
  std::optional<std::string> file_path;
};

void to_json(core::JsonWriter& w, const UploadResponse& response);

// Every session of the older family announces 50 MiB, whatever the real size;
// its chunk size is that divided by the announced number of chunks.
inline constexpr std::uint64_t legacy_announced_size = 52'428'800;

// True when the last path component's extension is one of the video
// extensions we take, in any letter case. The content is never looked at.
bool is_supported_video_format(std::string_view file_name);

// The commands, in the command table's order. Each takes its arguments in
// table order, checks the file name first where it does so, and answers with
// the operation's own failure text.

core::Result<StreamUploadResponse> start_stream_upload(std::string filename, std::uint64_t file_size,
                                                       core::args::Usize chunk_size);
// Appends the chunk in arrival order and finalizes when the upload is complete.
core::Result<ChunkUploadResponse> upload_chunk_stream(ChunkUploadRequest request);
// Saves the whole file as a new temporary file, registered as a complete
// session so the file stays; returns its path. The session's id is only logged.
core::Result<std::string> upload_complete_file_stream(std::string filename, std::vector<std::uint8_t> file_data);
// Complete here means the announced size has been reached; the final flag of a
// chunk is not remembered.
core::Result<ChunkUploadResponse> get_upload_progress(std::string upload_id);
// Opens a session of the older family and returns only its id.
core::Result<std::string> start_video_upload(std::string filename, core::args::Usize total_chunks);
core::Result<UploadResponse> upload_video_chunk(UploadRequest upload_request);
// Decodes the Base64 text and saves it as upload_complete_file_stream does.
core::Result<std::string> upload_complete_video_file(std::string filename, std::string file_data);
core::Result<UploadResponse> get_upload_status(std::string upload_id);
// Drops the session and its file; an unknown id changes nothing.
core::Result<void> cleanup_video_upload(std::string upload_id);

// Save the whole file, then load it as the clip to loop.
core::Result<video_processor::VideoInfo> stream_upload_and_load_video(std::string filename,
                                                                      std::vector<std::uint8_t> file_data);
core::Result<video_processor::VideoInfo> upload_and_load_video(std::string filename, std::string file_data);

}  // namespace video_upload

namespace core::args {
template <>
struct ValueReader<video_upload::ChunkUploadRequest> {
  static Result<void> read(const Value& v, video_upload::ChunkUploadRequest& out);
};
template <>
struct ValueReader<video_upload::UploadRequest> {
  static Result<void> read(const Value& v, video_upload::UploadRequest& out);
};
}  // namespace core::args
