// Fuzz target of the --transform expression parser and of the transformation itself:
// the input's lines (at most four) are expressions, applied while a small fixed archive
// is listed. Isolation: each zunk run is a child process (isolate.h), since a bad
// expression ends the run through exit().
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/isolate.h"

int zunk_main(int argc, char **argv);

namespace {

// Three ustar members: "dir/" (directory), "dir/file.txt" (regular) and "link" to it.
std::string fixed_archive() {
  std::string archive;
  auto add = [&](char const *name, char type, char const *link) {
    std::string block(512, '\0');
    block.replace(0, strlen(name), name);
    block.replace(100, 7, type == '5' ? "0000755" : "0000644");
    block.replace(108, 7, "0000000");
    block.replace(116, 7, "0000000");
    block.replace(124, 11, "00000000000");
    block.replace(136, 11, "07346545000");
    block[156] = type;
    block.replace(157, strlen(link), link);
    block.replace(257, 8, std::string("ustar\0" "00", 8));
    block.replace(148, 8, "        ");
    unsigned sum = 0;
    for (unsigned char c : block) sum += c;
    char field[8];
    snprintf(field, sizeof field, "%06o", sum);
    block.replace(148, 7, std::string(field, 6) + '\0');
    archive += block;
  };
  add("dir/", '5', "");
  add("dir/file.txt", '0', "");
  add("link", '2', "dir/file.txt");
  archive.append(10240 - archive.size(), '\0');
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
