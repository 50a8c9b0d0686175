// The upload commands through the dispatcher: argument records in both
// forms, reply records, the order of the checks and the Base64 family.

#include <filesystem>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "upload_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using upload_test::call;
using upload_test::file_bytes;
using upload_test::json_bytes;
using upload_test::pattern_bytes;
using upload_test::Reply;

using upload_test::parse_json;

// Error replies are JSON strings; the text is not escaped here, so expected texts carry their own
// escapes, as the `\\\"` in the cases below do.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The helpers build each command's argument JSON with fmt, where doubled braces stand for literal
// ones.
class UploadCommandsTest : public ::testing::Test {
protected:
  std::string start_stream(std::uint64_t size, std::uint64_t chunk_size) {
    Reply reply = call("start_stream_upload",
                       fmt::format(R"({{"filename":"clip.mp4","fileSize":{},"chunkSize":{}}})", size, chunk_size));
    EXPECT_TRUE(reply.ok) << reply.json;
    return std::string(parse_json(reply.json)["upload_id"].string());
  }
  Reply send_chunk(const std::string& id, std::uint64_t index, const std::vector<std::uint8_t>& data,
                   bool final_chunk) {
    // The chunk fields are wrapped in a single "request" key; fmt writes the flag as true or
    // false.
    return call(
        "upload_chunk_stream",
        fmt::format(R"({{"request":{{"upload_id":"{}","chunk_index":{},"chunk_data":{},"is_final_chunk":{}}}}})", id,
                    index, json_bytes(data), final_chunk));
  }
  // Legacy chunks go inside an "uploadRequest" key, with the file name fixed and the data as
  // Base64 text.
  Reply legacy_chunk(const std::string& id, std::uint64_t index, std::uint64_t total, const std::string& base64) {
    return call("upload_video_chunk",
                fmt::format(R"({{"uploadRequest":{{"filename":"clip.mp4","file_data":"{}","chunk_index":{},)"
                            R"("total_chunks":{},"upload_id":"{}"}}}})",
                            base64, index, total, id));
  }
  std::string start_legacy(std::uint64_t total_chunks) {
    Reply reply =
        call("start_video_upload", fmt::format(R"({{"filename":"clip.mp4","totalChunks":{}}})", total_chunks));
    EXPECT_TRUE(reply.ok) << reply.json;
    // The legacy start replies with the bare id as a JSON string.
    return std::string(parse_json(reply.json).string());
  }

  upload_test::ScopedTmpdir tmpdir;
};

// Accepted forms are an array of the four fields in order (id, index, data, final flag) and an
// object whose keys may come in any order, with unknown keys ignored.
TEST_F(UploadCommandsTest, ChunkRequestIsReadFromAnObjectOrAnArrayOfFour) {
  std::string id = start_stream(1000, 100);
  const std::string prefix = "invalid args `request` for command `upload_chunk_stream`: ";
  struct Case {
    std::string request;
    std::string error;  // empty: accepted
  };
  // Refused here: arrays of the wrong length, camelCase keys, a missing or duplicated key, Base64
  // text where a byte list belongs, out-of-range or fractional numbers, a null flag, and a request
  // that is no record at all.
  const Case cases[] = {
      {fmt::format(R"(["{}",0,[1,2],false])", id), ""},
      {fmt::format(R"({{"is_final_chunk":false,"extra":[{{}}],"chunk_data":[3],"chunk_index":1,"upload_id":"{}"}})",
                   id),
       ""},
      {fmt::format(R"(["{}",0,[1,2]])", id), "invalid length 3, expected struct ChunkUploadRequest with 4 elements"},
      {fmt::format(R"(["{}",0,[1,2],false,1])", id), "invalid length 5, expected fewer elements in array"},
      {fmt::format(R"({{"uploadId":"{}","chunkIndex":0,"chunkData":[1],"isFinalChunk":false}})", id),
       "missing field `upload_id`"},
      {fmt::format(R"({{"upload_id":"{}","chunk_index":0,"chunk_data":[1]}})", id), "missing field `is_final_chunk`"},
      {fmt::format(R"({{"upload_id":"{}","chunk_index":0,"chunk_index":1,"chunk_data":[1],"is_final_chunk":false}})",
                   id),
       "duplicate field `chunk_index`"},
      {fmt::format(R"({{"upload_id":"{}","chunk_index":0,"chunk_data":"AQI=","is_final_chunk":false}})", id),
       "invalid type: string \\\"AQI=\\\", expected a sequence"},
      {fmt::format(R"(["{}",0,[1,256],false])", id), "invalid value: integer `256`, expected u8"},
      {fmt::format(R"(["{}",-1,[1],false])", id), "invalid value: integer `-1`, expected u64"},
      {fmt::format(R"(["{}",1.5,[1],false])", id), "invalid type: floating point `1.5`, expected u64"},
      {fmt::format(R"(["{}",0,[1],null])", id), "invalid type: null, expected a boolean"},
      {"null", "invalid type: null, expected struct ChunkUploadRequest"},
      {"\"x\"", "invalid type: string \\\"x\\\", expected struct ChunkUploadRequest"},
  };
  // All cases go to the same session in table order; the two accepted ones write 2 and then 1
  // bytes at indexes 0 and 1, which makes the total of 3 checked at the end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    Reply reply = call("upload_chunk_stream", R"({"request":)" + c.request + "}");
    if (c.error.empty()) {
      EXPECT_TRUE(reply.ok) << reply.json;
    } else {
      EXPECT_FALSE(reply.ok);
      // A refused request replies with the argument prefix and the reader's text, nothing more.
      EXPECT_EQ(reply.json, quoted(prefix + c.error));
    }
  }
  // Only the two accepted chunks reached the session.
  EXPECT_EQ(parse_json(call("get_upload_progress", R"({"uploadId":")" + id + R"("})").json)["total_bytes_written"]
                .unsigned_integer(),
            3u);
}

// Every argument value here would be refused for itself (size 0, chunk size 0, empty data, zero
// chunks), yet each reply is the format text, so the format check runs first; ".mpg" and a missing
// extension are unsupported.
TEST_F(UploadCommandsTest, FormatCheckComesBeforeEveryOtherCheck) {
  const std::pair<const char*, std::string> calls[] = {
      {"start_stream_upload", R"({"filename":"clip.txt","fileSize":0,"chunkSize":0})"},
      {"upload_complete_file_stream", R"({"filename":"movie.mpg","fileData":[]})"},
      {"start_video_upload", R"({"filename":"clip.txt","totalChunks":0})"},
      {"upload_complete_video_file", R"({"filename":"clip","fileData":""})"},
  };
  for (const auto& [command, arguments] : calls) {
    Reply reply = call(command, arguments);
    EXPECT_FALSE(reply.ok) << command;
    EXPECT_EQ(reply.json, "\"Unsupported video format\"") << command;
  }
  // Bad arguments come first of all, in table order.
  Reply bad = call("start_stream_upload", R"({"filename":"clip.txt","fileSize":-1})");
  // Reading the arguments comes before the format check: a negative size fails while being read,
  // even with an unsupported name.
  EXPECT_EQ(bad.json, quoted("invalid args `fileSize` for command `start_stream_upload`: invalid value: integer "
                             "`-1`, expected u64"));
  Reply missing = call("start_stream_upload", R"({"filename":"clip.mp4","fileSize":5})");
  // Keys are read in the command's table order, so a missing chunkSize is only reported once
  // fileSize has been read.
  EXPECT_EQ(missing.json, quoted("invalid args `chunkSize` for command `start_stream_upload`: command "
                                 "start_stream_upload missing required key chunkSize"));
  // None of these calls created a file.
  EXPECT_TRUE(tmpdir.entries().empty());
}

// The reply keys come in a fixed order; 25 000 000 / 1 048 576 is about 23.84, rounded up to 24
// expected chunks.
TEST_F(UploadCommandsTest, StreamSessionRepliesWithEveryKeyInOrder) {
  Reply started = call("start_stream_upload", R"({"filename":"big.mkv","fileSize":25000000,"chunkSize":1048576})");
  ASSERT_TRUE(started.ok) << started.json;
  auto response = parse_json(started.json);
  std::string id(response["upload_id"].string());
  std::string path(response["temp_file_path"].string());
  EXPECT_EQ(started.json, fmt::format(R"({{"upload_id":"{}","temp_file_path":"{}","chunk_size":1048576,)"
                                      R"("expected_chunks":24}})",
                                      id, path));
  // Starting already creates the temp file, empty.
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
}

// 3 000 000 bytes in 1 MiB chunks are 1 048 576, 1 048 576 and the last 902 848 bytes.
TEST_F(UploadCommandsTest, ChunkedUploadOfThreeMegabytesReportsProgressAndCompletion) {
  std::string id = start_stream(3'000'000, 1'048'576);
  const std::string progress_query = R"({"uploadId":")" + id + R"("})";
  auto file = pattern_bytes(3'000'000);
  std::string path;
  for (std::uint64_t n = 0; n < 3; ++n) {
    // The end is clamped to the file size, which makes the third chunk the shorter one.
    std::size_t begin = n * 1'048'576, end = std::min<std::size_t>(begin + 1'048'576, file.size());
    Reply reply = send_chunk(id, n, {file.begin() + begin, file.begin() + end}, n == 2);
    ASSERT_TRUE(reply.ok) << reply.json;
    auto response = parse_json(reply.json);
    EXPECT_EQ(response["bytes_written"].unsigned_integer(), end - begin);
    EXPECT_EQ(response["is_complete"].boolean(), n == 2);
    if (n < 2) {
      EXPECT_TRUE(response["file_path"].is_null());
    } else {
      path = std::string(response["file_path"].string());
    }
    if (n == 1) {
      // After two chunks the progress names index 2 as next and 2 097 152 bytes in total;
      // bytes_written in a progress reply is 0.
      EXPECT_EQ(call("get_upload_progress", progress_query).json,
                fmt::format(R"({{"upload_id":"{}","chunk_index":2,"bytes_written":0,"total_bytes_written":2097152,)"
                            R"("is_complete":false,"file_path":null}})",
                            id));
    }
  }
  EXPECT_EQ(call("get_upload_progress", progress_query).json,
            fmt::format(R"({{"upload_id":"{}","chunk_index":3,"bytes_written":0,"total_bytes_written":3000000,)"
                        R"("is_complete":true,"file_path":"{}"}})",
                        id, path));
  EXPECT_EQ(file_bytes(path), file);

  // Cleanup replies null and removes the finished file; cleaning up an id no longer known also
  // succeeds with null.
  EXPECT_EQ(call("cleanup_video_upload", progress_query).json, "null");
  EXPECT_FALSE(fs::exists(path));
  Reply unknown = call("cleanup_video_upload", progress_query);
  EXPECT_TRUE(unknown.ok);
  EXPECT_EQ(unknown.json, "null");
}

TEST_F(UploadCommandsTest, WholeFileCommandSavesTheBytes) {
  Reply saved = call("upload_complete_file_stream", R"({"filename":"movie.avi","fileData":[1,2,3]})");
  ASSERT_TRUE(saved.ok) << saved.json;
  std::string path(parse_json(saved.json).string());
  // The whole-file command writes straight into TMPDIR.
  EXPECT_EQ(fs::path(path).parent_path(), tmpdir.path());
  EXPECT_EQ(file_bytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
  // Empty data is refused with the bare text, without any wrapping prefix.
  EXPECT_EQ(call("upload_complete_file_stream", R"({"filename":"movie.avi","fileData":[]})").json,
            quoted("Cannot upload empty file: movie.avi"));
}

// The legacy start takes a size of 52 428 800 bytes (50 MiB) and divides it by totalChunks: with 5
// that is 10 485 760-byte chunks.
TEST_F(UploadCommandsTest, LegacyStartDividesFiftyMegabytesByTheChunkCount) {
  ::testing::internal::CaptureStdout();
  std::string id = start_legacy(5);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("Starting stream upload: clip.mp4 (52428800 bytes, 10485760 byte chunks)"));
  // Ids are 36 characters long.
  EXPECT_EQ(id.size(), 36u);
  // 52 428 800 chunks give chunks of a single byte, still within the allowed range.
  EXPECT_TRUE(start_legacy(52'428'800).size() == 36u);

  // 4 chunks give 13 107 200 bytes, above 10 MiB; 52 428 801 chunks divide down to 0; a total of 0
  // gets its own text instead of a division.
  const std::pair<std::uint64_t, std::string> refused[] = {
      {4, "Invalid chunk size: 13107200. Must be between 1 and 10MB"},
      {52'428'801, "Invalid chunk size: 0. Must be between 1 and 10MB"},
      {0, "Invalid total chunks: 0. Must be at least 1"},
  };
  const std::size_t files_before = tmpdir.entries().size();
  for (const auto& [total, text] : refused) {
    Reply reply = call("start_video_upload", fmt::format(R"({{"filename":"clip.mp4","totalChunks":{}}})", total));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, quoted(text));
  }
  // Refused starts leave no file behind.
  EXPECT_EQ(tmpdir.entries().size(), files_before);
}

// Legacy chunks complete as soon as the index equals the request's total minus one, here chunk 2
// of 3, whatever size was announced at the start.
TEST_F(UploadCommandsTest, LegacyChunksOfThreeMegabytesCompleteByTheirIndexOnly) {
  std::string id = start_legacy(5);
  auto file = pattern_bytes(3 * 1'048'576);
  for (std::uint64_t n = 0; n < 3; ++n) {
    std::span<const std::uint8_t> part(file.data() + n * 1'048'576, 1'048'576);
    Reply reply = legacy_chunk(id, n, 3, core::base64_encode(part));
    ASSERT_TRUE(reply.ok) << reply.json;
    auto response = parse_json(reply.json);
    EXPECT_EQ(response["chunk_received"].unsigned_integer(), n);
    EXPECT_EQ(response["total_chunks"].unsigned_integer(), 3u);
    EXPECT_EQ(response["is_complete"].boolean(), n == 2);
    if (n == 2) EXPECT_EQ(file_bytes(std::string(response["file_path"].string())), file);
    else EXPECT_TRUE(response["file_path"].is_null());
  }
  // Below the announced 50 MiB the status reads as incomplete.
  EXPECT_EQ(call("get_upload_status", R"({"uploadId":")" + id + R"("})").json,
            fmt::format(R"({{"upload_id":"{}","chunk_received":3,"total_chunks":1,"is_complete":false,)"
                        R"("file_path":null}})",
                        id));
}

// Ten chunks means 5 MiB chunks of an announced 52 428 800 bytes; 1 + 52 428 799 bytes reach
// exactly that size at chunk 1, which completes the session.
TEST_F(UploadCommandsTest, LegacySessionCompletesOnceTheAnnouncedSizeArrives) {
  std::string id = start_legacy(10);
  ASSERT_TRUE(legacy_chunk(id, 0, 10, "QQ==").ok);
  auto rest = pattern_bytes(52'428'799);
  Reply reaching = legacy_chunk(id, 1, 10, core::base64_encode(rest));
  ASSERT_TRUE(reaching.ok) << reaching.json;
  EXPECT_TRUE(parse_json(reaching.json)["is_complete"].boolean());
  // A chunk after completion is still appended, to 52 428 801 bytes, and the session stays
  // complete.
  Reply after = legacy_chunk(id, 2, 10, "Qg==");
  auto response = parse_json(after.json);
  EXPECT_TRUE(response["is_complete"].boolean());
  EXPECT_EQ(fs::file_size(std::string(response["file_path"].string())), 52'428'801u);
  EXPECT_TRUE(parse_json(call("get_upload_status", R"({"uploadId":")" + id + R"("})").json)["is_complete"].boolean());
  EXPECT_EQ(call("cleanup_video_upload", R"({"uploadId":")" + id + R"("})").json, "null");
}

// Empty data has its own text; a newline inside the data (the JSON escape \n) and missing padding
// are both decode failures.
TEST_F(UploadCommandsTest, LegacyChunkDataIsStrictBase64) {
  std::string id = start_legacy(5);
  EXPECT_EQ(legacy_chunk(id, 0, 9, "").json, quoted("Chunk data is empty for upload " + id));
  EXPECT_THAT(legacy_chunk(id, 0, 9, "QQ\\n==").json, StartsWith("\"Failed to decode chunk data: "));
  EXPECT_THAT(legacy_chunk(id, 0, 9, "QQ").json, StartsWith("\"Failed to decode chunk data: "));
  // The same request twice appends twice; an index equal to the total is never final.
  ASSERT_TRUE(legacy_chunk(id, 0, 9, "QQ==").ok);
  Reply again = legacy_chunk(id, 9, 9, "QQ==");
  ASSERT_TRUE(again.ok);
  EXPECT_FALSE(parse_json(again.json)["is_complete"].boolean());
  // Index 8 is the total minus one, so it completes; the refused calls added nothing, leaving
  // exactly three bytes.
  Reply last = legacy_chunk(id, 8, 9, "Qg==");
  EXPECT_EQ(file_bytes(std::string(parse_json(last.json)["file_path"].string())),
            (std::vector<std::uint8_t>{'A', 'A', 'B'}));
}

// A legacy request is an object or an array of five; a missing or null upload_id is refused with
// the plain text, without the argument prefix.
TEST_F(UploadCommandsTest, LegacyRequestIsReadFromAnObjectOrAnArrayOfFive) {
  const std::string prefix = "invalid args `uploadRequest` for command `upload_video_chunk`: ";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"filename":"a.mp4","file_data":"QQ==","chunk_index":0,"total_chunks":1})",
       "Upload ID is required for chunk upload"},
      {R"(["a.mp4","QQ==",0,1,null])", "Upload ID is required for chunk upload"},
      // The id is refused before the Base64 is looked at.
      {R"({"filename":"a.mp4","file_data":"!","chunk_index":0,"total_chunks":1,"upload_id":null})",
       "Upload ID is required for chunk upload"},
      {R"(["a.mp4","QQ==",0,1])", prefix + "invalid length 4, expected struct UploadRequest with 5 elements"},
      {R"(["a.mp4","QQ==",0,1,null,2])", prefix + "invalid length 6, expected fewer elements in array"},
      {R"(7)", prefix + "invalid type: integer `7`, expected struct UploadRequest"},
      {R"({"filename":"a.mp4","chunk_index":0,"total_chunks":1})", prefix + "missing field `file_data`"},
  };
  // The refusals without a prefix show that they come after the record was read.
  for (const auto& [request, text] : cases) {
    Reply reply = call("upload_video_chunk", R"({"uploadRequest":)" + request + "}");
    EXPECT_FALSE(reply.ok) << request;
    EXPECT_EQ(reply.json, quoted(text)) << request;
  }
}

TEST_F(UploadCommandsTest, LegacyWholeFileIsDecodedAndSaved) {
  // The legacy whole-file command decodes the Base64 and saves the result.
  Reply saved = call("upload_complete_video_file", R"({"filename":"movie.mkv","fileData":"QQ=="})");
  ASSERT_TRUE(saved.ok) << saved.json;
  EXPECT_EQ(file_bytes(std::string(parse_json(saved.json).string())), std::vector<std::uint8_t>{'A'});
  EXPECT_EQ(call("upload_complete_video_file", R"({"filename":"movie.mkv","fileData":""})").json,
            quoted("Cannot upload empty file: movie.mkv"));
  // A space inside the Base64 is a decode failure.
  EXPECT_THAT(call("upload_complete_video_file", R"({"filename":"movie.mkv","fileData":"Q Q=="})").json,
              StartsWith("\"Failed to decode file data: "));
}

}  // namespace
