// The upload operations over UPLOAD_SESSIONS. Each validates and prepares
// its files before it takes the lock, and holds the lock through its writes.

#include <fmt/format.h>

#include "core/console.hpp"
#include "core/fd.hpp"
#include "core/temp_file.hpp"
#include "core/uuid.hpp"
#include "video_upload/path_text.hpp"
#include "video_upload/upload_sessions.hpp"

namespace video_upload {

// Validates the request, creates the session and its file, and builds the reply outside the lock;
// only the map insertion happens while holding it.
core::Result<StreamUploadResponse> open_stream_session(const std::string& file_name, std::uint64_t file_size,
                                                       std::uint64_t chunk_size) {
  core::print_out(
      fmt::format("Starting stream upload: {} ({} bytes, {} byte chunks)", file_name, file_size, chunk_size));
  // An empty file is refused before the chunk size check, and neither check creates a file.
  if (file_size == 0) return core::Error("Cannot upload empty file");
  if (chunk_size < 1 || chunk_size > max_chunk_size)
    return core::Error(fmt::format("Invalid chunk size: {}. Must be between 1 and 10MB", chunk_size));

  // The id is drawn once, so the reply and the map key are the same string.
  std::string upload_id = core::uuid_v4();
  auto session = StreamUploadSession::create(file_size, chunk_size);
  if (!session) {
    return core::Error(fmt::format("Failed to create upload session for {}: {}", file_name, session.error().message()));
  }
  StreamUploadResponse response{upload_id, path_text(session->path()), chunk_size, session->expected_chunks};

  // On a poisoned lock the session is dropped here, and its file with it.
  return get_upload_sessions().with_lock([&](UploadSessions::Map& map) -> core::Result<StreamUploadResponse> {
    // insert_or_assign replaces any session already stored under this id, dropping it.
    map.insert_or_assign(upload_id, std::move(*session));
    core::print_out(fmt::format("Upload session started: ID={}, temp_file={}, expected_chunks={}", response.upload_id,
                                response.temp_file_path, response.expected_chunks));
    return response;
  });
}

core::Result<ChunkUploadResponse> write_stream_chunk(const ChunkUploadRequest& request) {
  const std::uint64_t chunk_bytes = request.chunk_data.size();
  core::print_out(fmt::format("Uploading chunk: ID={}, index={}, size={} bytes, final={}", request.upload_id,
                              request.chunk_index, chunk_bytes, request.is_final_chunk));
  // Empty chunks are refused before the lock, so they are never counted as received.
  if (request.chunk_data.empty())
    return core::Error(fmt::format("Chunk data is empty for upload {}", request.upload_id));

  return get_upload_sessions().with_lock([&](UploadSessions::Map& map) -> core::Result<ChunkUploadResponse> {
    auto found = map.find(request.upload_id);
    if (found == map.end()) {
      return core::Error(
          fmt::format("Upload session not found: {}. Session may have expired or been cleaned up.", request.upload_id));
    }
    StreamUploadSession& session = found->second;
    // A failed write returns before either counter moves, so resending the same chunk is not
    // counted twice.
    if (auto written = session.write_chunk(request.chunk_data); !written) {
      return core::Error(fmt::format("Failed to write chunk {} for upload {}: {}", request.chunk_index,
                                     request.upload_id, written.error().message()));
    }
    session.chunks_received += 1;
    session.total_bytes_written += chunk_bytes;
    core::print_out(fmt::format("Chunk {} written: {} bytes (total: {}/{})", session.chunks_received, chunk_bytes,
                                session.total_bytes_written, session.total_size));

    // Either rule completes the upload. With total_size 100 and chunks of 40, 40 and 20, the third
    // completes it by size; a final flag on the second completes it at 80 bytes.
    const bool complete_by_size = session.total_bytes_written >= session.total_size;
    const bool complete = request.is_final_chunk || complete_by_size;
    // This line prints only when size alone, without the final flag, completed the upload.
    if (complete_by_size && !request.is_final_chunk)
      core::print_out(fmt::format("Upload complete: {} bytes written", session.total_bytes_written));
    if (complete) {
      // The chunk stays counted when this fails; the next completing chunk finalizes again.
      if (auto finalized = session.finalize(); !finalized) {
        return core::Error(
            fmt::format("Failed to finalize upload {}: {}", request.upload_id, finalized.error().message()));
      }
      core::print_out(
          fmt::format("Upload finalized: {} chunks, {} bytes", session.chunks_received, session.total_bytes_written));
      core::print_out(fmt::format("Upload {} completed successfully", request.upload_id));
    }

    // chunk_index echoes the request, and bytes_written is this chunk alone. file_path stays empty
    // until completion.
    ChunkUploadResponse response{request.upload_id, request.chunk_index, chunk_bytes, session.total_bytes_written,
                                 complete,          std::nullopt};
    if (complete) {
      response.file_path = path_text(session.path());
      core::print_out(fmt::format("Upload {} complete. File saved to: {}", request.upload_id, *response.file_path));
    }
    return response;
  });
}

core::Result<ChunkUploadResponse> read_stream_progress(const std::string& upload_id) {
  return get_upload_sessions().with_lock([&](UploadSessions::Map& map) -> core::Result<ChunkUploadResponse> {
    auto found = map.find(upload_id);
    if (found == map.end()) return core::Error(fmt::format("Upload session not found: {}", upload_id));
    const StreamUploadSession& session = found->second;
    // Here completion is judged by size alone, so a session finished early by a final flag with
    // fewer bytes than announced reads as not complete.
    const bool complete = session.total_bytes_written >= session.total_size;
    if (complete) core::print_out(fmt::format("Upload complete: {} bytes written", session.total_bytes_written));
    // chunk_index carries the number of chunks received. bytes_written is 0 because no chunk is
    // written by this call.
    ChunkUploadResponse response{upload_id,   session.chunks_received, 0, session.total_bytes_written, complete,
                                 std::nullopt};
    if (complete) response.file_path = path_text(session.path());
    return response;
  });
}

core::Result<void> drop_stream_session(const std::string& upload_id) {
  return get_upload_sessions().with_lock([&](UploadSessions::Map& map) -> core::Result<void> {
    auto found = map.find(upload_id);
    // An unknown id is not an error, so dropping a session twice succeeds.
    if (found == map.end()) return core::ok();
    // Removes the file inside the locked section, as every other change to a session.
    map.erase(found);
    core::print_out(fmt::format("Cleaned up upload session: {}", upload_id));
    return core::ok();
  });
}

// Writes the whole content into a new temporary file, then registers it under a fresh id as a
// finished session and returns its path. Only the registration takes the lock.
core::Result<std::string> save_whole_file(const std::string& file_name, std::span<const std::uint8_t> content) {
  core::print_out(fmt::format("Uploading complete file: {} ({} bytes)", file_name, content.size()));
  core::print_out(fmt::format("Windows upload - filename: {}, data length: {}", file_name, content.size()));
  // Empty content is refused before any file is made.
  if (content.empty()) return core::Error(fmt::format("Cannot upload empty file: {}", file_name));

  auto received = core::TempFile::create();
  if (!received) {
    return core::Error(fmt::format("Failed to create temporary file for {}: {}. Check temp directory permissions.",
                                   file_name, received.error().message()));
  }
  // Failures from here on drop `received`, which removes the file.
  if (auto written = core::write_all(received->fd(), content); !written) {
    return core::Error(
        fmt::format("Failed to write file data for {}: {}. Check disk space.", file_name, written.error().message()));
  }
  // The display form of the path is taken before the file is moved into the session.
  std::string path = path_text(received->path());
  std::string session_id = core::uuid_v4();

  // Registered complete and holding no descriptor: the file stays for loading.
  StreamUploadSession session = StreamUploadSession::whole_file(std::move(*received), content.size());
  auto registered = get_upload_sessions().with_lock([&](UploadSessions::Map& map) -> core::Result<void> {
    map.insert_or_assign(session_id, std::move(session));
    core::print_out(
        fmt::format("Complete file upload successful: {} -> {} (session: {})", file_name, path, session_id));
    return core::ok();
  });
  // If registration fails, its error is returned instead of the path.
  if (!registered) return std::move(registered).error();
  return path;
}

}  // namespace video_upload
