// Reporters of failed system calls: one format for every failure, in three strengths.
#include "lib/paxerror.h"

#include <errno.h>
#include <error.h>
#include <sys/stat.h>

#include "lib/paxexit.h"
#include "support/quotearg.h"
#include "support/xalloc.h"

namespace {
// Each reporter reads errno before quoting can disturb it (quoting keeps it, but the
// rule is cheap to follow).
void report(int errnum, char const *format, char const *name, char const *call) {
  // A status of 0 makes error() return rather than exit, so the caller decides what follows. A
  // nonzero errnum adds its system text after the message. The format must take two strings, the
  // name and then the call.
  error(0, errnum, format, quotearg_colon(name), call);
}

// Picks the noun by count: 1 gives "byte", while 0 and 2 give "bytes".
char const *bytes_word(size_t n) { return n == 1 ? "byte" : "bytes"; }
}  // namespace

// Returns after recording status 2, so the run can go on with other work and still end as failed.
void call_arg_error(char const *call, char const *name) {
  int e = errno;
  report(e, "%s: Cannot %s", name, call);
  set_exit_status(2);
}

// Leaves the exit status untouched, so a run that met nothing worse than warnings can still end
// with 0.
void call_arg_warn(char const *call, char const *name) {
  int e = errno;
  report(e, "%s: Warning: Cannot %s", name, call);
}

// Declared noreturn in the header, so fatal_exit() must not come back; the status is not raised
// here.
void call_arg_fatal(char const *call, char const *name) {
  int e = errno;
  report(e, "%s: Cannot %s", name, call);
  fatal_exit();
}

// The wrappers below supply the word that follows "Cannot": with ENOENT, chdir_fatal("d") prints
// "d: Cannot chdir: No such file or directory". Call them before anything else can change errno.
void chdir_fatal(char const *name) { call_arg_fatal("chdir", name); }
void close_error(char const *name) { call_arg_error("close", name); }
void close_warn(char const *name) { call_arg_warn("close", name); }
void exec_fatal(char const *name) { call_arg_fatal("exec", name); }
void mkdir_error(char const *name) { call_arg_error("mkdir", name); }
void mkfifo_error(char const *name) { call_arg_error("mkfifo", name); }
void mknod_error(char const *name) { call_arg_error("mknod", name); }
void open_error(char const *name) { call_arg_error("open", name); }
void open_warn(char const *name) { call_arg_warn("open", name); }
void open_fatal(char const *name) { call_arg_fatal("open", name); }
void read_error(char const *name) { call_arg_error("read", name); }
void read_fatal(char const *name) { call_arg_fatal("read", name); }
void readlink_error(char const *name) { call_arg_error("readlink", name); }
void readlink_warn(char const *name) { call_arg_warn("readlink", name); }
void rmdir_error(char const *name) { call_arg_error("rmdir", name); }
void savedir_error(char const *name) { call_arg_error("savedir", name); }
void savedir_warn(char const *name) { call_arg_warn("savedir", name); }
void seek_error(char const *name) { call_arg_error("seek", name); }
void seek_warn(char const *name) { call_arg_warn("seek", name); }
void stat_error(char const *name) { call_arg_error("stat", name); }
void stat_warn(char const *name) { call_arg_warn("stat", name); }
void stat_fatal(char const *name) { call_arg_fatal("stat", name); }
void truncate_error(char const *name) { call_arg_error("truncate", name); }
void truncate_warn(char const *name) { call_arg_warn("truncate", name); }
void unlink_error(char const *name) { call_arg_error("unlink", name); }
void utime_error(char const *name) { call_arg_error("utime", name); }
void waitpid_error(char const *name) { call_arg_error("waitpid", name); }
void write_error(char const *name) { call_arg_error("write", name); }
void write_fatal(char const *name) { call_arg_fatal("write", name); }

void chmod_error_details(char const *name, mode_t mode) {
  int e = errno;
  // Exactly the nine letters and the NUL that pax_decode_mode writes; it is given no size to check
  // against.
  char buf[10];
  // Mode 04755 becomes "rwsr-xr-x": the set-user-ID bit replaces the owner's x with s, or with S
  // when x is not set.
  pax_decode_mode(mode, buf);
  error(0, e, "%s: Cannot change mode to %s", quotearg_colon(name), buf);
  set_exit_status(2);
}

// An id below 2^31 prints unchanged; (uid_t)-1 sign-extends and prints as the largest unsigned
// long.
void chown_error_details(char const *name, uid_t uid, gid_t gid) {
  int e = errno;
  // Ids are widened from their signed form, then shown unsigned.
  error(0, e, "%s: Cannot change ownership to uid %lu, gid %lu", quotearg_colon(name),
        static_cast<unsigned long>(static_cast<long>(static_cast<int32_t>(uid))),
        static_cast<unsigned long>(static_cast<long>(static_cast<int32_t>(gid))));
  set_exit_status(2);
}

void link_error(char const *target, char const *name) {
  int e = errno;
  // The target is quoted in slot 1 because quotearg_colon uses slot 0, and both texts must stay
  // intact until error() has printed them.
  error(0, e, "%s: Cannot hard link to %s", quotearg_colon(name), quote_n(1, target));
  set_exit_status(2);
}

// The text stored in the link comes first and the link's own name second, though the message leads
// with the name.
void symlink_error(char const *contents, char const *name) {
  int e = errno;
  error(0, e, "%s: Cannot create symlink to %s", quotearg_colon(name), quote_n(1, contents));
  set_exit_status(2);
}

namespace {
// Shared by the error and warning forms, so it leaves the exit status to them. The casts match %ju
// and %lu, and a format passed here must take its arguments in this order.
void read_details(int e, char const *format, char const *name, off_t offset, size_t size) {
  error(0, e, format, quotearg_colon(name), static_cast<uintmax_t>(offset),
        static_cast<unsigned long>(size), bytes_word(size));
}
}  // namespace

void read_error_details(char const *name, off_t offset, size_t size) {
  int e = errno;
  read_details(e, "%s: Read error at byte %ju, while reading %lu %s", name, offset, size);
  set_exit_status(2);
}

void read_warn_details(char const *name, off_t offset, size_t size) {
  int e = errno;
  read_details(e, "%s: Warning: Read error at byte %ju, while reading %lu %s", name, offset, size);
}

// Nothing may run before read_error_details, which picks up errno; it also raises the status to 2
// before the process ends.
void read_fatal_details(char const *name, off_t offset, size_t size) {
  read_error_details(name, offset, size);
  fatal_exit();
}

void seek_error_details(char const *name, off_t offset) {
  int e = errno;
  // Printed signed, so a negative offset keeps its minus sign.
  error(0, e, "%s: Cannot seek to %jd", quotearg_colon(name), static_cast<intmax_t>(offset));
  set_exit_status(2);
}

void seek_warn_details(char const *name, off_t offset) {
  int e = errno;
  error(0, e, "%s: Warning: Cannot seek to %jd", quotearg_colon(name),
        static_cast<intmax_t>(offset));
}

void write_error_details(char const *name, size_t written, size_t size) {
  // With nothing written, errno is taken as the cause and write_error prints its text. A partial
  // write has no errno of its own, so the message below passes 0 and gives the counts, such as
  // "Wrote only 512 of 10240 bytes".
  if (written == 0) {
    write_error(name);
    return;
  }
  // The name is quoted like everywhere else, so a member name cannot put control
  // sequences on the terminal.
  error(0, 0, "%s: Wrote only %lu of %lu %s", quotearg_colon(name),
        static_cast<unsigned long>(written), static_cast<unsigned long>(size), bytes_word(size));
  // Reached for partial writes; in the zero case write_error has already raised the status.
  set_exit_status(2);
}

void write_fatal_details(char const *name, ssize_t written, size_t size) {
  write_error_details(name, static_cast<size_t>(written), size);
  // write_error_details returns after either message, so the process is ended here for both.
  fatal_exit();
}

void pax_decode_mode(mode_t mode, char *string) {
  *string++ = mode & S_IRUSR ? 'r' : '-';
  *string++ = mode & S_IWUSR ? 'w' : '-';
  *string++ = mode & S_ISUID ? (mode & S_IXUSR ? 's' : 'S') : (mode & S_IXUSR ? 'x' : '-');
  *string++ = mode & S_IRGRP ? 'r' : '-';
  *string++ = mode & S_IWGRP ? 'w' : '-';
  *string++ = mode & S_ISGID ? (mode & S_IXGRP ? 's' : 'S') : (mode & S_IXGRP ? 'x' : '-');
  *string++ = mode & S_IROTH ? 'r' : '-';
  *string++ = mode & S_IWOTH ? 'w' : '-';
  *string++ = mode & S_ISVTX ? (mode & S_IXOTH ? 't' : 'T') : (mode & S_IXOTH ? 'x' : '-');
  *string = '\0';
}
