// Fuzz target of the snapshot-file reader (formats 0, 1 and 2): the input is the snapshot
// file of an incremental create of a small tree, which reads it, scans the tree against it
// and writes it back. Isolation: each zunk run is a child process (isolate.h).
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "tests/fuzz/isolate.h"

int zunk_main(int argc, char **argv);

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  share_coverage_counters();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
  std::string scratch = make_scratch();
  write_file(scratch + "/snapshot", data, size);
  mkdir((scratch + "/tree").c_str(), 0755);
  mkdir((scratch + "/tree/sub").c_str(), 0755);
  write_file(scratch + "/tree/file", "text\n", 5);
  write_file(scratch + "/tree/sub/other", "more\n", 5);
  run_isolated({scratch, true, ""}, zunk_main,
               {"zunk", "-cf", "out.zunk", "-g", "snapshot", "tree"});
  remove_tree(scratch);
  return 0;
}
