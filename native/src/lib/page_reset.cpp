#include "lib/page_reset.hpp"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "camera_capture/camera_capture.hpp"
#include "core/console.hpp"
#include "video_processor/video_processor.hpp"
#include "virtual_camera/virtual_camera.hpp"

namespace lib {
namespace {

// A run told to stop may still hand on the frame it holds; once in the fresh
// virtual camera, that frame would be repeated until the next clip plays.
constexpr auto streaming_end_wait = std::chrono::seconds(3);

void wait_for_streaming_to_end() {
  auto deadline = std::chrono::steady_clock::now() + streaming_end_wait;
  while (video_processor::running_stream_tasks() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

std::vector<std::string> stop_page_work() {
  std::vector<std::string> stopped;
  camera_capture::StoppedCapture capture = camera_capture::stop_capture_session();
  if (capture.camera) stopped.emplace_back("camera");
  if (capture.recording_path) {
    stopped.emplace_back("recording");
    core::print_err(fmt::format("The new page stopped the recording; it is kept at {}", *capture.recording_path));
  }
  if (video_processor::get_video_stream_status().is_playing) {
    video_processor::stop_video_stream();
    stopped.emplace_back("loop");
    wait_for_streaming_to_end();
  }
  if (stopped.empty()) return stopped;
  core::print_err(fmt::format("A new page was loaded: stopped {}", fmt::join(stopped, ", ")));
  // The writer repeats its last picture until a new one comes: a fresh one
  // has none, so the meeting sees nothing of the stopped camera or loop.
  if (auto restarted = virtual_camera::restart_virtual_camera(); !restarted)
    core::print_err(fmt::format("The virtual camera could not start again: {}", restarted.error().message()));
  return stopped;
}

}  // namespace lib
