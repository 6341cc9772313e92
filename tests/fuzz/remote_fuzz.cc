// Fuzz target of the remote tape client's reply parsing: the input, less its first byte,
// is what the server answers while zunk lists (or, by the first byte, extracts) a remote
// archive; a small program in the place of the remote shell sends it. Isolation: each zunk
// run is a child process (isolate.h); not jailed, since the remote shell must be run.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/isolate.h"

int zunk_main(int argc, char **argv);

namespace {
std::string reply_server;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
  share_coverage_counters();
  // The stand-in server is built next to this program.
  std::string self = (*argv)[0];
  size_t slash = self.rfind('/');
  std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
  char resolved[4096];
  reply_server = std::string(realpath(dir.c_str(), resolved) ? resolved : dir.c_str()) +
                 "/fuzz_reply_server";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
  if (size < 1) return 0;
  std::string scratch = make_scratch();
  write_file(scratch + "/replies", data + 1, size - 1);
  std::vector<std::string> args = {"zunk", data[0] & 1 ? "-xf" : "-tvf", "localhost:archive",
                                   "--rsh-command=" + reply_server,
                                   "--kovi-command=" + scratch + "/replies"};
  if (data[0] & 2) args.push_back("-b1");
  if (data[0] & 1) args.push_back("-C" + scratch);
  run_isolated({scratch, false, ""}, zunk_main, args);
  remove_tree(scratch);
  return 0;
}
