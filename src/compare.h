// Compare (-d) and verify (-W): archive members checked against the files on disk.
#ifndef SRC_COMPARE_H
#define SRC_COMPARE_H

struct zunk_stat_info;

// True while an archive just written is read back; listing lines get "Verify ".
extern bool now_verifying;
// The verification of a freshly written archive found a difference or a bad header.
extern bool verify_found_differences;

// Prepares the compare buffer (and, with --listed-incremental, the snapshot).
void diff_init();

// The member action of the read loop for -d: compares the current member.
void diff_archive();

// Rewinds the archive just written and compares every member in it.
void verify_volume();

// Prints "NAME: " and the message on the listing stream, when there is one,
// and raises the exit status to 1.
void report_difference(zunk_stat_info *st, char const *format, ...)
    __attribute__((format(printf, 2, 3)));

// 0 when an archived directory listing agrees with one read from the disk:
// the same names, and the same of them directories.
int dumpdir_cmp(char const *a, char const *b);

#endif
