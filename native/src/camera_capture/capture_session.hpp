#pragma once
// The capture session: the one ffmpeg child's command line and timing, the
// process-wide capture state and the start of a session.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "camera_capture/camera_capture.hpp"
#include "camera_capture/reader_task.hpp"
#include "core/app_handle.hpp"
#include "core/error.hpp"
#include "core/fd.hpp"
#include "core/guarded.hpp"

namespace camera_capture {

using namespace std::chrono_literals;

// The program every capture child runs, found through the search path.
inline constexpr const char* ffmpeg_program = "ffmpeg";
// Lets the replaced child release the camera before a new one opens it.
inline constexpr auto restart_pause = 800ms;
// Time the child gets after "q" to finish the recording's closing data.
inline constexpr auto recording_finish_wait = 1500ms;
// How much longer a child still finishing the file then gets before it is
// killed: on a busy machine the muxer may not have written a cluster yet, and
// a kill would leave a file without a picture.
inline constexpr auto recording_finish_grace = 5000ms;
// A camera that has given no picture by then is taken for failed.
inline constexpr auto first_picture_deadline = std::chrono::milliseconds(10s);
// A camera that has sent no new picture for this long has stopped (a frozen
// driver, a stalled child): at 30 a second that is 150 missed pictures.
inline constexpr auto picture_gap_limit = std::chrono::milliseconds(5s);
// How long a stop waits for a cancelled reader to have reaped its child, so
// the recording is checked as the child left it.
inline constexpr auto reader_end_wait = 5000ms;

// "-f v4l2 -framerate 30 -video_size 640x480 -i DEVICE", with "/dev/video0"
// when no device is given. Any given text is used unchanged, an empty one too.
std::vector<std::string> build_input_args(const std::optional<std::string>& device_id);

// The whole capture command line: input run, recording run when
// `recording_path` is given, preview run.
std::vector<std::string> build_capture_args(const std::optional<std::string>& device_id,
                                            const std::optional<std::string>& recording_path);

// A fresh "recording_{uuid}.webm" path in the temporary directory.
std::string make_recording_path();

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

}  // namespace camera_capture
