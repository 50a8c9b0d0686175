// Upload-and-load with the real FFmpeg probe: a clip made at test time with
// ffmpeg's synthetic source goes through both commands.

#include <filesystem>
#include <regex>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "core/subprocess.hpp"
#include "media/made.hpp"
#include "upload_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using upload_test::call;
using upload_test::Reply;

// One clip is made for the whole suite, with ffmpeg's testsrc at 25 fps, mpeg4 and yuv420p, and
// its bytes are kept in `clip` for every test.
class UploadAndLoadProbeTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Held by a raw pointer so the clip's directory outlives each test's own ScopedTmpdir; it is
    // deleted in TearDownTestSuite.
    clip_dir = new upload_test::ScopedTmpdir;
    std::string path = clip_dir->path() + "/clip.mp4";
    // A failure here leaves `clip` empty, which the test then refuses with its own assertion.
    ASSERT_TRUE(test_support::made(test_support::make_clip(
        path, {.source = "testsrc", .rate = "25", .options = {"-c:v", "mpeg4", "-pix_fmt", "yuv420p"}})));
    clip = upload_test::file_bytes(path);
  }
  static void TearDownTestSuite() {
    delete clip_dir;
    clip_dir = nullptr;
  }

  static inline upload_test::ScopedTmpdir* clip_dir = nullptr;
  static inline std::vector<std::uint8_t> clip;
  // Each test's uploads land in a directory of their own, apart from the clip's.
  upload_test::ScopedTmpdir tmpdir;
};

struct Probe {
  std::string filename;
  double duration, fps;
  std::uint64_t width, height;
  std::string format;
};

Probe probe_of(const std::string& json) {
  auto info = upload_test::parse_json(json);
  return Probe{info["filename"].string(),        info["duration"].number(),         info["fps"].number(),
               info["width"].unsigned_integer(), info["height"].unsigned_integer(), info["format"].string()};
}

TEST_F(UploadAndLoadProbeTest, SameClipThroughBothCommandsGivesTheSameProbeButDifferentNames) {
  ASSERT_FALSE(clip.empty());
  ::testing::internal::CaptureStdout();
  // Only this call's standard output is captured; the second command's lines are not checked.
  Reply streamed = call("stream_upload_and_load_video",
                        R"({"filename":"My Clip.MP4","fileData":)" + upload_test::json_bytes(clip) + "}");
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(streamed.ok) << streamed.json;
  Reply based =
      call("upload_and_load_video", R"({"filename":"My Clip.MP4","fileData":")" + core::base64_encode(clip) + R"("})");
  ASSERT_TRUE(based.ok) << based.json;

  Probe a = probe_of(streamed.json), b = probe_of(based.json);
  EXPECT_EQ(a.filename, "My Clip.MP4");
  // The Base64 command reports the temp file's name, ".tmp" and six letters or digits, while the
  // streaming command keeps the name it was given.
  EXPECT_TRUE(std::regex_match(b.filename, std::regex(R"(\.tmp[A-Za-z0-9]{6})"))) << b.filename;
  // The probe must find what the clip was made with: 320 by 240, 25 fps, about one second.
  EXPECT_EQ(a.width, 320u);
  EXPECT_EQ(a.height, 240u);
  EXPECT_FALSE(a.format.empty());
  EXPECT_NEAR(a.fps, 25.0, 0.01);
  EXPECT_NEAR(a.duration, 1.0, 0.1);
  // Apart from the name, both commands must report the very same probe.
  EXPECT_EQ(std::tie(a.width, a.height, a.format), std::tie(b.width, b.height, b.format));
  EXPECT_DOUBLE_EQ(a.fps, b.fps);
  EXPECT_DOUBLE_EQ(a.duration, b.duration);

  // The command's own lines, with the saving operation's lines between them.
  std::vector<std::string> own;
  // These four prefixes pick the command's own lines out of everything the saving operation prints
  // between them.
  std::regex own_line("^(stream_upload_and_load_video called|Video format is supported|File uploaded successfully"
                      "|Video loaded successfully).*");
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (std::regex_match(line, own_line)) own.push_back(line);
  ASSERT_EQ(own.size(), 4u) << out;
  EXPECT_EQ(own[0],
            fmt::format("stream_upload_and_load_video called with filename: My Clip.MP4, data_size: {}", clip.size()));
  // The third line proves the file was saved into this test's TMPDIR under a ".tmp" name.
  EXPECT_THAT(own[2], HasSubstr("File uploaded successfully to: " + tmpdir.path() + "/.tmp"));
  EXPECT_THAT(own[3], HasSubstr("Video loaded successfully: VideoInfo {"));
  EXPECT_THAT(own[3], HasSubstr("My Clip.MP4"));
}

}  // namespace
