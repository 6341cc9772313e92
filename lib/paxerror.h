// Reporters of failed system calls: one format for every failure, in three strengths.
#ifndef LIB_PAXERROR_H
#define LIB_PAXERROR_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// "%s: Cannot %s" with the system text; the exit status becomes 2.
void call_arg_error(char const *call, char const *name);
// "%s: Warning: Cannot %s"; the exit status is left alone.
void call_arg_warn(char const *call, char const *name);
// "%s: Cannot %s", then the fatal-exit path.
[[noreturn]] void call_arg_fatal(char const *call, char const *name);

[[noreturn]] void chdir_fatal(char const *name);
void close_error(char const *name);
void close_warn(char const *name);
[[noreturn]] void exec_fatal(char const *name);
void mkdir_error(char const *name);
void mkfifo_error(char const *name);
void mknod_error(char const *name);
void open_error(char const *name);
void open_warn(char const *name);
[[noreturn]] void open_fatal(char const *name);
void read_error(char const *name);
[[noreturn]] void read_fatal(char const *name);
void readlink_error(char const *name);
void readlink_warn(char const *name);
void rmdir_error(char const *name);
void savedir_error(char const *name);
void savedir_warn(char const *name);
void seek_error(char const *name);
void seek_warn(char const *name);
void stat_error(char const *name);
void stat_warn(char const *name);
[[noreturn]] void stat_fatal(char const *name);
void truncate_error(char const *name);
void truncate_warn(char const *name);
void unlink_error(char const *name);
void utime_error(char const *name);
void waitpid_error(char const *name);
void write_error(char const *name);
[[noreturn]] void write_fatal(char const *name);

void chmod_error_details(char const *name, mode_t mode);
void chown_error_details(char const *name, uid_t uid, gid_t gid);
void link_error(char const *target, char const *name);
void symlink_error(char const *contents, char const *name);
void read_error_details(char const *name, off_t offset, size_t size);
void read_warn_details(char const *name, off_t offset, size_t size);
[[noreturn]] void read_fatal_details(char const *name, off_t offset, size_t size);
void seek_error_details(char const *name, off_t offset);
void seek_warn_details(char const *name, off_t offset);
void write_error_details(char const *name, size_t written, size_t size);
[[noreturn]] void write_fatal_details(char const *name, ssize_t written, size_t size);

// Nine letters and a NUL for the permission bits of mode, as in a listing.
void pax_decode_mode(mode_t mode, char *string);

#endif
