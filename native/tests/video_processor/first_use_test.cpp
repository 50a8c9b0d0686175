// The first command of a process creates the processor and the queue. These
// tests live apart so that no other test has touched either before them.

#include <gtest/gtest.h>

#include "support.hpp"

namespace video_processor {
namespace {

using namespace testing;

// Must run first in its process: every read sees a processor just created, so the status equals a
// default StreamStatus, whose loop_count is 10 and target_fps 30.
TEST(FirstUseTest, ReadsBeforeAnyLoadGiveTheValuesAtCreation) {
  Reply status = call("get_video_stream_status");
  ASSERT_TRUE(status.ok);
  EXPECT_EQ(status.json, core::to_json_text(StreamStatus{}));
  EXPECT_EQ(parse_json(status.json)["loop_count"].integer(), 10);
  EXPECT_EQ(parse_json(status.json)["target_fps"].number(), 30.0);

  Reply metrics = call("get_performance_metrics");
  ASSERT_TRUE(metrics.ok);
  EXPECT_EQ(metrics.json, R"({"frames_processed":0,"frames_dropped":0,"average_encode_time":0.0,)"
                          R"("average_decode_time":0.0,"current_quality":80,"buffer_size":0,"memory_usage":0})");

  // With no clip loaded, these commands succeed with null rather than an error.
  for (const char* command : {"get_video_info", "get_video_frame_batch", "pause_video_stream", "stop_video_stream"}) {
    Reply reply = call(command);
    EXPECT_TRUE(reply.ok) << command;
    EXPECT_EQ(reply.json, "null") << command;
  }
  // Start is the one command that fails without a clip, and its error text is a plain JSON string.
  Reply start = call("start_video_stream");
  EXPECT_FALSE(start.ok);
  EXPECT_EQ(start.json, R"("No video file loaded")");
  // Stop and pause while idle write the status fields only; the failed start nothing.
  EXPECT_EQ(call("get_video_stream_status").json, core::to_json_text(StreamStatus{}));
  // The failed start spawned no stream task.
  EXPECT_EQ(running_stream_tasks(), 0u);
}

// Negative, fractional and 4294967296 (2^32, one past what a 32-bit unsigned count holds) loop
// counts are refused, as are a missing or non-boolean autoStart, each naming the rejected key.
TEST(FirstUseTest, LoopSettingsArgumentsAreCheckedBeforeAnythingChanges) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"loopCount":-1,"autoStart":true})", "loopCount"},
      {R"({"loopCount":2.5,"autoStart":true})", "loopCount"},
      {R"({"loopCount":4294967296,"autoStart":true})", "loopCount"},
      {R"({"loopCount":3})", "autoStart"},
      {R"({"loopCount":3,"autoStart":"yes"})", "autoStart"},
  };
  for (const auto& [arguments, key] : cases) {
    Reply reply = call("set_video_loop_settings", arguments);
    EXPECT_FALSE(reply.ok) << arguments;
    EXPECT_NE(reply.json.find("invalid args `" + key + "` for command `set_video_loop_settings`"), std::string::npos)
        << reply.json;
  }
  // A loop_count still at 10 shows no rejected call wrote anything before failing.
  EXPECT_EQ(get_video_stream_status().loop_count, 10u);
  // Zero is a valid loop count, and a valid call takes effect at once.
  Reply ok = call("set_video_loop_settings", R"({"loopCount":0,"autoStart":false})");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(get_video_stream_status().loop_count, 0u);
}

}  // namespace
}  // namespace video_processor
