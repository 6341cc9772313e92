// Following zstd frames: the zeros after the last complete frame are held back, every other byte
// passes, whole or fed a byte at a time.
#include "src/frames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string passed;
bool collect(char const *bytes, size_t size) {
  passed.append(bytes, size);
  return true;
}

std::string feed_whole(std::string const &input) {
  passed.clear();
  frame_scan scan;
  EXPECT_TRUE(frame_scan_feed(&scan, input.data(), input.size(), collect));
  return passed;
}

std::string feed_bytewise(std::string const &input) {
  passed.clear();
  frame_scan scan;
  for (char c : input) EXPECT_TRUE(frame_scan_feed(&scan, &c, 1, collect));
  return passed;
}

std::string const magic("\x28\xb5\x2f\xfd", 4);
std::string zeros(size_t n) { return std::string(n, '\0'); }

// A frame of a window descriptor and one last raw block "abc".
std::string const plain = magic + std::string("\x00\x50\x19\x00\x00", 5) + "abc";
// A checksummed frame of a single segment with a one-byte dictionary id and
// content size: a two-byte RLE block of zero, then a last raw block of two
// zeros; the checksum is zero too. Zeros inside a frame are its own.
std::string const checked = magic + std::string("\x25\x07\x05", 3) +
                            std::string("\x12\x00\x00", 3) + zeros(1) +
                            std::string("\x11\x00\x00", 3) + zeros(2) + zeros(4);
// A skippable frame of five bytes.
std::string const skippable = std::string("\x5a\x2a\x4d\x18\x05\x00\x00\x00", 8) + "hello";

void expect_both(std::string const &input, std::string const &expected) {
  EXPECT_EQ(feed_whole(input), expected);
  EXPECT_EQ(feed_bytewise(input), expected);
}

TEST(FrameScan, ZerosAfterTheLastFrameAreDropped) {
  expect_both(plain + zeros(10000), plain);
  expect_both(checked + zeros(3), checked);
  expect_both(plain + skippable + checked + zeros(600), plain + skippable + checked);
  expect_both(skippable + zeros(1), skippable);
}

TEST(FrameScan, FramesWithoutFillPassWhole) {
  expect_both(plain, plain);
  expect_both(checked + plain, checked + plain);
}

TEST(FrameScan, ZerosFollowedByOtherBytesAllPass) {
  expect_both(plain + zeros(700) + "x" + zeros(5), plain + zeros(700) + "x" + zeros(5));
  expect_both(plain + zeros(2) + plain + zeros(4), plain + zeros(2) + plain + zeros(4));
}

TEST(FrameScan, ZerosBeforeAnyCompleteFramePass) {
  expect_both(zeros(512), zeros(512));
  // A frame cut short in a block of 4096 bytes: the zeros after it are inside the block.
  std::string cut = magic + std::string("\x00\x50\x01\x80\x00", 5) + "abc" + zeros(20);
  expect_both(cut, cut);
}

TEST(FrameScan, InputThatIsNoFrameSequencePassesWhole) {
  std::string other = "\x1f\x8b" + zeros(30);
  expect_both(other, other);
  // A reserved descriptor bit, a reserved block type.
  std::string reserved_bit = magic + std::string("\x08\x50\x19\x00\x00", 5) + "abc" + zeros(4);
  expect_both(reserved_bit, reserved_bit);
  std::string reserved_block = magic + std::string("\x00\x50\x07\x00\x00", 5) + zeros(4);
  expect_both(reserved_block, reserved_block);
}

bool refuse(char const *, size_t) { return false; }

TEST(FrameScan, AFailingSinkIsReported) {
  frame_scan scan;
  EXPECT_FALSE(frame_scan_feed(&scan, plain.data(), plain.size(), refuse));
  frame_scan held;
  std::string input = plain + zeros(3);
  ASSERT_TRUE(frame_scan_feed(&held, input.data(), input.size(), collect));
  EXPECT_FALSE(frame_scan_feed(&held, "x", 1, refuse));
}

}  // namespace

TEST(FrameScan, TheLongestFrameHeaderIsPassedWhole) {
  // A window byte, a four-byte dictionary id and an eight-byte content size:
  // thirteen header bytes after the descriptor, then one last raw block.
  std::string const longest =
      magic + std::string("\xc3", 1) + std::string(13, '\x11') + std::string("\x19\x00\x00", 3) + "abc";
  expect_both(longest + zeros(100), longest);
  expect_both(longest + plain + zeros(7), longest + plain);
}
