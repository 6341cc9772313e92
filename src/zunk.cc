// The run's shared vocabulary: operation and format names, the usage exit, time comparison.
#include "src/zunk.h"

#include <errno.h>
#include <error.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "src/member.h"
#include "src/option_table.h"
#include "src/settings.h"
#include "src/volume.h"
#include "support/closeout.h"
#include "support/progname.h"
#include "support/quotearg.h"
#include "support/utimens.h"
#include "support/xalloc.h"

namespace {
// Indexed directly by the operation code in subcommand_string, so the order here must follow the
// numeric codes: code 3 yields "-c".
constexpr char const *subcommand_strings[] = {"unknown?", "-r", "-A", "-c", "-D",
                                              "-d",       "-x", "-t", "-u", "--test-label"};

struct fmttab_row {
  char const *name;
  int fmt;
};
// Searched in both directions, first match winning. Both "posix" and "pax" select POSIX_FORMAT,
// but that format is reported as "posix" because its row comes first.
constexpr fmttab_row fmttab[] = {{"v7", V7_FORMAT},       {"oldyax", OLDYAX_FORMAT},
                                 {"ustar", USTAR_FORMAT}, {"posix", POSIX_FORMAT},
                                 {"yax", YAX_FORMAT},     {"pax", POSIX_FORMAT}};

struct sigtab_row {
  char const *name;
  int signo;
};
constexpr sigtab_row sigtab[] = {{"SIGUSR1", SIGUSR1}, {"USR1", SIGUSR1}, {"SIGUSR2", SIGUSR2},
                                 {"USR2", SIGUSR2},    {"SIGHUP", SIGHUP}, {"HUP", SIGHUP},
                                 {"SIGINT", SIGINT},   {"INT", SIGINT},    {"SIGQUIT", SIGQUIT},
                                 {"QUIT", SIGQUIT}};

// Runs from the signal handler: the totals code it calls writes with one write(2)
// and neither allocates nor uses stdio.
void sigstat(int signo) {
  // The signal can land between a failing call and the check of its errno, so the interrupted code
  // must find the value unchanged.
  int saved_errno = errno;
  compute_duration();
  print_total_stats();
  // Installs the handler again, since signal() may reset the disposition to the default on
  // delivery; a second signal would then end the run.
  stat_on_signal(signo);
  errno = saved_errno;
}

}  // namespace

// The parser's own hint, so that it reads (and wraps) as the one after the parser's errors.
void usage(int status) {
  // With ARGP_HELP_SEE alone argp_help returns, so the exit below decides the status.
  argp_help(&argp, stderr, ARGP_HELP_SEE, const_cast<char *>(program_name));
  close_stdout();
  exit(status);
}

char const *subcommand_string(int code) {
  // A code outside the table is a programming error, hence abort rather than a placeholder.
  if (code < 0 || code >= static_cast<int>(std::size(subcommand_strings))) abort();
  return subcommand_strings[code];
}

char const *archive_format_string(int code) {
  for (auto const &row : fmttab)
    if (row.fmt == code) return row.name;
  return "unknown?";
}

void set_archive_format(char const *name) {
  for (auto const &row : fmttab)
    if (strcmp(row.name, name) == 0) {
      archive_format = row.fmt;
      return;
    }
  error(0, 0, "%s: Invalid archive format", quotearg_colon(name));
  usage(2);
}

// Each acceptable format contributes the bit 1 << format to mask: a format numbered 3 passes only
// if mask contains 8.
void assert_format(unsigned mask) {
  if ((mask & (1u << archive_format)) == 0) {
    error(0, 0, "%s", "YAX features wanted on incompatible archive format");
    usage(2);
  }
}

int zunk_timespec_cmp(struct timespec a, struct timespec b) {
  // Outside POSIX_FORMAT only whole seconds count: 10.2 s and 10.9 s compare equal. The arguments
  // are copies, so the caller's times keep their nanoseconds.
  if (current_format != POSIX_FORMAT) a.tv_nsec = b.tv_nsec = 0;
  return timespec_cmp(a, b);
}

void stat_on_signal(int signo) { signal(signo, sigstat); }

// Accepts the listed names exactly, case included, with or without the SIG prefix.
void set_stat_signal(char const *name) {
  for (auto const &row : sigtab)
    if (strcmp(row.name, name) == 0) {
      stat_on_signal(row.signo);
      return;
    }
  error(0, 0, "Unknown signal name: %s", name);
  fatal_exit();
}

