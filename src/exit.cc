// The run status and the fatal-exit path shared by every module of the archiver.
#include "src/exit.h"

#include <error.h>

#include <cstdlib>

#include "support/xalloc.h"

int exit_status;
void (*fatal_exit_hook)();

void set_exit_status(int status) {
  if (status > exit_status) exit_status = status;
}

void fatal_exit() {
  // The hook runs once: if it fails fatally itself, the second call goes
  // straight to the final message instead of recursing.
  if (void (*hook)() = fatal_exit_hook) {
    fatal_exit_hook = nullptr;
    hook();
  }
  error(0, 0, "%s", "Error is not recoverable: exiting now");
  exit(2);
}

void xalloc_die() {
  error(0, 0, "%s", "memory exhausted");
  fatal_exit();
}
