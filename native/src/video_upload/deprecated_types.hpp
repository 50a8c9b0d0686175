#pragma once
// The older upload family, whose file content travels as Base64 text. Its
// commands are thin layers over the sessions of video_upload.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json_args.hpp"
#include "core/json_writer.hpp"

namespace video_upload {

struct UploadRequest {
  std::string filename;  // read, never used by the chunk upload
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

// Every session of this family announces 50 MiB, whatever the real size.
inline constexpr std::uint64_t legacy_announced_size = 52'428'800;

// Opens a session whose chunk size is the announced size divided by
// `total_chunks`, and returns only its id.
core::Result<std::string> start_upload(const std::string& file_name, std::uint64_t total_chunks);
core::Result<UploadResponse> upload_chunk(const UploadRequest& request);
// Decodes the Base64 text and saves it as upload_complete_file_stream does.
core::Result<std::string> upload_complete_file(const std::string& file_name, std::string_view file_data);

}  // namespace video_upload

namespace core::args {
template <>
struct ValueReader<video_upload::UploadRequest> {
  static Result<void> read(const Value& v, video_upload::UploadRequest& out);
};
}  // namespace core::args
