/*
 * Checks that the JPEG frame cutter takes bytes in arbitrary read sizes and hands back each
 * complete frame from its start marker to its end marker. cut repeats the reader task's loop:
 * append one read, then take and consume frames until none is left. Each case also checks how many
 * bytes stay pending after the last read.
 */
#include "camera_capture/jpeg_frame_cutter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

struct Case {
  std::string name;
  std::vector<Bytes> reads;
  std::vector<Bytes> frames;
  // Bytes still held by the cutter once every read has been fed.
  std::size_t left_pending;
};

// Feeds the reads one by one, taking every complete frame after each, as the
// reader task does.
std::vector<Bytes> cut(camera_capture::JpegFrameCutter& cutter, const std::vector<Bytes>& reads) {
  std::vector<Bytes> frames;
  for (const auto& read : reads) {
    cutter.append(read);
    // Takes every frame complete so far before the next read, consuming each one so the next call
    // can find the frame after it.
    while (auto frame = cutter.next_frame()) {
      frames.emplace_back(frame->begin(), frame->end());
      cutter.consume_frame();
    }
  }
  return frames;
}

TEST(JpegFrameCutterTest, CutsFramesAtTheirMarkers) {
  const Bytes a = bytes({0xFF, 0xD8, 0x01, 0x02, 0xFF, 0xD9});
  const Bytes b = bytes({0xFF, 0xD8, 0xFF, 0x00, 0xFF, 0xD9});
  // Pending counts include leading garbage: 55 FF D8 01 FF keeps all 5 bytes, and 07 FF D8 after a
  // finished frame keeps 3.
  const std::vector<Case> cases = {
      {"one frame", {a}, {a}, 0},
      {"two frames in one read, in order", {[&] { Bytes ab = a; ab.insert(ab.end(), b.begin(), b.end()); return ab; }()},
       {a, b}, 0},
      {"a frame split over reads, markers split too",
       {bytes({0xFF}), bytes({0xD8, 0x01}), bytes({0x02, 0xFF}), bytes({0xD9})}, {a}, 0},
      {"garbage before the frame goes with it", {bytes({0x00, 0xD9, 0xFF, 0x12}), a}, {a}, 0},
      {"a start without an end keeps every byte", {bytes({0x55, 0xFF, 0xD8, 0x01}), bytes({0xFF})}, {}, 5},
      {"an end before any start is not a frame", {bytes({0xFF, 0xD9, 0x00})}, {}, 3},
      {"the smallest frame", {bytes({0xFF, 0xD8, 0xFF, 0xD9})}, {bytes({0xFF, 0xD8, 0xFF, 0xD9})}, 0},
      {"FF D8 D9 holds no end marker", {bytes({0xFF, 0xD8, 0xD9, 0x00})}, {}, 4},
      {"bytes after a frame wait for the next one",
       {bytes({0xFF, 0xD8, 0xFF, 0xD9, 0x07, 0xFF, 0xD8})}, {bytes({0xFF, 0xD8, 0xFF, 0xD9})}, 3},
  };
  for (const auto& c : cases) {
    // A fresh cutter for each case, so no pending bytes carry over between cases.
    camera_capture::JpegFrameCutter cutter;
    EXPECT_EQ(cut(cutter, c.reads), c.frames) << c.name;
    EXPECT_EQ(cutter.pending_size(), c.left_pending) << c.name;
  }
}

TEST(JpegFrameCutterTest, LargeFrameArrivingInSmallReadsIsAssembledWhole) {
  Bytes frame = bytes({0xFF, 0xD8});
  // A 0xFF falls at every multiple of 251. The next byte is (i + 1) % 200, which is at most 199,
  // below 0xD8 (216) and 0xD9 (217). So no start or end marker appears inside the frame.
  for (int i = 0; i < 100000; ++i) frame.push_back(static_cast<std::uint8_t>(i % 251 == 0 ? 0xFF : i % 200));
  frame.push_back(0xFF);
  frame.push_back(0xD9);
  std::vector<Bytes> reads;
  // The 100004 bytes arrive in 8192-byte reads, which makes 13 reads with a final one of 1700
  // bytes.
  for (std::size_t at = 0; at < frame.size(); at += 8192) {
    reads.emplace_back(frame.begin() + static_cast<std::ptrdiff_t>(at),
                       frame.begin() + static_cast<std::ptrdiff_t>(std::min(frame.size(), at + 8192)));
  }
  camera_capture::JpegFrameCutter cutter;
  // Exactly one frame, equal to the whole input, shows that no inner 0xFF was taken for an end.
  EXPECT_EQ(cut(cutter, reads), std::vector<Bytes>{frame});
}

}  // namespace
