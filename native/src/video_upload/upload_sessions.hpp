#pragma once
// UPLOAD_SESSIONS: the process-wide map from upload id to session, behind one
// plain mutex that every upload operation holds through its file writes.

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "core/error.hpp"
#include "core/guarded.hpp"
#include "core/temp_file.hpp"
#include "video_upload/buffered_file_writer.hpp"
#include "video_upload/video_upload.hpp"

namespace video_upload {

class StreamUploadSession {
public:
  // Creates the session's temporary file and its writer, which opens the file
  // for each chunk and closes it after.
  static core::Result<StreamUploadSession> create(std::uint64_t total_size, std::uint64_t chunk_size);
  // A complete session over an already written file (the whole-file upload).
  // Chunks sent to it later go to a throw-away file, never into this one.
  static StreamUploadSession whole_file(core::TempFile temp_file, std::uint64_t size);

  // Appends the whole chunk; a failure leaves file and counters as they were.
  // Either way the writer's descriptor is given up.
  core::Result<std::uint64_t> write_chunk(std::span<const std::uint8_t> chunk);
  // Writes out the buffer and gives up the writer's descriptor: a finished
  // upload holds none. A later chunk opens the file again.
  core::Result<void> finalize();

  const std::string& path() const noexcept { return temp_file_.path(); }

  std::uint64_t total_size = 0;
  std::uint64_t chunks_received = 0;
  std::uint64_t total_bytes_written = 0;
  std::uint64_t expected_chunks = 0;

private:
  StreamUploadSession(core::TempFile temp_file, BufferedFileWriter writer, bool whole_file, std::uint64_t total_size,
                      std::uint64_t chunks_received, std::uint64_t total_bytes_written, std::uint64_t expected_chunks);
  // Gives the writer a descriptor when it has none: the session's file again,
  // or for a whole-file session a new throw-away file.
  core::Result<void> open_writer();

  bool whole_file_ = false;
  // Declared before the file so that the file's name goes first when a session is dropped.
  BufferedFileWriter writer_;
  core::TempFile temp_file_;
};

// size / chunk size, rounded up in double precision, saturating at the u64 maximum.
std::uint64_t expected_chunk_count(std::uint64_t file_size, std::uint64_t chunk_size);

inline constexpr std::string_view poisoned_lock_text = "poisoned lock: another task failed inside";

class UploadSessions {
public:
  using Map = std::unordered_map<std::string, StreamUploadSession>;

  // Runs `body(map)` with the lock held; body returns a core::Result. Once a
  // body has ended by an exception the lock counts as poisoned, and from then
  // on every call fails with "Failed to acquire upload sessions lock: ..."
  // without running its body: a half-done change may have left the map unsound.
  template <class Body>
  std::invoke_result_t<Body&, Map&> with_lock(Body&& body) {
    auto held = state_.lock();
    if (held->poisoned) return core::Error(lock_failure_text());
    try {
      return body(held->map);
    } catch (...) {
      held->poisoned = true;
      throw;
    }
  }

  static std::string lock_failure_text();

private:
  struct State {
    bool poisoned = false;
    Map map;
  };
  core::Guarded<State> state_;
};

// Created empty on first use and never torn down, not even at exit, so that
// no session's file is removed behind a late caller.
UploadSessions& get_upload_sessions();

// The operations on the sessions behind the commands, without the file-name
// check the commands make first.
core::Result<StreamUploadResponse> open_stream_session(const std::string& file_name, std::uint64_t file_size,
                                                       std::uint64_t chunk_size);
core::Result<ChunkUploadResponse> write_stream_chunk(const ChunkUploadRequest& request);
core::Result<ChunkUploadResponse> read_stream_progress(const std::string& upload_id);
core::Result<void> drop_stream_session(const std::string& upload_id);
core::Result<std::string> save_whole_file(const std::string& file_name, std::span<const std::uint8_t> content);

}  // namespace video_upload
