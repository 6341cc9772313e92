// Following the frames of a zstd stream as it goes by, so that the zero fill
// of a record-padded archive can be kept from the decompressor.
#include "src/frames.h"

#include <cstring>

namespace {

constexpr uint32_t FRAME_MAGIC = 0xFD2FB528;
// Skippable frames carry any of sixteen magic numbers, which differ in the low four bits.
constexpr uint32_t SKIPPABLE_MAGIC = 0x184D2A50;
constexpr uint32_t SKIPPABLE_MASK = 0xFFFFFFF0;

constexpr unsigned char DESCRIPTOR_SINGLE_SEGMENT = 0x20;
constexpr unsigned char DESCRIPTOR_RESERVED = 0x08;
constexpr unsigned char DESCRIPTOR_CHECKSUM = 0x04;

constexpr int BLOCK_RLE = 1;
constexpr int BLOCK_RESERVED = 3;

uint32_t little_endian(unsigned char const *p, size_t size) {
  uint32_t value = 0;
  for (size_t i = size; i-- > 0;) value = value << 8 | p[i];
  return value;
}

void expect(frame_scan *scan, enum frame_part part, size_t need) {
  scan->part = part;
  scan->have = 0;
  scan->need = need;
}

void pass_over(frame_scan *scan, uint64_t size, enum frame_part after) {
  scan->part = FP_DATA;
  scan->skip = size;
  scan->after = after;
}

// The end of a frame: the next byte opens another frame, or is fill.
void frame_end(frame_scan *scan) {
  scan->frame_ended = true;
  expect(scan, FP_MAGIC, 4);
}

// The part after a body of bytes passed over, once it is wholly passed.
void leave_data(frame_scan *scan) {
  if (scan->after == FP_MAGIC)
    frame_end(scan);
  else
    expect(scan, scan->after, 3);
}

void read_magic(frame_scan *scan) {
  uint32_t magic = little_endian(scan->field, 4);
  if (magic == FRAME_MAGIC)
    expect(scan, FP_DESCRIPTOR, 1);
  else if ((magic & SKIPPABLE_MASK) == SKIPPABLE_MAGIC)
    expect(scan, FP_SKIP_SIZE, 4);
  else
    scan->part = FP_UNKNOWN;
}

// The descriptor tells the length of the rest of the frame header: window
// descriptor, dictionary id and content size, each present or not.
void read_descriptor(frame_scan *scan) {
  static size_t const dictionary_size[4] = {0, 1, 2, 4};
  static size_t const content_size[4] = {0, 2, 4, 8};
  unsigned char descriptor = scan->field[0];
  if (descriptor & DESCRIPTOR_RESERVED) {
    scan->part = FP_UNKNOWN;
    return;
  }
  bool single = descriptor & DESCRIPTOR_SINGLE_SEGMENT;
  int content_flag = descriptor >> 6;
  // A single-segment frame always states its content size, in one byte at least.
  size_t content = content_flag == 0 && single ? 1 : content_size[content_flag];
  size_t rest = (single ? 0 : 1) + dictionary_size[descriptor & 3] + content;
  scan->checksum = descriptor & DESCRIPTOR_CHECKSUM;
  if (rest == 0)
    expect(scan, FP_BLOCK, 3);
  else
    expect(scan, FP_HEADER, rest);
}

void read_block_header(frame_scan *scan) {
  uint32_t header = little_endian(scan->field, 3);
  bool last = header & 1;
  int type = header >> 1 & 3;
  uint32_t size = header >> 3;
  if (type == BLOCK_RESERVED) {
    scan->part = FP_UNKNOWN;
    return;
  }
  // After the last block comes the frame's end, or first its four-byte
  // checksum: one more body, marked by FP_DATA.
  enum frame_part after = FP_BLOCK;
  if (last) after = scan->checksum ? FP_DATA : FP_MAGIC;
  pass_over(scan, type == BLOCK_RLE ? 1 : size, after);
}

void read_field(frame_scan *scan) {
  switch (scan->part) {
    case FP_MAGIC:
      read_magic(scan);
      break;
    case FP_DESCRIPTOR:
      read_descriptor(scan);
      break;
    case FP_HEADER:
      expect(scan, FP_BLOCK, 3);
      break;
    case FP_SKIP_SIZE:
      pass_over(scan, little_endian(scan->field, 4), FP_MAGIC);
      break;
    case FP_BLOCK:
      read_block_header(scan);
      break;
    default:
      break;
  }
}

// Passes the bytes of a body; a body that ends leads to the next part.
size_t take_data(frame_scan *scan, size_t size) {
  size_t taken = scan->skip < size ? scan->skip : size;
  scan->skip -= taken;
  if (scan->skip == 0) {
    if (scan->after == FP_DATA)
      pass_over(scan, 4, FP_MAGIC);
    else
      leave_data(scan);
  }
  return taken;
}

// Passes the bytes of a header part; the part is read once it is whole.
size_t take_field(frame_scan *scan, char const *bytes, size_t size) {
  size_t taken = scan->need - scan->have < size ? scan->need - scan->have : size;
  memcpy(scan->field + scan->have, bytes, taken);
  scan->have += taken;
  if (scan->have == scan->need) read_field(scan);
  return taken;
}

bool pass_held_zeros(frame_scan *scan, frame_sink sink) {
  static char const zeros[512] = {};
  while (scan->held_zeros > 0) {
    size_t piece = scan->held_zeros < sizeof zeros ? scan->held_zeros : sizeof zeros;
    if (!sink(zeros, piece)) return false;
    scan->held_zeros -= piece;
  }
  return true;
}

// At the start of a frame after a complete one, zeros are fill or garbage;
// they wait. What follows them is for the decompressor to judge.
bool at_fill(frame_scan const *scan) {
  return scan->part == FP_MAGIC && scan->have == 0 && scan->frame_ended;
}

}  // namespace

bool frame_scan_feed(frame_scan *scan, char const *bytes, size_t size, frame_sink sink) {
  size_t start = 0;  // first byte not yet passed
  size_t i = 0;
  while (i < size) {
    if (scan->part == FP_UNKNOWN) {
      i = size;
    } else if (at_fill(scan) && bytes[i] == 0) {
      if (i > start && !sink(bytes + start, i - start)) return false;
      while (i < size && bytes[i] == 0) i++, scan->held_zeros++;
      start = i;
    } else if (at_fill(scan) && scan->held_zeros > 0) {
      if (!pass_held_zeros(scan, sink)) return false;
      scan->part = FP_UNKNOWN;
    } else if (scan->part == FP_DATA) {
      i += take_data(scan, size - i);
    } else {
      i += take_field(scan, bytes + i, size - i);
    }
  }
  return i <= start || sink(bytes + start, i - start);
}
