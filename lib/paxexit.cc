// Ending the process with the run's status.
#include "lib/paxexit.h"

#include <cstdlib>

#include "src/exit.h"

void pax_exit() { exit(exit_status); }
