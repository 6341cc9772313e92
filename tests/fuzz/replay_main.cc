// Replays saved inputs through a fuzz target without the fuzzing engine: the
// regression test of every build. Usage: NAME_replay FILE_OR_DIRECTORY...
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Expands each command-line path into a list of input files, reads each file whole into memory and
// passes it to the linked fuzz target. All inputs share this one process, so the target's one-time
// setup, if it has one, runs before the first of them. A path that cannot be read ends the run
// with status 2.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size);
// Weak, so that a target without this function still links; its address is then null, which main
// tests before calling.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

namespace {

std::vector<std::string> inputs_below(std::string const &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    perror(path.c_str());
    exit(2);
  }
  if (!S_ISDIR(st.st_mode)) return {path};
  std::vector<std::string> found;
  DIR *dir = opendir(path.c_str());
  if (!dir) {
    perror(path.c_str());
    exit(2);
  }
  while (struct dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    // Skipped below a directory only: a README named on the command line is replayed.
    if (name == "." || name == ".." || name == "README") continue;
    for (std::string const &file : inputs_below(path + "/" + name)) found.push_back(file);
  }
  closedir(dir);
  // readdir promises no order, and sorting makes runs repeatable.
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<uint8_t> contents(std::string const &path) {
  std::vector<uint8_t> bytes;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) {
    perror(path.c_str());
    exit(2);
  }
  // An int, so that EOF stays distinct from the byte 0xFF.
  int c;
  while ((c = getc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  fclose(f);
  return bytes;
}

}  // namespace

int main(int argc, char **argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  size_t count = 0;
  for (int i = 1; i < argc; i++) {
    for (std::string const &path : inputs_below(argv[i])) {
      // Named first, so that a failing input is known from the test's output.
      fprintf(stderr, "replaying %s\n", path.c_str());
      std::vector<uint8_t> bytes = contents(path);
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      count++;
    }
  }
  printf("%zu inputs replayed\n", count);
  return 0;
}
