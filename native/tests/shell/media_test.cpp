// Media in the real program: a loop that is running when the window closes,
// a recorded WebM clip playing in the page, and the debug log's export.

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app_harness.hpp"

namespace shell_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A synthetic clip made with ffmpeg's own test source.
fs::path make_clip(const TempHome& home, const std::string& name, const std::string& seconds,
                   const std::vector<std::string>& codec_options) {
  fs::path path = home.root() / name;
  EXPECT_TRUE(test_support::made(
      test_support::make_clip(path, {.source = "testsrc", .duration = seconds, .options = codec_options})));
  return path;
}

TEST(MediaWindow, ClosingTheWindowDuringALoopExitsCleanlyAndLeavesNoDecoder) {
  REQUIRE_DISPLAY();
  TempHome home;
  // Long enough that the decoder is still at work when the window closes.
  fs::path clip = make_clip(home, "loop.mp4", "30", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  ASSERT_TRUE(fs::exists(clip));
  RunningApp app(home, {test_program(), "/test/loop.html#" + clip.string()});
  ASSERT_TRUE(app.wait_for_trace("call greet {\"name\":\"playing\"}")) << app.trace();
  std::vector<pid_t> decoders;
  wait_until([&] {
    for (const auto& child : children_of(app.pid()))
      if (child.name == "ffmpeg" && child.state != 'Z') decoders.push_back(child.pid);
    return !decoders.empty();
  });
  ASSERT_FALSE(decoders.empty()) << "no decoder while the loop plays";

  auto window = app.wait_for_window();
  ASSERT_TRUE(window);
  ASSERT_TRUE(request_close(*window));
  auto status = app.wait_for_exit();
  ASSERT_TRUE(status) << "still running after the close";
  EXPECT_EQ(status->describe(), "exit status: 0");
  // Checked at once: an orphan that ends later by itself is the fault.
  for (pid_t decoder : decoders) {
    char state = process_state(decoder);
    EXPECT_TRUE(state == 0 || state == 'Z') << "decoder " << decoder << " outlived the app in state " << state;
  }
}

TEST(MediaWindow, ARecordedWebmClipPlaysFromABlobInThePage) {
  REQUIRE_DISPLAY();
  TempHome home;
  fs::path clip = make_clip(home, "clip.webm", "2", {"-c:v", "libvpx-vp9", "-b:v", "500k"});
  ASSERT_TRUE(fs::exists(clip));
  Launch launch(test_program(), "/test/webm.html#" + clip.string());
  // Read back by the command that reads back only the run's own recordings.
  launch.environment = {"QUORVELLE_TEST_RECORDING=" + clip.string()};
  RunningApp app(home, launch);
  EXPECT_TRUE(app.wait_for_trace("call greet {\"name\":\"advanced:320x240\"}")) << app.trace();
}

TEST(MediaWindow, TheLogExportLandsInTheDownloadFolderUnderTheDaysName) {
  REQUIRE_DISPLAY();
  TempHome home;
  RunningApp app(home, {test_program(), "/test/export.html"});
  ASSERT_TRUE(app.wait_for_trace("export-clicked")) << app.trace();
  std::string expected = "[10:00:00] LOG: first line\n[10:00:01] ERROR: second line";
  EXPECT_TRUE(wait_until([&] { return saved_log_export(home) == expected; })) << saved_log_export(home) << "\n"
                                                                              << app.trace();
}

}  // namespace
}  // namespace shell_test
