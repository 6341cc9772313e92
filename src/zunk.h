// The run's shared vocabulary: operation and format names, the usage exit, time comparison.
#ifndef SRC_ZUNK_H
#define SRC_ZUNK_H

#include <ctime>

// Writes the parser's hint to standard error, closes the standard streams and exits.
[[noreturn]] void usage(int status);

// The short form of an operation, as handed to child processes.
char const *subcommand_string(int code);

// The name of an archive format code; "unknown?" when it has none.
char const *archive_format_string(int code);

// Sets archive_format by name; an unknown name is a usage error.
void set_archive_format(char const *name);

// Returns when archive_format is in mask (a bit per format code); a usage error otherwise.
void assert_format(unsigned mask);

// Compares times; nanoseconds count only for posix members.
int zunk_timespec_cmp(struct timespec a, struct timespec b);

// Installs the totals handler for the named signal; an unknown name is fatal.
void set_stat_signal(char const *name);
void stat_on_signal(int signo);

#endif
