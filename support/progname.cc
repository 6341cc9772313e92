// The program name at the head of every diagnostic.
#include "support/progname.h"

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

char const *program_name;

void set_program_name(char const *argv0) {
  if (!argv0) {
    fputs("A NULL argv[0] was passed through an exec system call.\n", stderr);
    abort();
  }
  char const *slash = strrchr(argv0, '/');
  char const *base = slash ? slash + 1 : argv0;
  // A program run from a libtool build tree is really named by its last component.
  if (base - argv0 >= 7 && strncmp(base - 7, "/.libs/", 7) == 0) {
    argv0 = base;
    if (strncmp(base, "lt-", 3) == 0) argv0 = base + 3;
  }
  rename_program(argv0);
}

void rename_program(char const *name) {
  program_name = name;
  // glibc's error() and the argument parser print these; every message starts alike.
  program_invocation_name = const_cast<char *>(name);
  program_invocation_short_name = const_cast<char *>(name);
}
