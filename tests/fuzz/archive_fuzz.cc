// Fuzz target of the archive reader: the input, less its first byte, is an archive that is
// listed verbosely and then extracted into a fresh directory; the first byte picks options.
// Isolation: each zunk run is a child process of the untouched fuzzing process (isolate.h).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/isolate.h"

int zunk_main(int argc, char **argv);

namespace {

char const *const formats[] = {nullptr, "v7", "oldyax", "yax", "ustar", "posix", "pax", nullptr};

// Bits of the first byte: 0 -G, 1 --sparse, 2 -i, 3 -B, 4-6 a format, 7 -b 1.
std::vector<std::string> options_of(uint8_t pick) {
  std::vector<std::string> options;
  if (pick & 1) options.push_back("-G");
  if (pick & 2) options.push_back("--sparse");
  if (pick & 4) options.push_back("-i");
  if (pick & 8) options.push_back("-B");
  if (char const *format = formats[(pick >> 4) & 7]) options.push_back(std::string("--format=") + format);
  if (pick & 128) options.push_back("-b1");
  return options;
}

void run(std::string const &scratch, std::vector<std::string> args,
         std::vector<std::string> const &options) {
  args.insert(args.end(), options.begin(), options.end());
  run_isolated({scratch, true, ""}, zunk_main, args);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  share_coverage_counters();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
  if (size < 1) return 0;
  std::vector<std::string> options = options_of(data[0]);
  std::string scratch = make_scratch();
  write_file(scratch + "/in.zunk", data + 1, size - 1);
  // Relative names: inside the jail (as root) the scratch directory is the root.
  run(scratch, {"zunk", "-tvf", "in.zunk"}, options);
  mkdir((scratch + "/out").c_str(), 0700);
  run(scratch, {"zunk", "-xf", "in.zunk", "-C", "out"}, options);
  remove_tree(scratch);
  return 0;
}
