// The status with which support routines end the program when they must stop at once.
#include "support/exitfail.h"

#include <cstdlib>

int exit_failure = EXIT_FAILURE;
