#pragma once
// Camera capture and recording: one ffmpeg child at a time on a Video4Linux2
// camera, always writing an MJPEG preview stream and, when recording, a
// VP9/WebM file in the temporary directory. Every preview frame goes to the
// virtual camera and becomes the newest frame the page fetches.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app_handle.hpp"
#include "core/error.hpp"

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

// The commands.
core::Result<void> start_camera_preview(core::AppHandle app, std::optional<std::string> device_id);
// Fails with "Already recording" while a recording runs.
core::Result<void> start_camera_recording(core::AppHandle app, std::optional<std::string> device_id);

void stop_camera_preview();
// The newest frame; once the present session has failed, "Camera stopped: "
// and the reason instead, until the next start or stop.
core::Result<std::string> get_camera_preview_frame();

// Sends "q" and closes the child's input, waits `recording_finish_wait` (and
// up to `recording_finish_grace` more for a child still writing) so the file
// gets its closing data, ends the session and returns the file's path once a
// picture in it decodes, however the session ended; why it ended early, if it
// did, is then the capture's failure until the next start or stop. Fails with
// "Recording failed: " and the reason when the file holds no picture.
core::Result<std::string> stop_camera_recording();

// What stop_capture_session found running.
struct StoppedCapture {
  bool camera = false;                        // a session with a live child
  std::optional<std::string> recording_path;  // the recording it closed, kept as it is
};

// Ends whatever session runs, closing a recording as a stop does (its file
// is kept whatever its state), for a page that did not start it.
StoppedCapture stop_capture_session();

// The whole file as standard Base64, read on a worker of its own.
core::Result<std::string> get_recorded_video_base64(std::string path);

}  // namespace camera_capture
