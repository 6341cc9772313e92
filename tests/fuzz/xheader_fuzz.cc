// Fuzz target of the pax extended-header decoder: the input, less its first byte, is the
// body of an extended header ('x', or 'g' when the first byte is odd) in front of a small
// ustar member, and the archive is listed verbosely. Isolation: each zunk run is a child
// process (isolate.h).
#include <cstdint>
#include <string>

#include "tests/fuzz/isolate.h"
#include "tests/fuzz/ustar.h"

int zunk_main(int argc, char **argv);

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  share_coverage_counters();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
  if (size < 1) return 0;
  std::string body(reinterpret_cast<char const *>(data + 1), size - 1);
  std::string archive = ustar_header("PaxHeaders/file", data[0] & 1 ? 'g' : 'x', body.size());
  archive += body;
  pad_to(archive, 512);
  archive += ustar_header("file", '0', 5);
  archive += "data\n";
  pad_to(archive, 512);
  archive.append(1024, '\0');
  std::string scratch = make_scratch();
  write_file(scratch + "/in.zunk", archive.data(), archive.size());
  run_isolated({scratch, true, ""}, zunk_main, {"zunk", "-tvf", "in.zunk"});
  remove_tree(scratch);
  return 0;
}
