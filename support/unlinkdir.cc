// Whether this process may unlink directories, and the privilege switches around it.
#include "support/unlinkdir.h"

#include <unistd.h>

bool cannot_unlink_dir() {
  static bool initialized;
  static bool cannot;
  if (!initialized) {
    cannot = geteuid() != 0;
    initialized = true;
  }
  return cannot;
}

int priv_set_remove_linkdir() { return -1; }
int priv_set_restore_linkdir() { return -1; }
