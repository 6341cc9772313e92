// The end of the program when memory runs out. It sits alone in its file so that a
// program that defines its own xalloc_die does not link this one beside it.
#include <error.h>

#include "support/xalloc.h"

void xalloc_die() {
  error(0, 0, "%s", "memory exhausted");
  fatal_exit();
}
