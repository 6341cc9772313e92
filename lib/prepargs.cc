// Splitting the text of ZUNK_OPTIONS into words placed ahead of the command-line arguments.
#include "lib/prepargs.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "support/xalloc.h"

int prepend_args(char const *text, char *buffer, char **vector) {
  char const *p = text;
  char *out = buffer;
  int count = 0;
  for (;;) {
    while (isspace(static_cast<unsigned char>(*p))) p++;
    if (!*p) return count;
    if (vector) vector[count] = out;
    count++;
    while (*p && !isspace(static_cast<unsigned char>(*p))) {
      // Only the backslash quotes; quote characters are ordinary, so a word
      // given in the environment cannot change how the next one is split.
      if (*p == '\\' && p[1]) p++;
      *out++ = *p++;
    }
    *out++ = '\0';
  }
}

namespace {
// The new vectors and their words stay in use until the program ends.
std::vector<void *> &kept_for_the_run = *new std::vector<void *>;
}  // namespace

void prepend_default_options(char const *text, int *argc, char ***argv) {
  if (!text) return;
  char *buffer = xcharalloc(strlen(text) + 1);
  int words = prepend_args(text, buffer, nullptr);
  char **old = *argv;
  int old_count = *argc;
  char **vector = static_cast<char **>(xnmalloc(old_count + words + 1, sizeof *vector));
  vector[0] = old[0];
  prepend_args(text, buffer, vector + 1);
  // Copy the old arguments and the null that ends them.
  for (int i = 1; i <= old_count; i++) vector[words + i] = old[i];
  kept_for_the_run.push_back(buffer);
  kept_for_the_run.push_back(vector);
  *argc = old_count + words;
  *argv = vector;
}
