// The archiver's common routines: diagnostics chosen by --ignore-failed-read, child processes.
#ifndef SRC_MISC_H
#define SRC_MISC_H

#include <sys/types.h>

#include <cstddef>

// Each calls the warning under --ignore-failed-read, the error otherwise.
void close_diag(char const *name);
void open_diag(char const *name);
void read_diag_details(char const *name, off_t offset, size_t size);
void readlink_diag(char const *name);
void savedir_diag(char const *name);
void seek_diag_details(char const *name, off_t offset);
void stat_diag(char const *name);

// A file or directory that vanished below the top level counts as a difference
// (status 1, with an optional warning); anything else goes to report.
void file_removed_diag(char const *name, bool top_level, void (*report)(char const *));
void dir_removed_diag(char const *name, bool top_level, void (*report)(char const *));

// fork and pipe whose failure is fatal.
pid_t xfork();
void xpipe(int fd[2]);

#endif
