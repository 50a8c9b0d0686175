#include "camera_capture/capture_session.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "camera_capture/recording_file.hpp"
#include "core/base64.hpp"
#include "core/console.hpp"
#include "core/subprocess.hpp"
#include "core/temp_file.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "virtual_camera/virtual_camera.hpp"

namespace camera_capture {
namespace {

constexpr const char* nul_in_text = "nul byte found in provided data";

void send_to_virtual_camera(std::span<const std::uint8_t> frame) {
  // A camera that is not running refuses every frame; the preview goes on.
  (void)virtual_camera::queue_frame_for_virtual_camera(std::vector<std::uint8_t>(frame.begin(), frame.end()));
}

void offer_preview_frame(std::span<const std::uint8_t> frame, const std::function<bool()>& cancelled) {
  std::string text = core::base64_encode(frame);
  // A command holding the state (a restart's pause, the wait after "q")
  // must not be waited for: the frame has reached the virtual camera already.
  auto state = CAPTURE_STATE().try_lock();
  if (!state || cancelled()) return;
  (*state)->latest_frame = std::move(text);
}

}  // namespace

core::Guarded<CaptureState>& CAPTURE_STATE() {
  // Never destroyed: reader tasks may still reach it while the process exits.
  static auto* slot = new core::Guarded<CaptureState>;
  return *slot;
}

std::vector<std::string> build_input_args(const std::optional<std::string>& device_id) {
  return {"-f", "v4l2", "-framerate", "30", "-video_size", "640x480", "-i", device_id.value_or("/dev/video0")};
}

std::vector<std::string> build_capture_args(const std::optional<std::string>& device_id,
                                            const std::optional<std::string>& recording_path) {
  std::vector<std::string> args = build_input_args(device_id);
  if (recording_path) {
    args.insert(args.end(), {"-c:v",         "libvpx-vp9", "-pix_fmt", "yuv420p",     "-color_primaries",
                             "bt709",        "-color_trc", "bt709",    "-colorspace", "bt709",
                             "-color_range", "tv",         "-b:v",     "2M",          "-deadline",
                             "realtime",     "-cpu-used",  "4",        "-y",          *recording_path});
  }
  args.insert(args.end(), {"-c:v", "mjpeg", "-q:v", "5", "-f", "image2pipe", "-"});
  return args;
}

std::string make_recording_path() {
  // The same directory as the received files: a recording is read back and
  // sent through the upload path beside them.
  auto path = std::filesystem::path(core::temp_directory()) / fmt::format("recording_{}.webm", core::uuid_v4());
  return core::utf8_lossy(path.native());
}

core::Result<void> start_ffmpeg_process(core::AppHandle app, const std::optional<std::string>& device_id,
                                        bool with_recording) {
  (void)app;  // accepted from the shell, dropped once the start is over
  auto held = CAPTURE_STATE().lock();
  CaptureState& state = *held;

  if (auto previous = std::exchange(state.reader_task, std::nullopt)) {
    previous->cancel();
    std::this_thread::sleep_for(restart_pause);
  }

  state.stopped_early.reset();
  if (with_recording) {
    state.recording_path = make_recording_path();
    state.is_recording = true;
  } else {
    state.recording_path.reset();
    state.is_recording = false;
  }
  std::vector<std::string> args = build_capture_args(device_id, state.recording_path);
  core::print_out(fmt::format("Spawning ffmpeg ({}) with args: {}", ffmpeg_program, core::debug_list(args)));

  // A session that never started records nothing: without this, the state
  // would read as recording a file that is never written.
  bool created_file = false;
  auto forget_recording = [&state, &created_file] {
    // The empty file made for a child that never ran holds nothing to keep.
    if (created_file) ::unlink(state.recording_path->c_str());
    state.recording_path.reset();
    state.is_recording = false;
  };

  // An argument is passed as a C string: a NUL inside the device text would
  // silently cut it and open another device.
  bool has_nul =
      std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.find('\0') != std::string::npos; });
  if (state.recording_path && !has_nul) {
    if (auto created = create_recording_file(*state.recording_path); !created) {
      forget_recording();
      return created;
    }
    created_file = true;
  }
  auto child = has_nul ? core::Result<core::Subprocess>(core::Error(nul_in_text))
                       : core::Subprocess::spawn(ffmpeg_program, args,
                                                 core::SpawnOptions{.stdin_mode = core::Stdio::pipe,
                                                                    .stdout_mode = core::Stdio::pipe,
                                                                    .stderr_mode = core::Stdio::pipe});
  if (!child) {
    forget_recording();
    return core::Error(fmt::format("Failed to spawn ffmpeg at {}: {}", ffmpeg_program, child.error().message()));
  }
  core::UniqueFd input = child->take_stdin();
  core::UniqueFd output = child->take_stdout();
  if (!input || !output) {
    forget_recording();
    return core::Error(input ? "Failed to open stdout" : "Failed to open stdin");
  }

  auto task =
      ReaderTask::start(std::move(output), std::move(*child), FrameSink{&send_to_virtual_camera, &offer_preview_frame},
                        PictureLimits{first_picture_deadline, picture_gap_limit});
  if (!task) {
    forget_recording();
    return std::move(task).error();
  }
  // Replacing the earlier child's input closes it.
  state.ffmpeg_stdin = std::move(input);
  state.reader_task = std::move(*task);
  return core::ok();
}

}  // namespace camera_capture
