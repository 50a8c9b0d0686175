#include "video_upload/commands.hpp"

#include <fmt/format.h>

#include "core/console.hpp"
#include "video_upload/upload_log.hpp"

namespace video_upload::commands {
namespace {

constexpr const char* unsupported_format = "Unsupported video format";

// Drops the bytes at once: they are on disk now, and a load can take a while.
void release(std::vector<std::uint8_t>& bytes) { std::vector<std::uint8_t>().swap(bytes); }
void release(std::string& text) { std::string().swap(text); }

}  // namespace

core::Result<StreamUploadResponse> start_stream_upload(std::string filename, std::uint64_t file_size,
                                                       core::args::Usize chunk_size) {
  if (!is_supported_video_format(filename)) return core::Error(unsupported_format);
  return video_upload::start_stream_upload(filename, file_size, chunk_size);
}

core::Result<ChunkUploadResponse> upload_chunk_stream(ChunkUploadRequest request) {
  return video_upload::upload_chunk_stream(request);
}

core::Result<std::string> upload_complete_file_stream(std::string filename, std::vector<std::uint8_t> file_data) {
  if (!is_supported_video_format(filename)) return core::Error(unsupported_format);
  return video_upload::upload_complete_file_stream(filename, file_data);
}

core::Result<ChunkUploadResponse> get_upload_progress(std::string upload_id) {
  return video_upload::get_upload_progress(upload_id);
}

core::Result<std::string> start_video_upload(std::string filename, core::args::Usize total_chunks) {
  if (!is_supported_video_format(filename)) return core::Error(unsupported_format);
  return start_upload(filename, total_chunks);
}

core::Result<UploadResponse> upload_video_chunk(UploadRequest upload_request) { return upload_chunk(upload_request); }

core::Result<std::string> upload_complete_video_file(std::string filename, std::string file_data) {
  if (!is_supported_video_format(filename)) return core::Error(unsupported_format);
  return upload_complete_file(filename, file_data);
}

core::Result<UploadResponse> get_upload_status(std::string upload_id) {
  auto progress = video_upload::get_upload_progress(upload_id);
  if (!progress) return std::move(progress).error();
  return UploadResponse{upload_id, progress->chunk_index, 1, progress->is_complete, std::move(progress->file_path)};
}

core::Result<void> cleanup_video_upload(std::string upload_id) { return cleanup_upload(upload_id); }

core::Result<video_processor::VideoInfo> stream_upload_and_load_video(std::string filename,
                                                                       std::vector<std::uint8_t> file_data) {
  core::print_out(fmt::format("stream_upload_and_load_video called with filename: {}, data_size: {}", filename,
                              file_data.size()));
  if (!is_supported_video_format(filename)) {
    core::print_out(fmt::format("Unsupported video format: {}", filename));
    return core::Error(unsupported_format);
  }
  core::print_out("Video format is supported, proceeding with upload...");
  auto saved = video_upload::upload_complete_file_stream(filename, file_data);
  release(file_data);
  if (!saved) {
    std::string text = fmt::format("Streaming upload failed: {}", saved.error().message());
    core::print_out(text);
    return core::Error(std::move(text));
  }
  core::print_out(fmt::format("File uploaded successfully to: {}", *saved));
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
  auto saved = upload_complete_file(filename, file_data);
  release(file_data);
  if (!saved) return core::Error(fmt::format("Upload failed: {}", saved.error().message()));
  auto loaded = video_processor::load_video_file(*saved);
  if (!loaded) return core::Error(fmt::format("Video loading failed: {}", loaded.error().message()));
  return loaded;
}

}  // namespace video_upload::commands
