// Option decoding: old-style letters, ZUNK_OPTIONS, -T lists, the checks after parsing, and help.
#include "src/options.h"

#include <error.h>
#include <stdarg.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/paxerror.h"
#include "lib/prepargs.h"
#include "src/checkpoint.h"
#include "src/listing.h"
#include "src/misc.h"
#include "src/option_table.h"
#include "src/settings.h"
#include "src/suffix.h"
#include "src/warning.h"
#include "src/zunk.h"
#include "support/backupfile.h"
#include "support/exclude.h"
#include "support/getdate.h"
#include "support/progname.h"
#include "support/quotearg.h"
#include "support/version_etc.h"
#include "support/xalloc.h"

#define obstack_chunk_alloc xmalloc
#define obstack_chunk_free free

namespace {
__attribute__((format(printf, 1, 0))) void print_message(char const *format, va_list args) {
  char *message = xvasprintf(format, args);
  error(0, 0, "%s", message);
  free(message);
}
}  // namespace

void usage_error(char const *format, ...) {
  va_list args;
  va_start(args, format);
  print_message(format, args);
  va_end(args);
  usage(2);
}

void decode_fatal(char const *format, ...) {
  va_list args;
  va_start(args, format);
  print_message(format, args);
  va_end(args);
  fatal_exit();
}

namespace {

char const *const authors[] = {"Avery Lindqvist", "Morgan Tapewright", "Sam Okonedo", nullptr};

// The option that claimed standard input first.
char const *stdin_used_by;

// Device and inode of each -T file read so far.
struct file_id {
  dev_t dev;
  ino_t ino;
};
std::vector<file_id> &file_id_list = *new std::vector<file_id>;

// The stream that answers confirm(), and whether it has run dry.
FILE *confirm_file;
bool confirm_file_eof;

char add_file_word[] = "--add-file";

// The argument vectors built here; the parser and the names point into them
// until the program ends.
std::vector<char **> &argument_vectors = *new std::vector<char **>;

char **new_argument_vector(size_t count) {
  char **vector = static_cast<char **>(xnmalloc(count + 1, sizeof *vector));
  argument_vectors.push_back(vector);
  return vector;
}

// Builds the vector of an old-style first argument: one option per letter, each
// letter that takes an argument followed by the next argument not yet taken.
void expand_old_style(int *argc, char ***argv) {
  char **in = *argv;
  char **in_end = in + *argc;
  char const *letters = in[1];
  int new_argc = *argc - 1 + static_cast<int>(strlen(letters));
  char **vector = new_argument_vector(new_argc);
  char **out = vector;
  *out++ = in[0];
  in += 2;
  for (char const *p = letters; *p; p++) {
    char *option = xcharalloc(3);
    option[0] = '-';
    option[1] = *p;
    option[2] = '\0';
    *out++ = option;
    struct argp_option const *row = find_argp_option(options, static_cast<unsigned char>(*p));
    if (row && row->arg) {
      if (in == in_end) usage_error("Old option `%c' requires an argument.", *p);
      *out++ = *in++;
    }
  }
  while (in != in_end) *out++ = *in++;
  *out = nullptr;
  *argc = new_argc;
  *argv = vector;
}

// The time stamp of a sample file named as a date argument.
void sample_file_date(char const *text, struct timespec *ts) {
  struct stat st;
  if (deref_stat(dereference_option, text, &st) != 0) {
    stat_error(text);
    usage_error("%s", "Date sample file not found");
  }
  *ts = st.st_mtim;
}

bool both_braces(char const *value, size_t length) {
  return length >= 2 && value[0] == '{' && value[length - 1] == '}';
}

// Appends one --pax-option item to out, replacing a braced date value by its seconds.
void expand_pax_item(decode_state *state, std::string &out, char const *item, size_t length) {
  char const *eq = static_cast<char const *>(memchr(item, '=', length));
  if (!eq) {
    out.append(item, length);
    return;
  }
  out.append(item, eq + 1 - item);
  char const *value = eq + 1;
  char const *end = item + length;
  while (value < end && isspace(static_cast<unsigned char>(*value))) value++;
  size_t value_length = end - value;
  if (both_braces(value, value_length)) {
    std::string date(value + 1, value_length - 2);
    // What a date that is not understood leaves here (and the message shows).
    struct timespec ts = {0, 0};
    if (get_date_or_file(state, "--pax-option", date.c_str(), &ts) == 0) {
      // Signed, so that dates before 1970 keep their meaning.
      char seconds[32];
      snprintf(seconds, sizeof seconds, "%" PRIdMAX, static_cast<intmax_t>(ts.tv_sec));
      out += seconds;
      return;
    }
  }
  out.append(value, value_length);
}

bool is_stdin_name(char const *name) { return strcmp(name, "-") == 0; }

// A compression program reads or writes the archive through a pipe, which
// neither verification nor a change of volume can work on.
void check_compression_program() {
  if (!use_compress_program_option) return;
  if (verify_option) usage_error("%s", "Cannot verify compressed archives");
  if (multi_volume_option) usage_error("%s", "Cannot use multi-volume compressed archives");
}

// Rejects the combinations of options that cannot work together, in a fixed order.
void check_options(decode_state *ds) {
  if ((volume_label_option && subcommand_option == CREATE_SUBCOMMAND) || incremental_option ||
      multi_volume_option || sparse_option)
    assert_format(EXTENSION_FORMATS_MASK);

  if (occurrence_option) {
    if (!ds->input_files) usage_error("%s", "--occurrence is meaningless without a file list");
    switch (subcommand_option) {
      case DELETE_SUBCOMMAND:
      case DIFF_SUBCOMMAND:
      case EXTRACT_SUBCOMMAND:
      case LIST_SUBCOMMAND:
        break;
      default:
        usage_error("%s", "--occurrence cannot be used in the requested operation mode");
    }
  }

  if (archive_names == 0) {
    char const *tape = getenv("TAPE");
    archive_names = 1;
    archive_name_array[0] = tape ? tape : DEFAULT_ARCHIVE;
  }
  if (archive_names > 1 && !multi_volume_option)
    usage_error("%s", "Multiple archive files require `-M' option");

  if (listed_incremental_option && newer_mtime_option.tv_nsec >= 0)
    usage_error("%s", "Cannot combine --listed-incremental with --newer");
  if (incremental_level != -1 && !listed_incremental_option)
    error(0, 0, "%s", "--level is meaningless without --listed-incremental");

  if (volume_label_option && (archive_format == YAX_FORMAT || archive_format == OLDYAX_FORMAT)) {
    // The label goes into the name field of a header, which the multi-volume
    // writer shares with its " Volume N" suffix.
    unsigned long limit = multi_volume_option ? 81 : 99;
    if (strlen(volume_label_option) > limit)
      usage_error("%s: Volume label is too long (limit is %lu bytes)",
                  quotearg_colon(volume_label_option), limit);
  }

  if (verify_option && multi_volume_option)
    usage_error("%s", "Cannot verify multi-volume archives");
  check_compression_program();
  if (use_compress_program_option) {
    if (subcommand_option == UPDATE_SUBCOMMAND || subcommand_option == APPEND_SUBCOMMAND ||
        subcommand_option == DELETE_SUBCOMMAND)
      usage_error("%s", "Cannot update compressed archives");
    if (subcommand_option == CAT_SUBCOMMAND)
      usage_error("%s", "Cannot concatenate compressed archives");
  }

  if (ds->pax_option && archive_format != POSIX_FORMAT && subcommand_option != EXTRACT_SUBCOMMAND &&
      subcommand_option != DIFF_SUBCOMMAND && subcommand_option != LIST_SUBCOMMAND)
    usage_error("%s", "--pax-option can be used only on POSIX archives");

  if (recursive_unlink_option) old_files_option = UNLINK_FIRST_OLD_FILES;

  if (subcommand_option == TEST_LABEL_SUBCOMMAND) {
    // Without names the label is printed; with them the run only answers by its status.
    if (!ds->input_files) verbose_option++;
  } else if (utc_option) {
    verbose_option = 2;
  }

  if (tape_length_option && tape_length_option < static_cast<double>(record_size))
    usage_error("%s", "Volume length cannot be less than record size");

  if (same_order_option && listed_incremental_option)
    usage_error("%s", "--preserve-order is not compatible with --listed-incremental");
}

// The checks and settings that depend on the operation.
void check_operation(decode_state *ds) {
  switch (subcommand_option) {
    case CREATE_SUBCOMMAND:
      if (!ds->input_files && !files_from_option)
        usage_error("%s", "Cowardly refusing to create an empty archive");
      if (ds->compress_autodetect && archive_names && !is_stdin_name(archive_name_array[0])) {
        // A known suffix wins over a program given by option.
        set_comression_program_by_suffix(archive_name_array[0], use_compress_program_option);
        // The suffix comes after the checks against a compression program,
        // which must hold for it too: neither could work on a pipe.
        check_compression_program();
      }
      break;
    case EXTRACT_SUBCOMMAND:
    case LIST_SUBCOMMAND:
    case DIFF_SUBCOMMAND:
    case TEST_LABEL_SUBCOMMAND:
      for (size_t i = 0; i < archive_names; i++)
        if (is_stdin_name(archive_name_array[i])) request_stdin("f");
      break;
    case CAT_SUBCOMMAND:
    case UPDATE_SUBCOMMAND:
    case APPEND_SUBCOMMAND:
      for (size_t i = 0; i < archive_names; i++)
        if (is_stdin_name(archive_name_array[i]))
          usage_error("%s", "Options `-Aru' are incompatible with `-f -'");
      break;
    default:
      break;
  }
}

void open_listing_stream() {
  if (index_file_name) {
    if (FILE *file = fopen(index_file_name, "w")) {
      stdlis = file;
      return;
    }
    // Reported, and the listing goes where it would have gone without the option.
    open_error(index_file_name);
  }
  stdlis = to_stdout_option ? stderr : stdout;
}

void set_backup_settings(decode_state *ds) {
  if (ds->backup_suffix_string) simple_backup_suffix = xstrdup(ds->backup_suffix_string);
  if (backup_option) {
    backup_type = xget_version("--backup", ds->version_control_string);
    // Nothing is replaced on disk when the data goes to standard output or a command.
    if (backup_type == no_backups || to_stdout_option || to_command_option) backup_option = false;
  }
}

}  // namespace

void decode_options(int argc, char **argv) {
  argp_version_setup("zunk", authors);

  decode_state ds{};
  ds.include_anchored = EXCLUDE_ANCHORED;
  ds.backup_suffix_string = getenv("SIMPLE_BACKUP_SUFFIX");

  excluded = new_exclude();

  subcommand_option = UNKNOWN_SUBCOMMAND;
  archive_format = DEFAULT_FORMAT;
  blocking_factor = DEFAULT_BLOCKING;
  record_size = DEFAULT_BLOCKING * BLOCKSIZE;
  newer_mtime_option = {INT64_MIN, -1};
  recursion_option = FNM_LEADING_DIR;
  unquote_option = true;
  zunk_sparse_major = 1;
  zunk_sparse_minor = 0;
  owner_option = -1;
  group_option = -1;
  check_device_option = true;
  incremental_level = -1;
  seek_option = -1;

  if (argc > 1 && argv[1][0] != '-') expand_old_style(&argc, &argv);
  prepend_default_options(getenv("ZUNK_OPTIONS"), &argc, &argv);

  int index;
  if (argp_parse(&argp, argc, argv, ARGP_IN_ORDER, &index, &ds)) exit(2);

  if (ds.o_option) {
    if (subcommand_option == CREATE_SUBCOMMAND)
      set_archive_format("v7");
    else
      same_owner_option = -1;
  }

  // The parser may have replaced the vector while reading -T lists.
  for (int i = index; i < ds.final_argc; i++) record_member_name(&ds, ds.final_argv[i]);

  warn_regex_usage = ds.wildcards == DEFAULT_WILDCARDS;
  if (archive_format == DEFAULT_FORMAT) archive_format = ds.pax_option ? POSIX_FORMAT : YAX_FORMAT;

  check_options(&ds);
  check_operation(&ds);
  open_listing_stream();
  archive_name_cursor = archive_name_array;
  set_backup_settings(&ds);
  checkpoint_finish_compile();
  report_textual_dates(&ds);
}

struct argp_option const *find_argp_option(struct argp_option const *table, int key) {
  for (; table->name || table->key || table->arg || table->flags || table->doc; table++)
    if (table->key == key) return table;
  return nullptr;
}

void request_stdin(char const *option) {
  if (stdin_used_by)
    usage_error("Options `-%s' and `-%s' both want standard input", stdin_used_by, option);
  stdin_used_by = option;
}

void add_file_id(char const *file) {
  struct stat st;
  if (stat(file, &st) != 0) stat_fatal(file);
  for (file_id const &id : file_id_list)
    if (id.dev == st.st_dev && id.ino == st.st_ino)
      decode_fatal("%s: file list already read", quotearg_colon(file));
  file_id_list.push_back({st.st_dev, st.st_ino});
}

read_file_list_state read_name_from_file(FILE *stream, struct obstack *stk, int term) {
  size_t length = 0;
  int c;
  while ((c = getc(stream)) != EOF && c != term) {
    if (c == '\0') return file_list_zero;
    obstack_1grow(stk, c);
    length++;
  }
  if (length == 0) return c == EOF ? file_list_end : file_list_skip;
  obstack_1grow(stk, '\0');
  return file_list_success;
}

void update_argv(char const *file, struct argp_state *state) {
  bool from_stdin = is_stdin_name(file);
  FILE *stream;
  if (from_stdin) {
    request_stdin("T");
    stream = stdin;
  } else {
    add_file_id(file);
    stream = fopen(file, "r");
    if (!stream) open_fatal(file);
  }

  // The names of this file are one growing object on argv_stk, each with its NUL.
  int term = filename_terminator;
  size_t count = 0;
  for (;;) {
    read_file_list_state got = read_name_from_file(stream, &argv_stk, term);
    if (got == file_list_end) break;
    if (got == file_list_success) {
      count++;
    } else if (got == file_list_zero) {
      if (warning_enabled(WARN_FILENAME_WITH_NULS))
        error(0, 0, "%s: file name read contains nul character", quotearg_colon(file));
      // Everything read so far becomes one name, its separators newlines; the
      // file evidently holds NUL-separated names, so the rest is read that way.
      size_t size = obstack_object_size(&argv_stk);
      char const *p = static_cast<char const *>(obstack_finish(&argv_stk));
      for (; size > 0; size--, p++) obstack_1grow(&argv_stk, *p ? *p : '\n');
      obstack_1grow(&argv_stk, '\0');
      count = 1;
      term = '\0';
    }
  }
  // A list cut short by a read error would silently leave files out.
  if (ferror(stream)) read_fatal(file);
  if (!from_stdin && fclose(stream) != 0) close_error(file);
  char *start = static_cast<char *>(obstack_finish(&argv_stk));
  if (count == 0) return;

  size_t extra = 0;
  if (term == '\0') {
    char const *p = start;
    for (size_t i = 0; i < count; i++, p += strlen(p) + 1)
      if (*p == '-') extra++;
  }

  int new_argc = state->argc + static_cast<int>(count + extra);
  char **vector = new_argument_vector(new_argc);
  char **out = vector;
  for (int i = 0; i < state->next; i++) *out++ = state->argv[i];
  char *p = start;
  for (size_t i = 0; i < count; i++, p += strlen(p) + 1) {
    // In a NUL-separated list every line is a name; in a newline list a line
    // that starts with a dash is an option (so a list may carry -C).
    if (term == '\0' && *p == '-') *out++ = add_file_word;
    *out++ = p;
  }
  for (int i = state->next; i <= state->argc; i++) *out++ = state->argv[i];
  state->argc = new_argc;
  state->argv = vector;
}

void head_argument_vector(struct argp_state *state) {
  char **vector = new_argument_vector(state->argc);
  std::copy(state->argv, state->argv + state->argc + 1, vector);
  vector[0] = const_cast<char *>(program_name);
  state->argv = vector;
}

bool confirm(char const *action, char const *name) {
  if (!confirm_file) {
    // Standard input already feeds the archive or a name list: ask the terminal.
    if (stdin_used_by) {
      confirm_file = fopen("/dev/tty", "r");
      if (!confirm_file) open_fatal("/dev/tty");
    } else {
      request_stdin("w");
      confirm_file = stdin;
    }
  }

  fprintf(stdlis, "%s %s?", action, quote(name));
  fflush(stdlis);

  bool yes = false;
  if (!confirm_file_eof) {
    char *line = nullptr;
    size_t size = 0;
    if (getline(&line, &size, confirm_file) < 0)
      confirm_file_eof = true;
    else
      yes = rpmatch(line) > 0;
    free(line);
  }
  if (confirm_file_eof) {
    fputc('\n', stdlis);
    fflush(stdlis);
    return false;
  }
  return yes;
}

int get_date_or_file(decode_state *state, char const *option, char const *text,
                     struct timespec *ts) {
  if (text[0] == '/' || text[0] == '.') {
    sample_file_date(text, ts);
    return 0;
  }
  // The parser leaves *ts alone when it fails, so the time substituted is the one the
  // option held before: for a threshold, the "not set" minimum, which lets every file by.
  if (!get_date(ts, text, nullptr)) {
    error(0, 0, "Substituting %s for unknown date format %s", zunktime(*ts, false), quote(text));
    ts->tv_nsec = 0;
    return 1;
  }
  textual_date *record = new textual_date{*ts, option, xstrdup(text), state->textual_dates};
  state->textual_dates = record;
  return 0;
}

void report_textual_dates(decode_state *state) {
  textual_date *next;
  for (textual_date *p = state->textual_dates; p; p = next) {
    next = p->next;
    if (verbose_option) {
      char const *treated = zunktime(p->ts, true);
      if (strcmp(p->date, treated) != 0)
        error(0, 0, "Option %s: Treating date `%s' as %s", p->option, p->date, treated);
    }
    free(p->date);
    delete p;
  }
  state->textual_dates = nullptr;
}

char *expand_pax_option(decode_state *state, char const *text) {
  std::string out;
  char const *item = text;
  for (;;) {
    char const *comma = strchr(item, ',');
    size_t length = comma ? static_cast<size_t>(comma - item) : strlen(item);
    expand_pax_item(state, out, item, length);
    if (!comma) break;
    out += ',';
    item = comma + 1;
  }
  return xstrdup(out.c_str());
}

void zunk_list_quoting_styles(std::string &buffer, char const *prefix) {
  for (int i = 0; quoting_style_args[i]; i++) {
    buffer += prefix;
    buffer += quoting_style_args[i];
    buffer += '\n';
  }
}

char *format_default_settings() {
  return xasprintf("--format=%s -f%s -b%d --quoting-style=%s --kovi-command=%s --rsh-command=%s",
                   archive_format_string(YAX_FORMAT), DEFAULT_ARCHIVE, DEFAULT_BLOCKING,
                   quoting_style_args[escape_quoting_style], DEFAULT_KOVI_COMMAND,
                   DEFAULT_RSH_COMMAND);
}

char *zunk_help_filter(int key, char const *text, void *) {
  char const *program = nullptr;
  switch (key) {
    case 'j':
      program = "bzip2";
      break;
    case 'z':
      program = "gzip";
      break;
    case 'Z':
      program = "compress";
      break;
    case LZIP_OPTION:
      program = "lzip";
      break;
    case LZMA_OPTION:
      program = "lzma";
      break;
    case 'J':
      program = "xz";
      break;
    case ARGP_KEY_HELP_EXTRA: {
      std::string extra = "Valid arguments for the --quoting-style option are:\n\n";
      zunk_list_quoting_styles(extra, "  ");
      char *defaults = format_default_settings();
      extra += "\n*This* zunk defaults to:\n";
      extra += defaults;
      extra += '\n';
      free(defaults);
      return xstrdup(extra.c_str());
    }
    default:
      return const_cast<char *>(text);
  }
  return xasprintf("filter the archive through %s", program);
}
