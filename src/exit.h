// The run status and the fatal-exit path shared by every module of the archiver. Both
// live below the archiver, where the reporters of lib/ and the allocator of support/
// reach them: the status in lib/paxexit, the fatal-exit path in support/xalloc.
#ifndef SRC_EXIT_H
#define SRC_EXIT_H

#include "lib/paxexit.h"
#include "support/xalloc.h"

#endif
