#pragma once
// The bodies of the module's bridge commands, in the command table's order.
// Each takes its arguments in table order, checks the file name first where
// it does so, and answers with the operation's own failure text.

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json_args.hpp"
#include "video_processor/video_processor.hpp"
#include "video_upload/deprecated_types.hpp"
#include "video_upload/video_upload.hpp"

namespace video_upload::commands {

core::Result<StreamUploadResponse> start_stream_upload(std::string filename, std::uint64_t file_size,
                                                       core::args::Usize chunk_size);
core::Result<ChunkUploadResponse> upload_chunk_stream(ChunkUploadRequest request);
core::Result<std::string> upload_complete_file_stream(std::string filename, std::vector<std::uint8_t> file_data);
core::Result<ChunkUploadResponse> get_upload_progress(std::string upload_id);
core::Result<std::string> start_video_upload(std::string filename, core::args::Usize total_chunks);
core::Result<UploadResponse> upload_video_chunk(UploadRequest upload_request);
core::Result<std::string> upload_complete_video_file(std::string filename, std::string file_data);
core::Result<UploadResponse> get_upload_status(std::string upload_id);
core::Result<void> cleanup_video_upload(std::string upload_id);

// Save the whole file, then load it as the clip to loop.
core::Result<video_processor::VideoInfo> stream_upload_and_load_video(std::string filename,
                                                                       std::vector<std::uint8_t> file_data);
core::Result<video_processor::VideoInfo> upload_and_load_video(std::string filename, std::string file_data);

}  // namespace video_upload::commands
