// Following the frames of a zstd stream as it goes by, so that the zero fill
// of a record-padded archive can be kept from the decompressor.
#ifndef SRC_FRAMES_H
#define SRC_FRAMES_H

#include <cstddef>
#include <cstdint>

// Where the scan is in the stream.
enum frame_part {
  FP_MAGIC,       // the four bytes that open a frame
  FP_DESCRIPTOR,  // the frame header's descriptor byte
  FP_HEADER,      // the rest of the frame header
  FP_SKIP_SIZE,   // the size field of a skippable frame
  FP_BLOCK,       // a block header
  FP_DATA,        // bytes passed over uncounted: block, checksum, skippable body
  FP_UNKNOWN      // no frame sequence this scan knows: everything passes
};

struct frame_scan {
  enum frame_part part = FP_MAGIC;
  unsigned char field[16] = {};      // the header bytes gathered so far (13 at most)
  size_t have = 0;                   // bytes in field
  size_t need = 4;                   // bytes the current header part takes
  uint64_t skip = 0;                 // bytes left in FP_DATA
  enum frame_part after = FP_MAGIC;  // where FP_DATA leads
  bool checksum = false;             // the current frame ends in a content checksum
  bool frame_ended = false;          // at least one frame is complete
  uint64_t held_zeros = 0;           // zeros after a frame's end, not yet passed on
};

// Where the bytes that pass go; true when they were taken.
typedef bool (*frame_sink)(char const *bytes, size_t size);

// Scans the next size bytes and passes them to sink, all but a run of zeros
// that follows a complete frame: those are held back until a byte that is not
// zero shows that they belong to the input, and are dropped when the input
// ends first. False when the sink failed.
bool frame_scan_feed(frame_scan *scan, char const *bytes, size_t size, frame_sink sink);

#endif
