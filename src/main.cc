// The archiver's main program: start-up, the one operation, the end of the run.
#include <errno.h>
#include <error.h>
#include <locale.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "lib/paxexit.h"
#include "lib/stdopen.h"
#include "src/compare.h"
#include "src/create.h"
#include "src/delete.h"
#include "src/extract.h"
#include "src/list.h"
#include "src/listing.h"
#include "src/names.h"
#include "src/options.h"
#include "src/restore.h"
#include "src/settings.h"
#include "src/update.h"
#include "src/volume.h"
#include "src/zunk.h"
#include "support/closeout.h"
#include "support/exitfail.h"
#include "support/progname.h"
#include "support/quotearg.h"
#include "support/xalloc.h"

// Sets up the process, decodes the options, runs the one chosen operation and turns the outcome
// into the exit status. Operations that only read members hand a callback to read_and; the others
// have their own entry points. Errors along the way raise the shared exit_status, which finish_run
// reports after the last output is closed and main returns.
#define obstack_chunk_alloc xmalloc
#define obstack_chunk_free free

namespace {
void run_operation() {
  switch (subcommand_option) {
    // No break follows: were usage to return, control would run on into update_archive.
    case UNKNOWN_SUBCOMMAND:
      error(0, 0, "%s", "You must specify one of the `-Acdtrux' or `--test-label'  options");
      usage(2);
    case APPEND_SUBCOMMAND:
    case CAT_SUBCOMMAND:
    case UPDATE_SUBCOMMAND:
      update_archive();
      break;
    case CREATE_SUBCOMMAND:
      create_archive();
      break;
    case DELETE_SUBCOMMAND:
      delete_archive_members();
      break;
    case DIFF_SUBCOMMAND:
      diff_init();
      read_and(diff_archive);
      break;
    case EXTRACT_SUBCOMMAND:
      extr_init();
      read_and(extract_archive);
      // Delayed directory attributes and links, also when no member came.
      extract_finish();
      break;
    case LIST_SUBCOMMAND:
      read_and(list_archive);
      break;
    case TEST_LABEL_SUBCOMMAND:
      test_archive_label();
      break;
    default:
      break;
  }
}

// A listing lost on its way to the index file must not end in success.
void close_index_file() {
  // stdout and stderr are left open here; finish_run closes them at the very end.
  if (!index_file_name || stdlis == stdout || stdlis == stderr) return;
  if (close_stream(stdlis) != 0) {
    // Lines are flushed one by one, so the failure is usually known before the close.
    int e = errno ? errno : listing_errno;
    error(0, e, "%s: %s", quotearg_colon(index_file_name), "write error");
    set_exit_status(2);
  }
  // Leaves no closed stream in stdlis and sends finish_run down its stderr branch.
  stdlis = stderr;
}

void finish_run() {
  if (totals_option) print_total_stats();
  if (check_links_option) check_links();
  if (volno_file_option) closeout_volume_number();
  free(archive_name_array);
  archive_name_array = nullptr;
  name_term();
  close_index_file();

  // Tested after close_index_file, so that a failed index write also brings this message.
  if (exit_status == 2)
    error(0, 0, "%s", "Exiting with failure status due to previous errors");

  if (stdlis == stdout) {
    close_stdout();
  } else if (ferror(stderr) || fclose(stderr) != 0) {
    set_exit_status(2);
  }
}
}  // namespace

int main(int argc, char **argv) {
  set_start_time();
  set_program_name(argv[0]);
  setlocale(LC_ALL, "");
  xalloc_install_new_handler();

  // The status the support library exits with on its own fatal errors, such as a failed
  // close_stdout.
  exit_failure = 2;
  exit_status = 0;
  filename_terminator = '\n';
  set_quoting_style(nullptr, escape_quoting_style);

  stdopen();

  allocated_archive_names = 10;
  archive_name_array =
      static_cast<char const **>(xmalloc(sizeof(char const *) * allocated_archive_names));
  archive_names = 0;

  obstack_init(&argv_stk);

  // Writing to a pipe whose reader has gone now fails with EPIPE instead of killing the process.
  signal(SIGPIPE, SIG_IGN);
  // An ignored SIGCHLD would be inherited across exec, and waiting for a child could then fail
  // with ECHILD.
  signal(SIGCHLD, SIG_DFL);

  decode_options(argc, argv);
  name_init();
  if (volno_file_option) init_volume_number();

  run_operation();

  finish_run();
  return exit_status;
}
