// The listing line of a member, the volume-label line and the time-stamp text.
#ifndef SRC_LISTING_H
#define SRC_LISTING_H

#include <sys/types.h>

#include <cstddef>
#include <ctime>

#include "src/header.h"
#include "src/member.h"

extern bool volume_label_printed;
// The system error of the first listing line that could not be written, or 0.
extern int listing_errno;

// A negative block ordinal stands for the current one.
void simple_print_header(zunk_stat_info *st, union block *blk, off_t block_ordinal);
void print_header(zunk_stat_info *st, union block *blk, off_t block_ordinal);
void print_volume_label();
void print_for_mkdir(char *dirname, size_t length, mode_t mode);

// The time as text, in a static buffer overwritten by each call.
char const *zunktime(struct timespec t, bool full_time);

#endif
