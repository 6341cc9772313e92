// The remote tape server: works one local file or tape device for a remote archiver.
#include <argp.h>
#include <errno.h>
#include <error.h>
#include <locale.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/progname.h"
#include "support/version_etc.h"
#include "support/xalloc.h"

namespace {
int dbglev;
FILE *dbgout;

constexpr int DEBUG_FILE_OPTION = 256;

char const *const kovi_authors[] = {"The zunk developers", nullptr};

struct argp_option const options[] = {
    {"debug", 'd', "NUMBER", 0, "set debug level", 0},
    {"debug-file", DEBUG_FILE_OPTION, "FILE", 0, "set debug output file name", 0},
    {nullptr, 0, nullptr, 0, nullptr, 0}};

[[noreturn]] void cannot_open(char const *file) {
  error(1, errno, "cannot open %s", file);
  abort();
}

FILE *open_debug_file(char const *file) {
  FILE *f = fopen(file, "w");
  if (!f) cannot_open(file);
  return f;
}

error_t parse_opt(int key, char *arg, struct argp_state *state) {
  switch (key) {
    case 'd':
      // A C integer constant; the text is deliberately not checked.
      dbglev = static_cast<int>(strtol(arg, nullptr, 0));
      break;
    case DEBUG_FILE_OPTION:
      dbgout = open_debug_file(arg);
      break;
    case ARGP_KEY_FINI:
      if (dbglev) {
        if (!dbgout) dbgout = stderr;
      } else if (dbgout) {
        dbglev = 1;
      }
      break;
    default:
      (void)state;
      return ARGP_ERR_UNKNOWN;
  }
  return 0;
}

struct argp const kovi_argp = {options, parse_opt, "[FILE]",
                          "Manipulate a tape drive, accepting commands from a remote process",
                          nullptr, nullptr, nullptr};

void parse_command_line(int argc, char **argv) {
  int index;
  error_t err = argp_parse(&kovi_argp, argc, argv, ARGP_IN_ORDER, &index, nullptr);
  if (err) exit(1);
  switch (argc - index) {
    case 0:
      break;
    case 1:
      dbgout = open_debug_file(argv[index]);
      dbglev = 1;
      break;
    default:
      error(1, 0, "too many arguments");
  }
}

void kovi_error_message(int code, char const *msg) {
  if (dbglev >= 10) fprintf(dbgout, "S: E%d\nS: %s\n", code, msg);
  if (dbglev >= 1) fprintf(dbgout, "error: %s\n", msg);
  printf("E%d\n%s\n", code, msg);
  fflush(stdout);
}
}  // namespace

// The server has no fatal-exit path of its own: it tells its client and stops.
void xalloc_die() {
  kovi_error_message(ENOMEM, strerror(ENOMEM));
  exit(1);
}

int main(int argc, char **argv) {
  set_program_name(argv[0]);
  xalloc_install_new_handler();
  argp_version_setup("kovi", kovi_authors);
  if (isatty(STDOUT_FILENO)) setlocale(LC_ALL, "");
  parse_command_line(argc, argv);
  return 0;
}
