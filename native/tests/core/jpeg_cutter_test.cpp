/*
 * Checks core::JpegCutter, which splits a byte stream into JPEG images at the FF D8 start and FF
 * D9 end markers, wherever the reads happen to break. append adds bytes and next_image returns the
 * earliest complete image. drop_image removes that image together with any stray bytes before it,
 * and buffered reports what is still held.
 */
#include "core/jpeg_cutter.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Feeds the reads one by one and takes every complete image after each, as
// both readers do.
std::vector<std::string> cut(core::JpegCutter& cutter, const std::vector<std::string>& reads) {
  std::vector<std::string> images;
  for (const auto& read : reads) {
    cutter.append(as_bytes(read));
    while (auto image = cutter.next_image()) {
      images.push_back(as_text(*image));
      cutter.drop_image();
    }
  }
  return images;
}

struct CutCase {
  const char* name;
  std::vector<std::string> reads;
  std::vector<std::string> images;
  std::size_t left_over;
};

// Makes gtest print a failing case by its name rather than by its raw bytes.
void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class JpegCutterTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(JpegCutterTest, CutsImagesAtTheirMarkers) {
  const CutCase& c = GetParam();
  core::JpegCutter cutter;
  EXPECT_EQ(cut(cutter, c.reads), c.images);
  EXPECT_EQ(cutter.buffered(), c.left_over);
}

const std::string A = "\xFF\xD8"
                      "a"
                      "\xFF\xD9";
// B holds FF 00 between its markers, a pair that must not be taken for a marker. The s suffix
// makes the whole joined literal a std::string, so the zero byte does not cut it short.
const std::string B = "\xFF\xD8"
                      "\xFF\x00"
                      "b"
                      "\xFF\xD9"s;
const std::string smallest = "\xFF\xD8\xFF\xD9";

// In the garbage case, the first FF D8 opens the image and the FF D8 after it is plain content.
// The stray bytes before it end up in no image and are not left over. Bytes before any start are
// kept, as the count of 4 in an_end_marker_before_any_start_stays shows. FF D8 D9 holds no end
// because D9 must follow FF directly. An unfinished image keeps the garbage before it: 2 + 2 + 3 +
// 1 = 8.
INSTANTIATE_TEST_SUITE_P(
    Streams, JpegCutterTest,
    ::testing::Values(CutCase{"one_image", {A}, {A}, 0}, CutCase{"smallest_image", {smallest}, {smallest}, 0},
                      CutCase{"two_images_in_one_read_in_order", {A + B}, {A, B}, 0},
                      CutCase{"garbage_goes_with_the_image_after_it",
                              {"xx\xFFyy\xD9\xFF\xD8"
                               "\xFF" +
                               A + B},
                              {"\xFF\xD8\xFF" + A, B},
                              0},
                      CutCase{"garbage_in_its_own_read_goes_with_the_next_image", {"\x00\xD9\xFF\x12"s, A}, {A}, 0},
                      CutCase{"image_split_inside_its_start_marker",
                              {"\xFF", "\xD8"
                                       "a\xFF\xD9"},
                              {A},
                              0},
                      CutCase{"image_split_inside_its_end_marker",
                              {"\xFF\xD8"
                               "a\xFF",
                               "\xD9" + B},
                              {A, B},
                              0},
                      CutCase{"image_in_single_bytes", {"\xFF", "\xD8", "a", "\xFF", "\xD9"}, {A}, 0},
                      CutCase{"an_end_marker_before_any_start_stays",
                              {"\xFF\xD9"
                               "zz"},
                              {},
                              4},
                      CutCase{"FF_D8_D9_holds_no_end_marker", {"\xFF\xD8\xD9\x00"s}, {}, 4},
                      CutCase{"a_start_without_an_end_keeps_every_byte",
                              {"gg\xFF\xD8"
                               "abc",
                               "\xFF"},
                              {},
                              8},
                      CutCase{"bytes_after_an_image_wait_for_the_next",
                              {A + "\x07\xFF\xD8"
                                   "b"},
                              {A},
                              4},
                      CutCase{"nothing_at_all", {"", ""}, {}, 0}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(JpegCutterTest, LargeImageArrivingInManyReadsAfterEarlierImages) {
  // Enough earlier images that the buffer is compacted while the big image is
  // open; its inner FF bytes are followed by anything but D9.
  std::string big = "\xFF\xD8";
  // An FF comes every 251 bytes, and the byte after it, (i + 1) % 200, is always below 200. So it
  // is never D9 (217), and no false end appears inside the big image.
  for (int i = 0; i < 100'000; ++i) big.push_back(static_cast<char>(i % 251 == 0 ? 0xFF : i % 200));
  big += "\xFF\xD9";
  std::string stream;
  for (int i = 0; i < 50; ++i) stream += A;
  stream += big + B;
  // Three read sizes move the split points, so the markers and inner FF bytes fall on read
  // boundaries at different places.
  for (std::size_t read_size : {std::size_t{4096}, std::size_t{8192}, std::size_t{32768}}) {
    std::vector<std::string> reads;
    for (std::size_t at = 0; at < stream.size(); at += read_size) reads.push_back(stream.substr(at, read_size));
    core::JpegCutter cutter;
    auto images = cut(cutter, reads);
    ASSERT_EQ(images.size(), 52u) << read_size;
    EXPECT_EQ(images[49], A) << read_size;
    EXPECT_EQ(images[50], big) << read_size;
    EXPECT_EQ(images[51], B) << read_size;
    EXPECT_EQ(cutter.buffered(), 0u) << read_size;
  }
}

TEST(JpegCutterTest, FoundImageStaysUntilDroppedWhateverComesInBetween) {
  core::JpegCutter cutter;
  // Dropping before next_image has found anything does nothing, even once a complete image is
  // buffered, so all 2 + A.size() bytes stay.
  cutter.drop_image();  // nothing found yet: nothing to drop
  cutter.append(as_bytes("zz" + A));
  cutter.drop_image();
  EXPECT_EQ(cutter.buffered(), 2 + A.size());

  auto first = cutter.next_image();
  ASSERT_TRUE(first);
  EXPECT_EQ(as_text(*first), A);
  // More bytes, enough to move the buffer, before the image is dropped.
  cutter.append(as_bytes(std::string(1 << 16, 'x') + B));
  auto again = cutter.next_image();
  ASSERT_TRUE(again);
  EXPECT_EQ(as_text(*again), A);
  cutter.drop_image();
  // A second drop with no new next_image call in between leaves B in place.
  cutter.drop_image();  // only the image found is dropped, once
  auto second = cutter.next_image();
  ASSERT_TRUE(second);
  EXPECT_EQ(as_text(*second), B);
  cutter.drop_image();
  EXPECT_EQ(cutter.buffered(), 0u);
  EXPECT_FALSE(cutter.next_image());
}

}  // namespace
