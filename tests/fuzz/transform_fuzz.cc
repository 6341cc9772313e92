// Fuzz target of the --transform expression parser and of the transformation itself:
// the input's lines (at most four) are expressions, applied while a small fixed archive
// is listed. Isolation: each zunk run is a child process (isolate.h), since a bad
// expression ends the run through exit().
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/isolate.h"
#include "tests/fuzz/ustar.h"

int zunk_main(int argc, char **argv);

namespace {

// Three ustar members: "dir/" (directory), "dir/file.txt" (regular) and "link" to it.
std::string fixed_archive() {
  std::string archive = ustar_header("dir/", '5', 0);
  archive += ustar_header("dir/file.txt", '0', 0);
  archive += ustar_header("link", '2', 0, "dir/file.txt");
  pad_to(archive, 10240);
  return archive;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  share_coverage_counters();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
  std::string text(reinterpret_cast<char const *>(data), size);
  std::vector<std::string> args = {"zunk", "-tvf", "in.zunk", "--show-transformed-names"};
  size_t start = 0;
  for (int i = 0; i < 4 && start <= text.size(); i++) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string expression = text.substr(start, end - start);
    // An argument cannot hold a NUL.
    expression = expression.substr(0, expression.find('\0'));
    args.push_back("--transform=" + expression);
    start = end + 1;
  }
  std::string scratch = make_scratch();
  std::string archive = fixed_archive();
  write_file(scratch + "/in.zunk", archive.data(), archive.size());
  run_isolated({scratch, true, ""}, zunk_main, args);
  remove_tree(scratch);
  return 0;
}
