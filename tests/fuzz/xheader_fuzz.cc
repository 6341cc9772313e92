// Fuzz target of the pax extended-header decoder: the input, less its first byte, is the
// body of an extended header ('x', or 'g' when the first byte is odd) in front of a small
// ustar member, and the archive is listed verbosely. Isolation: each zunk run is a child
// process (isolate.h).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/fuzz/isolate.h"

int zunk_main(int argc, char **argv);

namespace {

std::string header(char const *name, char type, size_t size) {
  std::string block(512, '\0');
  block.replace(0, strlen(name), name);
  block.replace(100, 7, "0000644");
  block.replace(108, 7, "0000000");
  block.replace(116, 7, "0000000");
  char number[16];
  snprintf(number, sizeof number, "%011zo", size);
  block.replace(124, 11, number);
  block.replace(136, 11, "07346545000");
  block[156] = type;
  block.replace(257, 8, std::string("ustar\0" "00", 8));
  block.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  snprintf(number, sizeof number, "%06o", sum);
  block.replace(148, 7, std::string(number, 6) + '\0');
  return block;
}

void pad(std::string &archive) { archive.append((512 - archive.size() % 512) % 512, '\0'); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  share_coverage_counters();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
  if (size < 1) return 0;
  std::string body(reinterpret_cast<char const *>(data + 1), size - 1);
  std::string archive = header("PaxHeaders/file", data[0] & 1 ? 'g' : 'x', body.size());
  archive += body;
  pad(archive);
  archive += header("file", '0', 5);
  archive += "data\n";
  pad(archive);
  archive.append(1024, '\0');
  std::string scratch = make_scratch();
  write_file(scratch + "/in.zunk", archive.data(), archive.size());
  run_isolated({scratch, true, ""}, zunk_main, {"zunk", "-tvf", "in.zunk"});
  remove_tree(scratch);
  return 0;
}
