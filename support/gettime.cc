// The current time with nanoseconds.
#include "support/gettime.h"

#include <sys/time.h>

void gettime(struct timespec *ts) {
  if (clock_gettime(CLOCK_REALTIME, ts) == 0) return;
  // Microseconds are still better than whole seconds.
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  ts->tv_sec = tv.tv_sec;
  ts->tv_nsec = tv.tv_usec * 1000;
}
