// The current time with nanoseconds.
#ifndef SUPPORT_GETTIME_H
#define SUPPORT_GETTIME_H

#include <ctime>

void gettime(struct timespec *ts);

#endif
