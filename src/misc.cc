// The archiver's common routines: diagnostics chosen by --ignore-failed-read, child processes.
#include "src/misc.h"

#include <errno.h>
#include <error.h>
#include <unistd.h>

#include "lib/paxerror.h"
#include "src/exit.h"
#include "src/settings.h"
#include "src/warning.h"
#include "support/quotearg.h"

void close_diag(char const *name) {
  if (ignore_failed_read_option)
    close_warn(name);
  else
    close_error(name);
}

void open_diag(char const *name) {
  if (ignore_failed_read_option)
    open_warn(name);
  else
    open_error(name);
}

void read_diag_details(char const *name, off_t offset, size_t size) {
  if (ignore_failed_read_option)
    read_warn_details(name, offset, size);
  else
    read_error_details(name, offset, size);
}

void readlink_diag(char const *name) {
  if (ignore_failed_read_option)
    readlink_warn(name);
  else
    readlink_error(name);
}

void savedir_diag(char const *name) {
  if (ignore_failed_read_option)
    savedir_warn(name);
  else
    savedir_error(name);
}

void seek_diag_details(char const *name, off_t offset) {
  if (ignore_failed_read_option)
    seek_warn_details(name, offset);
  else
    seek_error_details(name, offset);
}

void stat_diag(char const *name) {
  if (ignore_failed_read_option)
    stat_warn(name);
  else
    stat_error(name);
}

namespace {
void removed_diag(char const *format, char const *name, bool top_level,
                  void (*report)(char const *)) {
  if (!top_level && errno == ENOENT) {
    if (warning_enabled(WARN_FILE_REMOVED)) error(0, 0, format, quotearg_colon(name));
    set_exit_status(1);
  } else {
    report(name);
  }
}
}  // namespace

void file_removed_diag(char const *name, bool top_level, void (*report)(char const *)) {
  removed_diag("%s: File removed before we read it", name, top_level, report);
}

void dir_removed_diag(char const *name, bool top_level, void (*report)(char const *)) {
  removed_diag("%s: Directory removed before we read it", name, top_level, report);
}

pid_t xfork() {
  pid_t p = fork();
  if (p == -1) call_arg_fatal("fork", "child process");
  return p;
}

void xpipe(int fd[2]) {
  if (pipe(fd) < 0) call_arg_fatal("pipe", "interprocess channel");
}
