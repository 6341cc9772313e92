// The run status and ending the process with it.
#include "lib/paxexit.h"

#include <cstdlib>

int exit_status;

void set_exit_status(int status) {
  if (status > exit_status) exit_status = status;
}

void pax_exit() { exit(exit_status); }
