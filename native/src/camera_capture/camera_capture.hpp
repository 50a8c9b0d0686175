#pragma once
// Camera capture and recording: one ffmpeg child at a time on a Video4Linux2
// camera, always writing an MJPEG preview stream and, when recording, a
// VP9/WebM file in the temporary directory. Every preview frame goes to the
// virtual camera and becomes the newest frame the page fetches.

#include <optional>
#include <string>

#include "core/app_handle.hpp"
#include "core/error.hpp"

namespace camera_capture {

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

// The recordings this run has handed to the page, the only files it may read
// back: the exact path, and the file that was there when it was handed over.
// The commands that hand one over call it; a program that hands the page a
// recording of its own does too.
void remember_recording(const std::string& path);

// The whole file as standard Base64, read on a worker of its own.
core::Result<std::string> get_recorded_video_base64(std::string path);

}  // namespace camera_capture
