// The two upload-and-load commands up to the loader: the format check, the
// saving and how each failure is wrapped. Tests that need the FFmpeg probe
// itself are in upload_and_load_probe_test.cpp.

#include <filesystem>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "upload_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using upload_test::call;
using upload_test::Reply;

// Each test gets its own TMPDIR, so its entries show exactly which files the commands left.
class UploadAndLoadTest : public ::testing::Test {
protected:
  upload_test::ScopedTmpdir tmpdir;
};

// A wrong extension and a name with no extension at all are both refused by the two commands
// before any data is saved.
TEST_F(UploadAndLoadTest, UnsupportedNamesAreRefusedBeforeAnythingIsWritten) {
  for (const char* name : {"notes.txt", "clip"}) {
    ::testing::internal::CaptureStdout();
    Reply streamed = call("stream_upload_and_load_video", fmt::format(R"({{"filename":"{}","fileData":[1,2]}})", name));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(streamed.json, "\"Unsupported video format\"");
    // Exactly two lines are printed: the call line with the data size of 2, then the refusal with
    // the name.
    EXPECT_EQ(out, fmt::format("stream_upload_and_load_video called with filename: {}, data_size: 2\n"
                               "Unsupported video format: {}\n",
                               name, name));
    Reply based = call("upload_and_load_video", fmt::format(R"({{"filename":"{}","fileData":"AQI="}})", name));
    EXPECT_EQ(based.json, "\"Unsupported video format\"");
  }
  // Four refusals, and not one file was created.
  EXPECT_TRUE(tmpdir.entries().empty());
}

// An uppercase extension passes the format check; the empty data then fails in the saving step,
// and each command wraps that failure with its own prefix.
TEST_F(UploadAndLoadTest, SavingFailuresAreWrappedAndLeaveNoFile) {
  ::testing::internal::CaptureStdout();
  Reply empty = call("stream_upload_and_load_video", R"({"filename":"CLIP.MP4","fileData":[]})");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(empty.json, "\"Streaming upload failed: Cannot upload empty file: CLIP.MP4\"");
  EXPECT_THAT(out, HasSubstr("Video format is supported, proceeding with upload...\n"));
  EXPECT_THAT(out, HasSubstr("Streaming upload failed: Cannot upload empty file: CLIP.MP4\n"));

  EXPECT_EQ(call("upload_and_load_video", R"({"filename":"clip.mp4","fileData":""})").json,
            "\"Upload failed: Cannot upload empty file: clip.mp4\"");
  // A Base64 decode failure is wrapped the same way, and nothing is saved.
  EXPECT_THAT(call("upload_and_load_video", R"({"filename":"clip.mp4","fileData":"not base64"})").json,
              StartsWith("\"Upload failed: Failed to decode file data: "));
  EXPECT_TRUE(tmpdir.entries().empty());
}

// The four bytes pass both the format check and the saving step; only the loader fails, with its
// own prefix.
TEST_F(UploadAndLoadTest, BytesThatAreNoVideoAreSavedAndTheLoadFailureIsWrapped) {
  Reply streamed = call("stream_upload_and_load_video", R"({"filename":"clip.mp4","fileData":[1,2,3,4]})");
  EXPECT_FALSE(streamed.ok);
  EXPECT_THAT(streamed.json, StartsWith("\"Video loading failed: "));
  Reply based = call("upload_and_load_video", R"({"filename":"clip.mp4","fileData":"AQIDBA=="})");
  EXPECT_FALSE(based.ok);
  EXPECT_THAT(based.json, StartsWith("\"Video loading failed: "));
  // Both saved files stay registered and on disk.
  EXPECT_EQ(tmpdir.entries().size(), 2u);
}

}  // namespace
