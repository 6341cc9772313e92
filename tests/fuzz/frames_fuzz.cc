// Fuzz target of the zstd frame scan that keeps a record's zero fill from the
// decompressor. Runs in-process: the scan's state lives in the object each input
// makes. The first byte sets the size of the pieces the rest is fed in; what the
// scan passes on must be the input, less at most a run of zeros at its end.
#include <cstdint>
#include <string>

#include "src/frames.h"

namespace {

std::string passed;

bool take(char const *bytes, size_t size) {
  passed.append(bytes, size);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
  if (size == 0) return 0;
  size_t piece = data[0] % 16 + 1;
  char const *input = reinterpret_cast<char const *>(data + 1);
  size_t length = size - 1;
  passed.clear();
  frame_scan scan;
  for (size_t at = 0; at < length; at += piece) {
    size_t n = length - at < piece ? length - at : piece;
    if (!frame_scan_feed(&scan, input + at, n, take)) __builtin_trap();
  }
  if (passed.size() > length || passed.compare(0, passed.size(), input, passed.size()) != 0)
    __builtin_trap();
  for (size_t i = passed.size(); i < length; i++)
    if (input[i] != 0) __builtin_trap();
  return 0;
}
