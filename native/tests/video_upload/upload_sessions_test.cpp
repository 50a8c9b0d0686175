// The upload operations over UPLOAD_SESSIONS: validation, the chunk protocol,
// completion, cleanup and the whole-file upload, with their progress lines.

#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "upload_test_support.hpp"
#include "video_upload/testing.hpp"
#include "video_upload/video_upload.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using upload_test::file_bytes;
using upload_test::pattern_bytes;
using video_upload::ChunkUploadRequest;

// Runs `body` while googletest captures standard output and returns all it printed. The
// expectations inside `body` still report as usual. Captures cannot nest, so each test wraps only
// the calls whose log lines it compares.
template <class F>
std::string stdout_of(F&& body) {
  ::testing::internal::CaptureStdout();
  body();
  return ::testing::internal::GetCapturedStdout();
}

// Fills the request fields in the order id, index, data and final flag. The data vector is moved
// in, so callers can pass `pattern_bytes(...)` results straight through.
ChunkUploadRequest chunk(const std::string& id, std::uint64_t index, std::vector<std::uint8_t> data,
                         bool final_chunk = false) {
  return ChunkUploadRequest{id, index, std::move(data), final_chunk};
}

// Each test gets a fresh temporary directory from the `tmpdir` member. The tests check that temp
// files land directly in it and that refused calls leave it empty.
class UploadSessionsTest : public ::testing::Test {
protected:
  // A failed start is recorded as a non-fatal failure and yields an empty id. The test then goes
  // on, and its later calls fail on an unknown session instead of aborting on `value()`.
  std::string start(std::uint64_t size, std::uint64_t chunk_size) {
    auto started = video_upload::start_stream_upload("clip.mp4", size, chunk_size);
    EXPECT_TRUE(started.ok()) << started.error().message();
    return started.ok() ? started->upload_id : std::string();
  }

  upload_test::ScopedTmpdir tmpdir;
};

// Case is ignored, only the last dotted extension of the last path component counts, and a single
// trailing slash is tolerated. `.mp4` is refused while `..mp4` is accepted, and a name ending in a
// stray `\xFF` byte is refused.
TEST(VideoFormatTest, AcceptsTheVideoExtensionsInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"clip.MP4", true},       {"Clip.WebM", true},
      {"a.b.mkv", true},        {"x.mov", true},
      {"x.avi", true},          {"x.flv", true},
      {"x.wmv", true},          {"x.m4v", true},
      {"dir.d/clip.mp4", true}, {"clip.mp4/", true},
      {"..mp4", true},          {"clip.m\xE2\x84\xAAv", true},  // the Kelvin sign lower-cases to k
      {"clip", false},          {"clip.", false},
      {".mp4", false},          {"clip.mpeg", false},
      {"clip.mp4.txt", false},  {"clip.mp4/..", false},
      {"clip.mp4/x", false},    {"", false},
      {"clip.mp\xFF", false},   {"mp4", false},
  };
  for (const auto& [name, supported] : cases)
    EXPECT_EQ(video_upload::is_supported_video_format(name), supported) << name;
}

// The upper bound is 10,485,760 bytes, and one byte more is refused. The next test accepts that
// exact bound. Every refusal must happen before any temp file is created.
TEST_F(UploadSessionsTest, StartRefusesAnEmptyFileAndChunkSizesOutsideOneByteToTenMegabytes) {
  const std::tuple<std::uint64_t, std::uint64_t, const char*> refused[] = {
      {0, 1024, "Cannot upload empty file"},
      {10, 0, "Invalid chunk size: 0. Must be between 1 and 10MB"},
      {10, 10'485'761, "Invalid chunk size: 10485761. Must be between 1 and 10MB"},
  };
  for (const auto& [size, chunk_size, text] : refused) {
    auto started = video_upload::start_stream_upload("clip.mp4", size, chunk_size);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().message(), text);
  }
  EXPECT_TRUE(tmpdir.entries().empty());
}

// This is ceiling division. For example, 10 over 3 gives 3+3+3+1, so 4 chunks, and 25,000,000 over
// 1,048,576 is about 23.84, which rounds up to 24. Each session is cleaned up so that files do not
// pile up across cases.
TEST_F(UploadSessionsTest, ExpectedChunksIsTheSizeOverTheChunkSizeRoundedUp) {
  const std::tuple<std::uint64_t, std::uint64_t, std::uint64_t> cases[] = {
      {10, 3, 4}, {10, 10, 1}, {25'000'000, 1'048'576, 24}, {10, 1, 10}, {1, 10'485'760, 1},
  };
  for (const auto& [size, chunk_size, expected] : cases) {
    auto started = video_upload::start_stream_upload("clip.mp4", size, chunk_size);
    ASSERT_TRUE(started.ok()) << started.error().message();
    EXPECT_EQ(started->expected_chunks, expected) << size << " / " << chunk_size;
    EXPECT_EQ(started->chunk_size, chunk_size);
    ASSERT_TRUE(video_upload::cleanup_video_upload(started->upload_id).ok());
  }
  // With a chunk size of 1, adding `chunk_size - 1` before dividing would wrap at `UINT64_MAX`.
  // The count must still come out as `UINT64_MAX`.
  EXPECT_EQ(video_upload::expected_chunk_count(UINT64_MAX, 1), UINT64_MAX);
}

TEST_F(UploadSessionsTest, StartOpensAnEmptyOwnerOnlyFileAndLogsTheSession) {
  video_upload::StreamUploadResponse response;
  // `value()` is called inside the captured lambda so that all four start lines fall inside the
  // capture.
  std::string out = stdout_of([&] { response = video_upload::start_stream_upload("clip.mp4", 10, 3).value(); });
  // The id must be a lower-case version-4 UUID: the version nibble is 4 and the variant nibble is
  // one of 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(response.upload_id,
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(fs::path(response.temp_file_path).parent_path(), tmpdir.path());
  struct stat info {};
  ASSERT_EQ(::stat(response.temp_file_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
  // The permission bits are masked to 0777 and must be exactly owner read and write.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The expected count of 4 in the log comes from 10 bytes in 3-byte chunks, as traced above.
  EXPECT_EQ(out, "Starting stream upload: clip.mp4 (10 bytes, 3 byte chunks)\n"
                 "Creating upload session: 10 bytes, 3 byte chunks\n"
                 "Upload session created: temp file at \"" +
                     response.temp_file_path +
                     "\", expecting 4 chunks\n"
                     "Upload session started: ID=" +
                     response.upload_id + ", temp_file=" + response.temp_file_path + ", expected_chunks=4\n");
}

// Completion comes from the running total reaching the declared size (5 + 5 = 10), with the final
// flag left false.
TEST_F(UploadSessionsTest, TwoChunksCompleteBySizeWithoutTheFinalFlag) {
  std::string id = start(10, 5);
  auto first = video_upload::upload_chunk_stream(chunk(id, 0, pattern_bytes(5, 1))).value();
  EXPECT_FALSE(first.is_complete);
  EXPECT_EQ(first.file_path, std::nullopt);
  // Before completion the reply carries no path, only the running total.
  EXPECT_EQ(first.total_bytes_written, 5u);

  video_upload::ChunkUploadResponse second;
  // Only the second chunk's lines are captured. Its log names it "Chunk 2" while the request index
  // is 1.
  std::string out =
      stdout_of([&] { second = video_upload::upload_chunk_stream(chunk(id, 1, pattern_bytes(5, 2))).value(); });
  EXPECT_TRUE(second.is_complete);
  ASSERT_TRUE(second.file_path);
  EXPECT_EQ(second.bytes_written, 5u);
  EXPECT_EQ(second.total_bytes_written, 10u);
  EXPECT_EQ(out, "Uploading chunk: ID=" + id +
                     ", index=1, size=5 bytes, final=false\n"
                     "Chunk 2 written: 5 bytes (total: 10/10)\n"
                     "Upload complete: 10 bytes written\n"
                     "Upload finalized: 2 chunks, 10 bytes\n"
                     "Upload " +
                     id +
                     " completed successfully\n"
                     "Upload " +
                     id + " complete. File saved to: " + *second.file_path + "\n");
  // The saved file must be the two chunks' bytes joined in the order they were sent.
  auto expected = pattern_bytes(5, 1);
  auto tail = pattern_bytes(5, 2);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(file_bytes(*second.file_path), expected);
}

// The final flag ends the upload after 4 of 10 bytes, and the chunk reply reports complete with a
// path. The progress query compares bytes with the declared size, so it still reports incomplete
// with no path.
TEST_F(UploadSessionsTest, FinalFlagCompletesTheChunkButTheProgressQueryGoesBySize) {
  std::string id = start(10, 5);
  auto reply = video_upload::upload_chunk_stream(chunk(id, 0, pattern_bytes(4), true)).value();
  EXPECT_TRUE(reply.is_complete);
  ASSERT_TRUE(reply.file_path);
  EXPECT_EQ(file_bytes(*reply.file_path), pattern_bytes(4));

  auto progress = video_upload::get_upload_progress(id).value();
  EXPECT_EQ(progress.upload_id, id);
  // After one chunk the progress shows `chunk_index` 1 and `bytes_written` 0, with the 4 bytes
  // counted only in the total.
  EXPECT_EQ(progress.chunk_index, 1u);
  EXPECT_EQ(progress.bytes_written, 0u);
  EXPECT_EQ(progress.total_bytes_written, 4u);
  EXPECT_FALSE(progress.is_complete);
  EXPECT_EQ(progress.file_path, std::nullopt);
}

// A 20,100-byte upload in 20,000-byte chunks expects 2 chunks. The indexes 5 and then 0 are only
// echoed back, and the bytes are appended in arrival order.
TEST_F(UploadSessionsTest, ChunksAreStoredInArrivalOrderWhateverTheirIndex) {
  std::string id = start(20'100, 20'000);
  auto first = video_upload::upload_chunk_stream(chunk(id, 5, pattern_bytes(20'000, 1))).value();
  EXPECT_EQ(first.chunk_index, 5u);
  auto last = video_upload::upload_chunk_stream(chunk(id, 0, pattern_bytes(100, 2), true)).value();
  EXPECT_EQ(last.chunk_index, 0u);
  ASSERT_TRUE(last.file_path);
  auto expected = pattern_bytes(20'000, 1);
  auto tail = pattern_bytes(100, 2);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(file_bytes(*last.file_path), expected);
}

// Bytes past the declared size are still appended: 4 + 3 = 7. The session stays complete, and each
// such chunk finalizes it again.
TEST_F(UploadSessionsTest, CompleteSessionKeepsAcceptingChunksAndFinalizesEachTime) {
  std::string id = start(4, 4);
  auto done = video_upload::upload_chunk_stream(chunk(id, 0, pattern_bytes(4, 1))).value();
  ASSERT_TRUE(done.is_complete);
  auto beyond = video_upload::upload_chunk_stream(chunk(id, 1, pattern_bytes(3, 2))).value();
  EXPECT_TRUE(beyond.is_complete);
  EXPECT_EQ(beyond.total_bytes_written, 7u);
  EXPECT_EQ(file_bytes(*beyond.file_path).size(), 7u);
  EXPECT_TRUE(video_upload::get_upload_progress(id)->is_complete);
}

// The empty-data check runs before the session lookup, so an unknown id with empty data gets the
// empty-data text. The chunk path and the progress path use different not-found texts.
TEST_F(UploadSessionsTest, UnknownAndEmptyChunksAreRefusedWithTheirOwnTexts) {
  const std::string unknown = "00000000-0000-4000-8000-000000000000";
  auto empty = video_upload::upload_chunk_stream(chunk(unknown, 0, {}));
  EXPECT_EQ(empty.error().message(), "Chunk data is empty for upload " + unknown);
  auto missing = video_upload::upload_chunk_stream(chunk(unknown, 0, {1}));
  EXPECT_EQ(missing.error().message(),
            "Upload session not found: " + unknown + ". Session may have expired or been cleaned up.");
  EXPECT_EQ(video_upload::get_upload_progress(unknown).error().message(), "Upload session not found: " + unknown);
  // Cleaning up an unknown id succeeds and prints nothing.
  std::string out = stdout_of([&] { EXPECT_TRUE(video_upload::cleanup_video_upload(unknown).ok()); });
  EXPECT_EQ(out, "");
}

// Cleanup deletes the temp file and drops the id. A later chunk for that id then fails as not
// found.
TEST_F(UploadSessionsTest, CleanupRemovesTheFileAndForgetsTheSession) {
  auto started = video_upload::start_stream_upload("clip.mp4", 10, 5).value();
  ASSERT_TRUE(video_upload::upload_chunk_stream(chunk(started.upload_id, 0, {1, 2})).ok());
  std::string out = stdout_of([&] { EXPECT_TRUE(video_upload::cleanup_video_upload(started.upload_id).ok()); });
  EXPECT_EQ(out, "Cleaned up upload session: " + started.upload_id + "\n");
  EXPECT_FALSE(fs::exists(started.temp_file_path));
  auto after = video_upload::upload_chunk_stream(chunk(started.upload_id, 1, {3}));
  ASSERT_FALSE(after.ok());
  EXPECT_THAT(after.error().message(), HasSubstr("Upload session not found"));
}

TEST_F(UploadSessionsTest, WholeFileIsSavedAndRegisteredAsACompleteSession) {
  // The whole-file refusal names the file, unlike the refusal from `start_stream_upload`.
  auto empty = video_upload::upload_complete_file_stream("clip.mp4", {});
  EXPECT_EQ(empty.error().message(), "Cannot upload empty file: clip.mp4");

  std::string path;
  const std::vector<std::uint8_t> one_byte{0x41};
  std::string out = stdout_of([&] { path = video_upload::upload_complete_file_stream("clip.mp4", one_byte).value(); });
  EXPECT_EQ(file_bytes(path), one_byte);
  // The saved file's name starts with ".tmp", and it is the only entry left in the directory.
  EXPECT_TRUE(fs::path(path).filename().string().starts_with(".tmp"));
  // The writer's throw-away file has no name left in the directory.
  EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{fs::path(path).filename()});

  // The registered session's id appears only in the log, so it is pulled from "(session: ...)" as
  // 36 hex-and-dash characters.
  std::smatch logged;
  ASSERT_TRUE(std::regex_search(out, logged, std::regex(R"(\(session: ([0-9a-f-]{36})\))"))) << out;
  EXPECT_THAT(out, HasSubstr("Uploading complete file: clip.mp4 (1 bytes)\n"
                             "Windows upload - filename: clip.mp4, data length: 1\n"));
  EXPECT_THAT(out, HasSubstr("Complete file upload successful: clip.mp4 -> " + path + " (session: "));
  // The whole-file session is registered as already complete. It shows one chunk, a
  // `bytes_written` of 0, and the saved path as its file.
  auto session = video_upload::get_upload_progress(logged[1]).value();
  EXPECT_EQ(session.chunk_index, 1u);
  EXPECT_EQ(session.bytes_written, 0u);
  EXPECT_TRUE(session.is_complete);
  EXPECT_EQ(session.file_path, path);

  // A chunk sent to that session goes to its writer's own file, never into the saved one.
  ASSERT_TRUE(video_upload::upload_chunk_stream(chunk(logged[1], 1, {1, 2, 3}, true)).ok());
  // The saved file must still hold only the original single byte after that chunk is appended.
  EXPECT_EQ(file_bytes(path), one_byte);
}

// With `TMPDIR` pointing at a directory that does not exist, both kinds of start fail with the
// system error text. Neither leaves any entry behind.
TEST_F(UploadSessionsTest, MissingTemporaryDirectoryFailsWithoutLeavingAnything) {
  ::setenv("TMPDIR", (tmpdir.path() + "/missing").c_str(), 1);
  auto started = video_upload::start_stream_upload("clip.mp4", 10, 5);
  EXPECT_EQ(started.error().message(),
            "Failed to create upload session for clip.mp4: Failed to create temporary file: No such file or "
            "directory. Check temp directory permissions.");
  auto whole = video_upload::upload_complete_file_stream("clip.mp4", std::vector<std::uint8_t>{1});
  EXPECT_EQ(whole.error().message(),
            "Failed to create temporary file for clip.mp4: No such file or directory. Check temp directory "
            "permissions.");
  EXPECT_TRUE(tmpdir.entries().empty());
}

}  // namespace
