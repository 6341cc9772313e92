// System functions around the archive and the child processes the archiver starts.
#ifndef SRC_SYSTEM_H
#define SRC_SYSTEM_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "src/member.h"

extern struct stat archive_stat;  // status of the open archive, read once after opening
extern dev_t ar_dev;              // identity of a local regular-file archive; 0 unknown
extern ino_t ar_ino;
extern bool dev_null_output;  // records are counted but not written

// fstat of the archive into archive_stat succeeded.
bool sys_get_archive_stat();
// Remembers the archive's identity so that it is never archived into itself.
void sys_save_archive_dev_ino();
bool sys_file_is_archive(zunk_stat_info const *p);
void sys_detect_dev_null_output();
// Writes the current record whole; the bytes written.
size_t sys_write_archive_buffer();
// Truncates the file at its current offset.
int sys_truncate(int fd);

bool sys_compare_uid(struct stat const *a, struct stat const *b);
bool sys_compare_gid(struct stat const *a, struct stat const *b);
bool sys_compare_links(struct stat const *a, struct stat const *b);

#endif
