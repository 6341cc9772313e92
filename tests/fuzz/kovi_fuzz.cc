// Fuzz target of the remote tape server's request loop: the input is the byte stream
// on its standard input; the file "archive" (32 KiB) in a scratch directory is there
// to be opened. Isolation: each run is a child process (isolate.h), jailed in the
// scratch directory when root, so that an open request reaches nothing else.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "tests/fuzz/isolate.h"

int kovi_main(int argc, char **argv);

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  share_coverage_counters();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
  std::string scratch = make_scratch();
  std::string archive(32768, '\0');
  for (size_t i = 0; i < archive.size(); i++) archive[i] = static_cast<char>(i % 251);
  write_file(scratch + "/archive", archive.data(), archive.size());
  write_file(scratch + "/requests", data, size);
  run_isolated({scratch, true, scratch + "/requests"}, kovi_main, {"kovi"});
  remove_tree(scratch);
  return 0;
}
