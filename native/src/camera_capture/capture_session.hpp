#pragma once
// What the commands of the module share: the capture state, the start of a
// session and the checks of a finished recording.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camera_capture/camera_capture.hpp"
#include "camera_capture/reader_task.hpp"
#include "core/app_handle.hpp"
#include "core/error.hpp"
#include "core/fd.hpp"
#include "core/guarded.hpp"
#include "video_processor/video_processor.hpp"

namespace camera_capture {

struct CaptureState {
  // Standard input of the capture child last started successfully.
  core::UniqueFd ffmpeg_stdin;
  std::optional<std::string> recording_path;
  // The newest preview frame as standard Base64; never cleared once set.
  std::optional<std::string> latest_frame;
  std::optional<ReaderTask> reader_task;
  bool is_recording = false;
  // Why the recording that the last stop handed back ended early (its camera
  // failed, or its file was left unfinished); shown as the capture's failure
  // until the next start or stop.
  std::optional<std::string> stopped_early;
};

// The process-wide capture state, created on first use. Commands wait for
// its lock; the reader task only tries it.
core::Guarded<CaptureState>& CAPTURE_STATE();

// Starts a capture session, replacing any present one (cancelled, then a
// pause of `restart_pause` with the state held). A start that fails leaves no
// recording behind: `is_recording` false and no `recording_path`. The
// application handle is accepted and not used.
core::Result<void> start_ffmpeg_process(core::AppHandle app, const std::optional<std::string>& device_id,
                                        bool with_recording);

inline constexpr std::string_view recording_failed = "Recording failed: ";

// The recordings this run has handed to the page, the only files it may read
// back: the exact path, and the file that was there when it was handed over.
void remember_recording(const std::string& path);

// The whole file of a remembered recording, read at once; refuses a name with
// a NUL, any path not remembered (before anything is opened), a symbolic link,
// a file other than the one remembered and anything but a regular file.
core::Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path);

// Creates the recording's file, empty and readable by its owner only, for
// the capture child to write over: a file the child created would take the
// process's umask.
core::Result<void> create_recording_file(const std::string& path);

// A recording the page can play: a regular file in which a picture decodes.
// Fails with "Recording failed: " and what is wrong with the file.
core::Result<video_processor::VideoFileContents> check_recording(const std::string& path);

}  // namespace camera_capture
