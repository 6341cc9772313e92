// Checked closing of the standard streams, so a lost listing is never reported as success.
#include "support/closeout.h"

#include <errno.h>
#include <error.h>
#include <stdio_ext.h>
#include <unistd.h>

#include "support/exitfail.h"
#include "support/quotearg.h"

namespace {
// Closes standard output, then standard error, and ends the process at once if either reports a
// failure; the setters matter only when called before close_stdout.
char const *file_name;
bool ignore_EPIPE;
}  // namespace

int close_stream(FILE *stream) {
  bool const some_pending = __fpending(stream) != 0;
  bool const prev_fail = ferror(stream) != 0;
  bool const fclose_fail = fclose(stream) != 0;

  // EBADF with nothing pending is no failure: the descriptor was already closed and no output was
  // lost.
  if (prev_fail || (fclose_fail && (some_pending || errno != EBADF))) {
    // The error came from an earlier write, so errno no longer tells its cause; 0 keeps a
    // misleading reason out of the message.
    if (!fclose_fail) errno = 0;
    return EOF;
  }
  return 0;
}

void close_stdout_set_file_name(char const *file) { file_name = file; }

void close_stdout_set_ignore_EPIPE(bool ignore) { ignore_EPIPE = ignore; }

void close_stdout() {
  if (close_stream(stdout) != 0 && !(ignore_EPIPE && errno == EPIPE)) {
    char const *write_error = "write error";
    if (file_name)
      error(0, errno, "%s: %s", quotearg_colon(file_name), write_error);
    else
      error(0, errno, "%s", write_error);
    _exit(exit_failure);
  }
  if (close_stream(stderr) != 0) _exit(exit_failure);
}
