// The Base64 upload family: decoding, the fixed announced size and the
// mapping onto the chunked sessions.

#include <fmt/format.h>

#include "core/base64.hpp"
#include "video_upload/deprecated_types.hpp"
#include "video_upload/video_upload.hpp"

namespace video_upload {

core::Result<std::string> start_upload(const std::string& file_name, std::uint64_t total_chunks) {
  // Zero would divide by zero below. Any other total divides 52,428,800 rounding down; for
  // example, 8 chunks give 6,553,600-byte chunks.
  if (total_chunks == 0) return core::Error("Invalid total chunks: 0. Must be at least 1");
  auto started = start_stream_upload(file_name, legacy_announced_size, legacy_announced_size / total_chunks);
  if (!started) return std::move(started).error();
  return std::move(started->upload_id);
}

// The id is required before decoding. The index and the total only decide whether this chunk is
// flagged final.
core::Result<UploadResponse> upload_chunk(const UploadRequest& request) {
  if (!request.upload_id) return core::Error("Upload ID is required for chunk upload");
  auto decoded = core::base64_decode(request.file_data);
  if (!decoded) return core::Error(fmt::format("Failed to decode chunk data: {}", decoded.error().message()));

  ChunkUploadRequest chunk{*request.upload_id, request.chunk_index, std::move(*decoded),
                           // Wraps like the client's own u64 arithmetic: a total of 0 marks the last index final.
                           request.chunk_index + 1 == request.total_chunks};
  auto answered = upload_chunk_stream(chunk);
  if (!answered) return std::move(answered).error();
  // The reply's total_chunks is the request's own value, since the session stores no total.
  return UploadResponse{answered->upload_id, answered->chunk_index, request.total_chunks, answered->is_complete,
                        std::move(answered->file_path)};
}

core::Result<std::string> upload_complete_file(const std::string& file_name, std::string_view file_data) {
  auto decoded = core::base64_decode(file_data);
  if (!decoded) return core::Error(fmt::format("Failed to decode file data: {}", decoded.error().message()));
  // The decoded bytes go through upload_complete_file_stream, so its file name check applies here
  // too.
  return upload_complete_file_stream(file_name, *decoded);
}

}  // namespace video_upload
