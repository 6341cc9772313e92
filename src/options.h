// Option decoding: old-style letters, ZUNK_OPTIONS, -T lists, the checks after parsing, and help.
#ifndef SRC_OPTIONS_H
#define SRC_OPTIONS_H

#include <argp.h>
#include <fnmatch.h>
#include <obstack.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "support/exclude.h"

// Wildcards mode of decode_state.
enum wildcards_mode {
  DEFAULT_WILDCARDS = 0,
  DISABLE_WILDCARDS = 1,  // --no-wildcards
  ENABLE_WILDCARDS = 2    // --wildcards
};

// A date given as text, remembered so that verbose runs can say how it was read.
struct textual_date {
  struct timespec ts;
  char const *option;  // "--mtime", "--after-date", "--newer-mtime" or "--pax-option"
  char *date;          // owned copy of the text given
  textual_date *next;
};

// What parse_opt collects while the options are decoded; lives only during decode_options.
struct decode_state {
  textual_date *textual_dates;  // newest first
  int wildcards;                // enum wildcards_mode
  int matching_flags;           // exclusion options from the matching options
  int include_anchored;         // EXCLUDE_ANCHORED unless --no-anchored; member names only
  bool o_option;
  bool pax_option;
  char const *backup_suffix_string;    // SIMPLE_BACKUP_SUFFIX, replaced by --suffix
  char const *version_control_string;  // the argument of --backup
  bool input_files;                    // a member name was given
  bool compress_autodetect;            // --auto-compress
  int final_argc;                      // the argument vector as the parser left it,
  char **final_argv;                   // after -T lists were spliced in
};

// A usage error: the message, the hint that points to --help, status 2.
[[noreturn]] void usage_error(char const *format, ...) __attribute__((format(printf, 1, 2)));

// A fatal error of an option: the message, then the fatal-exit path.
[[noreturn]] void decode_fatal(char const *format, ...) __attribute__((format(printf, 1, 2)));

// Adds a member name met now on the command line, with the matching options in force.
void record_member_name(decode_state *state, char const *name);

// Decodes the whole command line into the global settings; returns only when they
// are complete and consistent.
void decode_options(int argc, char **argv);

// Reads the -T list file and splices its names into the parser's arguments right
// after the current position.
void update_argv(char const *file, struct argp_state *state);

// Gives the parser a copy of its argument vector, headed by program_name.
void head_argument_vector(struct argp_state *state);

// Status of read_name_from_file.
enum read_file_list_state {
  file_list_success,  // a name was read
  file_list_end,      // end of input, nothing read
  file_list_zero,     // a NUL met while the terminator is newline
  file_list_skip      // an empty name
};

// Reads one name, up to term or the end of input, into the growing object of
// argv_stk followed by a NUL. A NUL met before a newline terminator is consumed
// and returns file_list_zero with the partial name left unterminated.
read_file_list_state read_name_from_file(FILE *stream, struct obstack *stk, int term);

// Remembers a -T file by device and inode; fatal when it was read before.
void add_file_id(char const *file);

// Claims standard input for the option letter; a second claimant is a usage error.
void request_stdin(char const *option);

// Asks "ACTION NAME?" on the listing stream and reads the answer; true for yes.
bool confirm(char const *action, char const *name);

// Parses a date-or-file argument into *ts: 0 when understood, 1 when the date
// parser rejected the text (ts then holds the time substituted for it).
int get_date_or_file(decode_state *state, char const *option, char const *text,
                     struct timespec *ts);

// Reports (when verbose) and frees the textual dates.
void report_textual_dates(decode_state *state);

// A new copy of a --pax-option argument with each braced date replaced by its seconds.
char *expand_pax_option(decode_state *state, char const *text);

// The help filter: texts of the compression options and the extra text after the list.
char *zunk_help_filter(int key, char const *text, void *input);

// Appends prefix, the name and a newline to buffer for every quoting style name.
void zunk_list_quoting_styles(std::string &buffer, char const *prefix);

// The defaults line of --show-defaults and of the end of --help, newly allocated.
char *format_default_settings();

// The first option row with this key, or null.
struct argp_option const *find_argp_option(struct argp_option const *table, int key);

#endif
