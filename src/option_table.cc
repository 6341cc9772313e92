// The archiver's option table for argp and the handler that applies each option.
#include "src/option_table.h"

#include <error.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/checkpoint.h"
#include "src/create.h"
#include "src/names.h"
#include "src/options.h"
#include "src/pax_options.h"
#include "src/settings.h"
#include "src/transform.h"
#include "src/warning.h"
#include "src/zunk.h"
#include "support/argmatch.h"
#include "support/closeout.h"
#include "support/exclude.h"
#include "support/modechange.h"
#include "support/progname.h"
#include "support/quotearg.h"
#include "support/xalloc.h"
#include "support/xstrtol.h"

// A group header row.
#define GRH(text, group) \
  { nullptr, 0, nullptr, 0, text, group }

// clang-format off
struct argp_option const options[] = {
  GRH("Main operation mode:", 10),
  {"list", 't', nullptr, 0, "list the contents of an archive", 11},
  {"extract", 'x', nullptr, 0, "extract files from an archive", 11},
  {"get", 0, nullptr, OPTION_ALIAS, nullptr, 11},
  {"create", 'c', nullptr, 0, "create a new archive", 11},
  {"diff", 'd', nullptr, 0, "find differences between archive and file system", 11},
  {"compare", 0, nullptr, OPTION_ALIAS, nullptr, 11},
  {"append", 'r', nullptr, 0, "append files to the end of an archive", 11},
  {"update", 'u', nullptr, 0, "only append files newer than copy in archive", 11},
  {"catenate", 'A', nullptr, 0, "append zunk files to an archive", 11},
  {"concatenate", 0, nullptr, OPTION_ALIAS, nullptr, 11},
  {"delete", DELETE_OPTION, nullptr, 0, "delete from the archive (not on mag tapes!)", 11},
  {"test-label", TEST_LABEL_OPTION, nullptr, 0, "test the archive volume label and exit", 11},

  GRH("Operation modifiers:", 20),
  {"sparse", 'S', nullptr, 0, "handle sparse files efficiently", 21},
  {"sparse-version", SPARSE_VERSION_OPTION, "MAJOR[.MINOR]", 0,
   "set version of the sparse format to use (implies --sparse)", 21},
  {"incremental", 'G', nullptr, 0, "handle old YAX-format incremental backup", 21},
  {"listed-incremental", 'g', "FILE", 0, "handle new YAX-format incremental backup", 21},
  {"level", LEVEL_OPTION, "NUMBER", 0, "dump level for created listed-incremental archive", 21},
  {"ignore-failed-read", IGNORE_FAILED_READ_OPTION, nullptr, 0,
   "do not exit with nonzero on unreadable files", 21},
  {"occurrence", OCCURRENCE_OPTION, "NUMBER", OPTION_ARG_OPTIONAL,
   "process only the NUMBERth occurrence of each file in the archive; this option is valid "
   "only in conjunction with one of the subcommands --delete, --diff, --extract or --list "
   "and when a list of files is given either on the command line or via the -T option; "
   "NUMBER defaults to 1", 21},
  {"seek", 'n', nullptr, 0, "archive is seekable", 21},
  {"no-seek", NO_SEEK_OPTION, nullptr, 0, "archive is not seekable", 21},
  {"no-check-device", NO_CHECK_DEVICE_OPTION, nullptr, 0,
   "do not check device numbers when creating incremental archives", 21},
  {"check-device", CHECK_DEVICE_OPTION, nullptr, 0,
   "check device numbers when creating incremental archives (default)", 21},

  GRH("Overwrite control:", 30),
  {"verify", 'W', nullptr, 0, "attempt to verify the archive after writing it", 31},
  {"remove-files", REMOVE_FILES_OPTION, nullptr, 0,
   "remove files after adding them to the archive", 31},
  {"keep-old-files", 'k', nullptr, 0, "don't replace existing files when extracting", 31},
  {"keep-newer-files", KEEP_NEWER_FILES_OPTION, nullptr, 0,
   "don't replace existing files that are newer than their archive copies", 31},
  {"overwrite", OVERWRITE_OPTION, nullptr, 0, "overwrite existing files when extracting", 31},
  {"unlink-first", 'U', nullptr, 0,
   "remove each file prior to extracting over it", 31},
  {"recursive-unlink", RECURSIVE_UNLINK_OPTION, nullptr, 0,
   "empty hierarchies prior to extracting directory", 31},
  {"no-overwrite-dir", NO_OVERWRITE_DIR_OPTION, nullptr, 0,
   "preserve metadata of existing directories", 31},
  {"overwrite-dir", OVERWRITE_DIR_OPTION, nullptr, 0,
   "overwrite metadata of existing directories when extracting (default)", 31},

  GRH("Select output stream:", 40),
  {"to-stdout", 'O', nullptr, 0, "extract files to standard output", 41},
  {"to-command", TO_COMMAND_OPTION, "COMMAND", 0, "pipe extracted files to another program", 41},
  {"ignore-command-error", IGNORE_COMMAND_ERROR_OPTION, nullptr, 0,
   "ignore exit codes of children", 41},
  {"no-ignore-command-error", NO_IGNORE_COMMAND_ERROR_OPTION, nullptr, 0,
   "treat non-zero exit codes of children as error", 41},

  GRH("Handling of file attributes:", 50),
  {"owner", OWNER_OPTION, "NAME", 0, "force NAME as owner for added files", 51},
  {"group", GROUP_OPTION, "NAME", 0, "force NAME as group for added files", 51},
  {"mtime", MTIME_OPTION, "DATE-OR-FILE", 0,
   "set mtime for added files from DATE-OR-FILE", 51},
  {"mode", MODE_OPTION, "CHANGES", 0, "force (symbolic) mode CHANGES for added files", 51},
  {"atime-preserve", ATIME_PRESERVE_OPTION, "METHOD", OPTION_ARG_OPTIONAL,
   "preserve access times on dumped files, either by restoring the times after reading "
   "(METHOD='replace'; default) or by not setting the times in the first place "
   "(METHOD='system')", 51},
  {"touch", 'm', nullptr, 0, "don't extract file modified time", 51},
  {"same-owner", SAME_OWNER_OPTION, nullptr, 0,
   "try extracting files with the same ownership as exists in the archive", 51},
  {"no-same-owner", NO_SAME_OWNER_OPTION, nullptr, 0,
   "extract files as yourself (default for ordinary users)", 51},
  {"numeric-owner", NUMERIC_OWNER_OPTION, nullptr, 0,
   "always use numbers for user/group names", 51},
  {"preserve-permissions", 'p', nullptr, 0,
   "extract information about file permissions (default for superuser)", 51},
  {"same-permissions", 0, nullptr, OPTION_ALIAS, nullptr, 51},
  {"no-same-permissions", NO_SAME_PERMISSIONS_OPTION, nullptr, 0,
   "apply the user's umask when extracting permissions from the archive "
   "(default for ordinary users)", 51},
  {"preserve-order", 's', nullptr, 0,
   "sort names to extract to match archive", 51},
  {"same-order", 0, nullptr, OPTION_ALIAS, nullptr, 51},
  {"preserve", PRESERVE_OPTION, nullptr, 0,
   "same as both -p and -s", 51},
  {"delay-directory-restore", DELAY_DIRECTORY_RESTORE_OPTION, nullptr, 0,
   "delay setting modification times and permissions of extracted directories until the "
   "end of extraction", 51},
  {"no-delay-directory-restore", NO_DELAY_DIRECTORY_RESTORE_OPTION, nullptr, 0,
   "cancel the effect of --delay-directory-restore option", 51},

  GRH("Device selection and switching:", 60),
  {"file", 'f', "ARCHIVE", 0, "use archive file or device ARCHIVE", 61},
  {"force-local", FORCE_LOCAL_OPTION, nullptr, 0,
   "archive file is local even if it has a colon", 61},
  {"kovi-command", KOVI_COMMAND_OPTION, "COMMAND", 0,
   "use given kovi COMMAND instead of the default", 61},
  {"rsh-command", RSH_COMMAND_OPTION, "COMMAND", 0,
   "use remote COMMAND instead of rsh", 61},
  {nullptr, '0', nullptr, OPTION_HIDDEN, nullptr, 61},
  {nullptr, '1', nullptr, OPTION_HIDDEN, nullptr, 61},
  {nullptr, '2', nullptr, OPTION_HIDDEN, nullptr, 61},
  {nullptr, '3', nullptr, OPTION_HIDDEN, nullptr, 61},
  {nullptr, '4', nullptr, OPTION_HIDDEN, nullptr, 61},
  {nullptr, '5', nullptr, OPTION_HIDDEN, nullptr, 61},
  {nullptr, '6', nullptr, OPTION_HIDDEN, nullptr, 61},
  {nullptr, '7', nullptr, OPTION_HIDDEN, nullptr, 61},
  {nullptr, '8', nullptr, OPTION_HIDDEN, nullptr, 61},
  {nullptr, '9', nullptr, OPTION_HIDDEN, nullptr, 61},
  {"multi-volume", 'M', nullptr, 0, "create/list/extract multi-volume archive", 61},
  {"tape-length", 'L', "NUMBER", 0, "change tape after writing NUMBER x 1024 bytes", 61},
  {"info-script", 'F', "NAME", 0,
   "run script at end of each tape (implies -M)", 61},
  {"new-volume-script", 0, nullptr, OPTION_ALIAS, nullptr, 61},
  {"volno-file", VOLNO_FILE_OPTION, "FILE", 0,
   "use/update the volume number in FILE", 61},

  GRH("Device blocking:", 70),
  {"blocking-factor", 'b', "BLOCKS", 0, "BLOCKS x 512 bytes per record", 71},
  {"record-size", RECORD_SIZE_OPTION, "NUMBER", 0,
   "NUMBER of bytes per record, multiple of 512", 71},
  {"ignore-zeros", 'i', nullptr, 0, "ignore zeroed blocks in archive (means EOF)", 71},
  {"read-full-records", 'B', nullptr, 0, "reblock as we read (for 4.2BSD pipes)", 71},

  GRH("Archive format selection:", 80),
  {"format", 'H', "FORMAT", 0, "create archive of the given format", 81},
  {nullptr, 0, nullptr, 0, "FORMAT is one of the following:", 82},
  {"  v7", 0, nullptr, OPTION_DOC | OPTION_NO_USAGE, "old V7 zunk format", 83},
  {"  oldyax", 0, nullptr, OPTION_DOC | OPTION_NO_USAGE, "YAX format as per zunk <= 1.12", 83},
  {"  yax", 0, nullptr, OPTION_DOC | OPTION_NO_USAGE, "YAX zunk 1.13.x format", 83},
  {"  ustar", 0, nullptr, OPTION_DOC | OPTION_NO_USAGE, "POSIX 1003.1-1988 (ustar) format", 83},
  {"  pax", 0, nullptr, OPTION_DOC | OPTION_NO_USAGE, "POSIX 1003.1-2001 (pax) format", 83},
  {"  posix", 0, nullptr, OPTION_DOC | OPTION_NO_USAGE, "same as pax", 83},
  {"old-archive", OLD_ARCHIVE_OPTION, nullptr, 0, "same as --format=v7", 88},
  {"portability", 0, nullptr, OPTION_ALIAS, nullptr, 88},
  {"posix", POSIX_OPTION, nullptr, 0, "same as --format=posix", 88},
  {"pax-option", PAX_OPTION, "keyword[[:]=value][,keyword[[:]=value]]...", 0,
   "control pax keywords", 88},
  {"label", 'V', "TEXT", 0,
   "create archive with volume name TEXT; at list/extract time, use TEXT as a globbing "
   "pattern for volume name", 88},

  GRH("Compression options:", 90),
  {"auto-compress", 'a', nullptr, 0,
   "use archive suffix to determine the compression program", 91},
  {"no-auto-compress", NO_AUTO_COMPRESS_OPTION, nullptr, 0,
   "do not use archive suffix to determine the compression program", 91},
  {"use-compress-program", 'I', "PROG", 0,
   "filter through PROG (must accept -d)", 91},
  {"bzip2", 'j', nullptr, 0, nullptr, 91},
  {"gzip", 'z', nullptr, 0, nullptr, 91},
  {"gunzip", 0, nullptr, OPTION_ALIAS, nullptr, 91},
  {"ungzip", 0, nullptr, OPTION_ALIAS, nullptr, 91},
  {"compress", 'Z', nullptr, 0, nullptr, 91},
  {"uncompress", 0, nullptr, OPTION_ALIAS, nullptr, 91},
  {"lzip", LZIP_OPTION, nullptr, 0, nullptr, 91},
  {"lzma", LZMA_OPTION, nullptr, 0, nullptr, 91},
  {"lzop", LZOP_OPTION, nullptr, 0, nullptr, 91},
  {"xz", 'J', nullptr, 0, nullptr, 91},

  GRH("Local file selection:", 100),
  {"add-file", ARGP_KEY_ARG, "FILE", 0,
   "add given FILE to the archive (useful if its name starts with a dash)", 101},
  {"directory", 'C', "DIR", 0, "change to directory DIR", 101},
  {"files-from", 'T', "FILE", 0, "get names to extract or create from FILE", 101},
  {"null", NULL_OPTION, nullptr, 0, "-T reads null-terminated names, disable -C", 101},
  {"no-null", NO_NULL_OPTION, nullptr, 0,
   "disable the effect of the previous --null option", 101},
  {"unquote", UNQUOTE_OPTION, nullptr, 0,
   "unquote filenames read with -T (default)", 101},
  {"no-unquote", NO_UNQUOTE_OPTION, nullptr, 0, "do not unquote filenames read with -T", 101},
  {"exclude", EXCLUDE_OPTION, "PATTERN", 0, "exclude files, given as a PATTERN", 101},
  {"exclude-from", 'X', "FILE", 0, "exclude patterns listed in FILE", 101},
  {"exclude-caches", EXCLUDE_CACHES_OPTION, nullptr, 0,
   "exclude contents of directories containing CACHEDIR.TAG, except for the tag file itself",
   101},
  {"exclude-caches-under", EXCLUDE_CACHES_UNDER_OPTION, nullptr, 0,
   "exclude everything under directories containing CACHEDIR.TAG", 101},
  {"exclude-caches-all", EXCLUDE_CACHES_ALL_OPTION, nullptr, 0,
   "exclude directories containing CACHEDIR.TAG", 101},
  {"exclude-tag", EXCLUDE_TAG_OPTION, "FILE", 0,
   "exclude contents of directories containing FILE, except for FILE itself", 101},
  {"exclude-tag-under", EXCLUDE_TAG_UNDER_OPTION, "FILE", 0,
   "exclude everything under directories containing FILE", 101},
  {"exclude-tag-all", EXCLUDE_TAG_ALL_OPTION, "FILE", 0,
   "exclude directories containing FILE", 101},
  {"exclude-vcs", EXCLUDE_VCS_OPTION, nullptr, 0, "exclude version control system directories",
   101},
  {"exclude-backups", EXCLUDE_BACKUPS_OPTION, nullptr, 0, "exclude backup and lock files", 101},
  {"no-recursion", NO_RECURSION_OPTION, nullptr, 0, "avoid descending automatically in directories",
   101},
  {"recursion", RECURSION_OPTION, nullptr, 0, "recurse into directories (default)", 101},
  {"one-file-system", ONE_FILE_SYSTEM_OPTION, nullptr, 0,
   "stay in local file system when creating archive", 101},
  {"absolute-names", 'P', nullptr, 0, "don't strip leading `/'s from file names", 101},
  {"dereference", 'h', nullptr, 0,
   "follow symlinks; archive and dump the files they point to", 101},
  {"hard-dereference", HARD_DEREFERENCE_OPTION, nullptr, 0,
   "follow hard links; archive and dump the files they refer to", 101},
  {"starting-file", 'K', "MEMBER-NAME", 0, "begin at member MEMBER-NAME in the archive", 101},
  {"newer", 'N', "DATE-OR-FILE", 0,
   "only store files newer than DATE-OR-FILE", 101},
  {"after-date", 0, nullptr, OPTION_ALIAS, nullptr, 101},
  {"newer-mtime", NEWER_MTIME_OPTION, "DATE", 0,
   "compare date and time when data changed only", 101},
  {"backup", BACKUP_OPTION, "CONTROL", OPTION_ARG_OPTIONAL,
   "backup before removal, choose version CONTROL", 101},
  {"suffix", SUFFIX_OPTION, "STRING", 0,
   "backup before removal, override usual suffix ('~' unless overridden by environment "
   "variable SIMPLE_BACKUP_SUFFIX)", 101},

  GRH("File name transformations:", 110),
  {"strip-components", STRIP_COMPONENTS_OPTION, "NUMBER", 0,
   "strip NUMBER leading components from file names on extraction", 111},
  {"transform", TRANSFORM_OPTION, "EXPRESSION", 0,
   "use sed replace EXPRESSION to transform file names", 111},
  {"xform", 0, nullptr, OPTION_ALIAS, nullptr, 111},

  GRH("File name matching options (affect both exclude and include patterns):", 120),
  {"ignore-case", IGNORE_CASE_OPTION, nullptr, 0, "ignore case", 121},
  {"anchored", ANCHORED_OPTION, nullptr, 0, "patterns match file name start", 121},
  {"no-anchored", NO_ANCHORED_OPTION, nullptr, 0,
   "patterns match after any `/' (default for exclusion)", 121},
  {"no-ignore-case", NO_IGNORE_CASE_OPTION, nullptr, 0, "case sensitive matching (default)", 121},
  {"wildcards", WILDCARDS_OPTION, nullptr, 0, "use wildcards (default for exclusion)", 121},
  {"no-wildcards", NO_WILDCARDS_OPTION, nullptr, 0, "verbatim string matching", 121},
  {"no-wildcards-match-slash", NO_WILDCARDS_MATCH_SLASH_OPTION, nullptr, 0,
   "wildcards do not match `/'", 121},
  {"wildcards-match-slash", WILDCARDS_MATCH_SLASH_OPTION, nullptr, 0,
   "wildcards match `/' (default for exclusion)", 121},

  GRH("Informative output:", 130),
  {"verbose", 'v', nullptr, 0, "verbosely list files processed", 131},
  {"warning", WARNING_OPTION, "KEYWORD", 0, "warning control", 131},
  {"checkpoint", CHECKPOINT_OPTION, "NUMBER", OPTION_ARG_OPTIONAL,
   "display progress messages every NUMBERth record (default 10)", 131},
  {"checkpoint-action", CHECKPOINT_ACTION_OPTION, "ACTION", 0,
   "execute ACTION on each checkpoint", 131},
  {"check-links", 'l', nullptr, 0,
   "print a message if not all links are dumped", 131},
  {"totals", TOTALS_OPTION, "SIGNAL", OPTION_ARG_OPTIONAL,
   "print total bytes after processing the archive; with an argument - print total bytes "
   "when this SIGNAL is delivered; Allowed signals are: SIGHUP, SIGQUIT, SIGINT, SIGUSR1 and "
   "SIGUSR2; the names without SIG prefix are also accepted", 131},
  {"utc", UTC_OPTION, nullptr, 0, "print file modification times in UTC", 131},
  {"index-file", INDEX_FILE_OPTION, "FILE", 0, "send verbose output to FILE", 131},
  {"block-number", 'R', nullptr, 0, "show block number within archive with each message", 131},
  {"interactive", 'w', nullptr, 0, "ask for confirmation for every action", 131},
  {"confirmation", 0, nullptr, OPTION_ALIAS, nullptr, 131},
  {"show-defaults", SHOW_DEFAULTS_OPTION, nullptr, 0, "show zunk defaults", 131},
  {"show-omitted-dirs", SHOW_OMITTED_DIRS_OPTION, nullptr, 0,
   "when listing or extracting, list each directory that does not match search criteria", 131},
  {"show-transformed-names", SHOW_TRANSFORMED_NAMES_OPTION, nullptr, 0,
   "show file or archive names after transformation", 131},
  {"show-stored-names", 0, nullptr, OPTION_ALIAS, nullptr, 131},
  {"quoting-style", QUOTING_STYLE_OPTION, "STYLE", 0,
   "set name quoting style; see below for valid STYLE values", 131},
  {"quote-chars", QUOTE_CHARS_OPTION, "STRING", 0,
   "additionally quote characters from STRING", 131},
  {"no-quote-chars", NO_QUOTE_CHARS_OPTION, "STRING", 0,
   "disable quoting for characters from STRING", 131},

  GRH("Compatibility options:", 140),
  {nullptr, 'o', nullptr, 0,
   "when creating, same as --old-archive; when extracting, same as --no-same-owner", 141},

  GRH("Other options:", 150),
  {"restrict", RESTRICT_OPTION, nullptr, 0, "disable use of some potentially harmful options", -1},

  {nullptr, 0, nullptr, 0, nullptr, 0}
};
// clang-format on

#undef GRH

// The count takes in group headers, aliases, the FORMAT text rows and the closing all-null row,
// not just real options. Adding or dropping a row stops the build until the number is changed too,
// so the table cannot change unnoticed. The closing row must stay last, because argp reads the
// table up to it.
static_assert(sizeof options / sizeof options[0] == 178);

namespace {

// The vertical tab splits the text for argp: what stands before it is printed above the option
// list, what follows it below. Without the tab the notes on backups would move up in front of the
// options.
char const doc[] =
    "YAX `zunk' saves many files together into a single tape or disk archive, and can "
    "restore individual files from the archive.\n"
    "\n"
    "Examples:\n"
    "  zunk -cf archive.zunk foo bar  # Create archive.zunk from files foo and bar.\n"
    "  zunk -tvf archive.zunk         # List all files in archive.zunk verbosely.\n"
    "  zunk -xf archive.zunk          # Extract all files from archive.zunk.\n"
    "\v"
    "The backup suffix is `~', unless set with --suffix or SIMPLE_BACKUP_SUFFIX.\n"
    "The version control may be set with --backup or VERSION_CONTROL, values are:\n\n"
    "  none, off       never make backups\n"
    "  t, numbered     make numbered backups\n"
    "  nil, existing   numbered if numbered backups exist, simple otherwise\n"
    "  never, simple   always make simple backups\n";

// Version-control names excluded by --exclude-vcs, as literal names.
char const *const vcs_file_table[] = {
    "CVS",       ".cvsignore", "RCS",         "SCCS",         ".svn",    ".git", ".gitignore",
    ".arch-ids", "{arch}",     "=RELEASE-ID", "=meta-update", "=update", ".bzr", ".bzrignore",
    ".bzrtags",  ".hg",        ".hgignore",   ".hgtags",      "_darcs",  nullptr};

// Backup and lock file patterns excluded by --exclude-backups.
char const *const backup_file_table[] = {".#*", "*~", "#*#", nullptr};

// Runs parallel to atime_preserve_types: the index of the matched word picks the value, so both
// arrays must keep the same order. Only this one needs the closing null, since the search runs
// over the words.
char const *const atime_preserve_args[] = {"replace", "system", nullptr};
int const atime_preserve_types[] = {REPLACE_ATIME_PRESERVE, SYSTEM_ATIME_PRESERVE};

// Whoever starts the parser must pass a decode_state as its input pointer. The cast from void
// pointer checks nothing, so any other type there would be misread silently.
decode_state *state_of(struct argp_state *state) {
  return static_cast<decode_state *>(state->input);
}

// The exclusion options of a member name met now on the command line.
int name_options(decode_state const *ds) {
  // Wildcards are on for a name only after an explicit --wildcards, while pattern_options turns
  // them on unless --no-wildcards was given. With neither option, `*.c` is therefore literal as a
  // member name but a glob as an exclusion. The anchoring default in include_anchored is added for
  // names alone.
  return (ds->wildcards == ENABLE_WILDCARDS ? EXCLUDE_WILDCARDS : 0) | ds->include_anchored |
         ds->matching_flags | recursion_option;
}

// The exclusion options of a pattern met now on the command line.
int pattern_options(decode_state const *ds) {
  // include_anchored is left out on purpose of the result: a pattern is anchored only when
  // --anchored has put the bit into matching_flags.
  return (ds->wildcards != DISABLE_WILDCARDS ? EXCLUDE_WILDCARDS : 0) | ds->matching_flags |
         recursion_option;
}

// A decimal number made of digits only (after optional blanks), as the
// number-taking options accept it.
bool decimal_arg(char const *arg, uintmax_t *value) {
  // The base is fixed at 10, so `010` is ten here, whereas set_checkpoint reads it as eight. A
  // number too large for uintmax_t also gives false, and callers must not use *value then.
  // Narrower limits are left to each caller.
  return xstrtoumax(arg, nullptr, 10, value, "") == LONGINT_OK;
}

// The same number at the start of a text that goes on after it (*end).
bool decimal_prefix(char const *text, char **end, uintmax_t *value) {
  // The null suffix list makes the conversion stop at the first character it cannot use instead of
  // failing there. For `1.0` the value is 1 and *end points at `.0`. Text that does not start with
  // a number still gives false.
  return xstrtoumax(text, end, 10, value, nullptr) == LONGINT_OK;
}

// The user or group id of an --owner or --group argument: a name known to the
// database, else a number that fits the platform's signed 32-bit id type.
bool id_arg(char const *arg, bool user, int *id) {
  // An argument of 32 or more characters is not looked up at all and can pass only as a number.
  if (strlen(arg) <= 31) {
    if (user) {
      uid_t uid;
      // The lookup comes before the numeric reading, so a user whose name consists of digits wins
      // over the id with that value.
      if (uname_to_uid(arg, &uid)) {
        *id = static_cast<int>(uid);
        return true;
      }
    } else {
      gid_t gid;
      // Groups follow the same order as users; the branch is separate because the lookup function
      // and the id type differ.
      if (gname_to_gid(arg, &gid)) {
        *id = static_cast<int>(gid);
        return true;
      }
    }
  }
  uintmax_t n;
  // The bound keeps the cast below from changing the value: 2147483647 is accepted and 2147483648
  // refused. On failure *id is left as it was, and the caller reports the error.
  if (!decimal_arg(arg, &n) || n > INT32_MAX) return false;
  *id = static_cast<int>(n);
  return true;
}

// Reads MAJOR or MAJOR.MINOR and writes the three settings only after both parts have passed. For
// `1.0`, the first call yields 1 and leaves p at the dot, the second yields 0 and leaves p at the
// end of the text.
void set_sparse_version(char const *arg) {
  char *p;
  // The minor number starts at 0, so a bare `1` means the same as `1.0`.
  uintmax_t major, minor = 0;
  if (!decimal_prefix(arg, &p, &major) || major > INT_MAX)
    usage_error("%s", "Invalid sparse version value");
  if (*p) {
    // The operands must stay in this order: the dot is checked, then the second call moves p past
    // the minor digits, and only then does *p show whether anything follows. `1.` fails for want
    // of digits, and `1.0x` fails on the x.
    if (*p != '.' || !decimal_prefix(p + 1, &p, &minor) || *p || minor > INT_MAX)
      usage_error("%s", "Invalid sparse version value");
  }
  // Choosing a version implies --sparse, as the help text promises, so the user need not give
  // both.
  sparse_option = true;
  zunk_sparse_major = static_cast<int>(major);
  zunk_sparse_minor = static_cast<int>(minor);
}

// Handles three forms: no argument gives an interval of 10, a plain number gives that interval,
// and a leading dot also registers the dot action before the number is read.
void set_checkpoint(char const *arg) {
  if (!arg) {
    checkpoint_option = 10;
    return;
  }
  // With `.100` the action `.` is compiled first, then the pointer steps over the dot and `100` is
  // left to be parsed as the interval.
  if (*arg == '.') {
    checkpoint_compile_action(".");
    arg++;
  }
  // Unlike the other numbers, the interval may be written in any C base (0x10,
  // 010) and an empty rest (a lone dot) means 0, as the option is documented.
  char *end;
  // strtoul sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good number look bad.
  errno = 0;
  // A small negative number such as -5 is not rejected by strtoul but converted to a huge unsigned
  // value, which the INT_MAX test below then catches.
  unsigned long n = strtoul(arg, &end, 0);
  // A value the interval cannot hold is refused rather than wrapped.
  if (*end || errno == ERANGE || n > INT_MAX)
    decode_fatal("%s", "--checkpoint value is not an integer");
  checkpoint_option = static_cast<int>(n);
}

// Sets blocking_factor and record_size together, as set_record_size does from the other side. The
// two must always describe the same record, so of -b and --record-size the one given last decides
// both. With blocks of 512 bytes, `-b 20` gives a factor of 20 and a record of 10240 bytes.
void set_blocking_factor(char const *arg) {
  uintmax_t n;
  // decimal_arg must come first, since n has no value until it succeeds. The division by BLOCKSIZE
  // tests in advance that the product below fits in size_t; testing after the multiplication would
  // be too late, because an unsigned product wraps without notice.
  if (!decimal_arg(arg, &n) || n < 1 || n > INT32_MAX || n > SIZE_MAX / BLOCKSIZE)
    usage_error("%s: %s", quotearg_colon(arg), "Invalid blocking factor");
  blocking_factor = static_cast<int>(n);
  record_size = n * BLOCKSIZE;
}

// The counterpart of set_blocking_factor, starting from bytes: 10240 with blocks of 512 gives 20
// blocks. The checks run from the number itself to its divisibility and then to the block count,
// and nothing is stored until all have passed.
void set_record_size(char const *arg) {
  uintmax_t n;
  // The comparison with SIZE_MAX has an effect only where size_t is narrower than uintmax_t; there
  // it stops the assignment to record_size from cutting the number.
  if (!decimal_arg(arg, &n) || n > SIZE_MAX)
    usage_error("%s: %s", quotearg_colon(arg), "Invalid record size");
  // This makes the division below exact. With blocks of 512 bytes, 1000 leaves a remainder of 488
  // and is refused. BLOCKSIZE is cast because the format expects an int.
  if (n % BLOCKSIZE != 0) usage_error("Record size must be a multiple of %d.", int(BLOCKSIZE));
  // The blocking factor must be able to hold the block count. A size of 0
  // passes here: the archive's open refuses it.
  uintmax_t blocks = n / BLOCKSIZE;
  if (blocks > INT32_MAX)
    usage_error("%s: %s", quotearg_colon(arg), "Invalid record size");
  record_size = n;
  blocking_factor = static_cast<int>(blocks);
}

// Each -f adds a name at the end, so the array keeps the order of the command line. Only the
// pointer is stored, so the text must live as long as the array is used; the arguments that argp
// passes point into the argument vector.
void add_archive_name(char const *name) {
  // Equal counts mean the array is full. x2nrealloc picks a larger capacity and writes it back
  // through its second argument, and it ends the program when memory runs out, so the result needs
  // no test. The element type must stay in step with the sizeof.
  if (archive_names == allocated_archive_names)
    archive_name_array = static_cast<char const **>(
        x2nrealloc(archive_name_array, &allocated_archive_names, sizeof archive_name_array[0]));
  // The slot is free by now: either there was room, or the array has just grown. The count goes up
  // after the store and thus always equals the index of the next free slot.
  archive_name_array[archive_names++] = name;
}

// Serves both --newer and --newer-mtime, which share a single threshold. Giving the two together
// is therefore refused just like giving one of them twice.
void set_newer_threshold(decode_state *ds, char const *option, char const *arg) {
  // A real time has tv_nsec from 0 to 999999999, so a negative value can mark that no date has
  // been set. Whoever initializes newer_mtime_option must keep that mark, or the first date would
  // already count as a second one.
  if (newer_mtime_option.tv_nsec >= 0) usage_error("%s", "More than one threshold date");
  get_date_or_file(ds, option, arg, &newer_mtime_option);
}

// The METHOD is optional, and without it the times are restored after reading, as the help text
// states.
void set_atime_preserve(char const *arg) {
  if (!arg) {
    atime_preserve_option = REPLACE_ATIME_PRESERVE;
    return;
  }
  // XARGMATCH turns the word into the value at the same index of the second array and also takes
  // an unambiguous abbreviation. It does not return for an unknown word, so no failure value has
  // to be handled here.
  atime_preserve_option =
      XARGMATCH("--atime-preserve", arg, atime_preserve_args, atime_preserve_types);
  // The word is kept in the table and refused only here, so the user learns that the method is
  // unsupported rather than that the word is unknown.
  if (atime_preserve_option == SYSTEM_ATIME_PRESERVE)
    decode_fatal("%s", "--atime-preserve='system' is not supported on this platform");
}

// Compiles the mode changes once, while options are parsed, so a malformed string stops the run
// before any file is handled.
void set_mode(char const *arg) {
  mode_option = mode_compile(arg);
  if (!mode_option) decode_fatal("%s", "Invalid mode given on option");
  // The umask can be read only by setting a new one, so it is set to 0 and put back at once.
  // Nothing that creates files may come between the two calls, because such files would be created
  // with no mask at all.
  initial_umask = umask(0);
  umask(initial_umask);
}

// Switches quoting on (1) or off (0) for each character of the string in turn. The null first
// argument selects the default quoting options, so the change reaches all output that uses them.
// An empty string changes nothing.
void set_quote_chars(char const *arg, int on) {
  for (char const *p = arg; *p; p++) set_char_quoting(nullptr, *p, on);
}

// The expanded text is owned by this function and freed once xheader_set_option has returned. The
// flag in the state records that a pax option was seen, apart from what the option says.
void set_pax_option(decode_state *ds, char const *arg) {
  char *text = expand_pax_option(ds, arg);
  ds->pax_option = true;
  xheader_set_option(text);
  free(text);
}

// Closing standard output before exit brings a failed write, such as one to a full disk, to light
// as an error instead of ending with status 0. Since the function never returns, its case in
// parse_opt needs no break.
[[noreturn]] void show_defaults() {
  char *line = format_default_settings();
  printf("%s\n", line);
  free(line);
  close_stdout();
  exit(0);
}

}  // namespace

// The matching options are worked out at this moment, so a name is affected only by the matching
// switches that stand before it. In `--wildcards '*.c' --no-wildcards '*.h'` the first name is a
// glob and the second is literal. The flag notes that at least one name was given.
void record_member_name(decode_state *ds, char const *name) {
  name_add_name(name, name_options(ds));
  ds->input_files = true;
}

// Exactly one operation may be chosen per run, but repeating the same one is harmless: `-x -x`
// passes and `-c -x` is refused. The value UNKNOWN_SUBCOMMAND stands for no choice yet.
void set_subcommand_option(int code) {
  if (subcommand_option != UNKNOWN_SUBCOMMAND && subcommand_option != code)
    usage_error("%s", "You may not specify more than one `-Acdtrux' or `--test-label' option");
  subcommand_option = code;
}

// Compares the text and not the pointers, so `-z` and `-I gzip` agree although one is a literal
// and the other an argument. The whole string counts: `-z` together with `-I 'gzip -9'` is a
// conflict. The pointer is kept without a copy.
void set_use_compress_program_option(char const *program) {
  if (use_compress_program_option && strcmp(use_compress_program_option, program) != 0)
    usage_error("%s", "Conflicting compression options");
  use_compress_program_option = program;
}

// Either sets a style and returns, or ends the program, through the help list with status 0 or
// through the fatal message. Names must match in full; abbreviations are not accepted.
void zunk_set_quoting_style(char const *name) {
  for (int i = 0; quoting_style_args[i]; i++)
    if (strcmp(name, quoting_style_args[i]) == 0) {
      // The index of the name is cast straight to the enum, which works only while
      // quoting_style_args lists the names in the order of the enum values.
      set_quoting_style(nullptr, static_cast<enum quoting_style>(i));
      return;
    }
  // The fatal message below points the user at this word, so it lists the styles.
  if (strcmp(name, "help") == 0) {
    // `help` is tested after the loop, so a real style would win over it. The list goes to
    // standard output, because it was asked for, and is flushed before exit.
    std::string list;
    zunk_list_quoting_styles(list, "");
    fputs(list.c_str(), stdout);
    close_stdout();
    exit(0);
  }
  // Cuts the directory part for the suggested command: `/usr/bin/zunk` becomes `zunk`. A name
  // without a slash yields null here and is then used whole.
  char const *base = strrchr(program_name, '/');
  decode_fatal("Unknown quoting style `%s'. Try `%s --quoting-style=help' to get a list.", name,
               base ? base + 1 : program_name);
}

// The array must end with a null pointer, which is what stops the loop. The caller's options apply
// to every entry, and the built-in lists pass fixed ones, so --ignore-case or --anchored on the
// command line does not alter how those lists match.
void add_exclude_array(char const *const *patterns, int options) {
  for (; *patterns; patterns++) add_exclude(excluded, *patterns, options);
}

// The parser calls this once for each option, in command-line order, and each case takes effect at
// once, so for a plain switch the later one wins. The argument is null for options that take none
// and for optional ones left out. Checks that need the whole command line cannot be made here; the
// state object carries what such later decisions require.
error_t parse_opt(int key, char *arg, struct argp_state *state) {
  decode_state *ds = state_of(state);
  switch (key) {
    // This key also belongs to --add-file in the table, so a plain name and a name given through
    // that option take the same path. That is how a file whose name starts with a dash can be
    // added.
    case ARGP_KEY_ARG:
      record_member_name(ds, arg);
      break;
    // Comes once parsing has succeeded, and saves the vector as the parser holds it at that point.
    // For this key argp takes ARGP_ERR_UNKNOWN to mean only that the key was not consumed, so
    // returning it is no failure.
    case ARGP_KEY_SUCCESS:
      ds->final_argc = state->argc;
      ds->final_argv = state->argv;
      return ARGP_ERR_UNKNOWN;

    // Main operation mode.
    case 't':
      set_subcommand_option(LIST_SUBCOMMAND);
      // Listing starts one level more verbose than other operations, so `-tv` ends one level above
      // plain `-t`. The increment is not tied to the first use: `-t -t` raises the level twice.
      verbose_option++;
      break;
    case 'x':
      set_subcommand_option(EXTRACT_SUBCOMMAND);
      break;
    case 'c':
      set_subcommand_option(CREATE_SUBCOMMAND);
      break;
    case 'd':
      set_subcommand_option(DIFF_SUBCOMMAND);
      break;
    case 'r':
      set_subcommand_option(APPEND_SUBCOMMAND);
      break;
    case 'u':
      set_subcommand_option(UPDATE_SUBCOMMAND);
      break;
    case 'A':
      set_subcommand_option(CAT_SUBCOMMAND);
      break;
    case DELETE_OPTION:
      set_subcommand_option(DELETE_SUBCOMMAND);
      break;
    case TEST_LABEL_OPTION:
      set_subcommand_option(TEST_LABEL_SUBCOMMAND);
      break;

    // Operation modifiers.
    case 'S':
      sparse_option = true;
      break;
    case SPARSE_VERSION_OPTION:
      set_sparse_version(arg);
      break;
    case 'G':
      incremental_option = true;
      break;
    case 'g':
      listed_incremental_option = arg;
      // Also set by --newer, so code that tests after_date_option must not conclude from it that a
      // threshold date was given.
      after_date_option = 1;
      incremental_option = true;
      break;
    case LEVEL_OPTION: {
      uintmax_t level;
      // The bound keeps the cast to int exact. Negative levels cannot be requested this way.
      if (!decimal_arg(arg, &level) || level > INT_MAX)
        usage_error("%s", "Invalid incremental level value");
      incremental_level = static_cast<int>(level);
      break;
    }
    case IGNORE_FAILED_READ_OPTION:
      ignore_failed_read_option = true;
      break;
    case OCCURRENCE_OPTION:
      // The number is optional: `--occurrence` means the first one, and `--occurrence=3` the
      // third. decimal_arg writes straight into the setting, which is as wide as the parsed value,
      // so no range check is needed.
      if (!arg)
        occurrence_option = 1;
      else if (!decimal_arg(arg, &occurrence_option))
        decode_fatal("%s: %s", quotearg_colon(arg), "Invalid number");
      break;
    case 'n':
      seek_option = 1;
      break;
    case NO_SEEK_OPTION:
      seek_option = 0;
      break;
    case NO_CHECK_DEVICE_OPTION:
      check_device_option = false;
      break;
    case CHECK_DEVICE_OPTION:
      check_device_option = true;
      break;

    // Overwrite control.
    case 'W':
      verify_option = true;
      break;
    case REMOVE_FILES_OPTION:
      remove_files_option = true;
      break;
    case 'k':
      // This option and the overwrite, unlink-first, keep-newer-files and overwrite-dir ones all
      // write the same variable. They replace one another rather than add up: after `-k -U` only
      // unlinking first is in force.
      old_files_option = KEEP_OLD_FILES;
      break;
    case KEEP_NEWER_FILES_OPTION:
      old_files_option = KEEP_NEWER_FILES;
      break;
    case OVERWRITE_OPTION:
      old_files_option = OVERWRITE_OLD_FILES;
      break;
    case 'U':
      old_files_option = UNLINK_FIRST_OLD_FILES;
      break;
    case RECURSIVE_UNLINK_OPTION:
      // A flag of its own, so it combines with whichever old-files choice is in force instead of
      // replacing it.
      recursive_unlink_option = true;
      break;
    case NO_OVERWRITE_DIR_OPTION:
      old_files_option = NO_OVERWRITE_DIR_OLD_FILES;
      break;
    case OVERWRITE_DIR_OPTION:
      // Stores the default, so it undoes an earlier --no-overwrite-dir, but equally an earlier -k
      // or --overwrite.
      old_files_option = DEFAULT_OLD_FILES;
      break;

    // Select output stream.
    case 'O':
      to_stdout_option = true;
      break;
    case TO_COMMAND_OPTION:
      // A second command is refused even if its text is the same as the first, unlike the
      // compression programs, where a repeat is allowed.
      if (to_command_option) usage_error("%s", "Only one --to-command option allowed");
      to_command_option = arg;
      break;
    case IGNORE_COMMAND_ERROR_OPTION:
      ignore_command_error_option = true;
      break;
    case NO_IGNORE_COMMAND_ERROR_OPTION:
      ignore_command_error_option = false;
      break;

    // Handling of file attributes.
    case OWNER_OPTION:
      // The boolean picks the database: true looks up users, and false, in the group case below,
      // looks up groups.
      if (!id_arg(arg, true, &owner_option))
        decode_fatal("%s: %s", quotearg_colon(arg), "Invalid owner");
      break;
    case GROUP_OPTION:
      if (!id_arg(arg, false, &group_option))
        decode_fatal("%s: %s", quotearg_colon(arg), "Invalid group");
      break;
    case MTIME_OPTION:
      get_date_or_file(ds, "--mtime", arg, &mtime_option);
      // The separate flag tells that mtime_option holds a requested time, so no time value has to
      // be reserved for that purpose.
      set_mtime_option = true;
      break;
    case MODE_OPTION:
      set_mode(arg);
      break;
    case ATIME_PRESERVE_OPTION:
      set_atime_preserve(arg);
      break;
    case 'm':
      touch_option = true;
      break;
    case SAME_OWNER_OPTION:
      // Yes is 1 and no is -1, so the setting must be compared by sign. Used as a plain condition,
      // a refusal would count as true.
      same_owner_option = 1;
      break;
    case NO_SAME_OWNER_OPTION:
      same_owner_option = -1;
      break;
    case NUMERIC_OWNER_OPTION:
      numeric_owner_option = true;
      break;
    case 'p':
      same_permissions_option = 1;
      break;
    case NO_SAME_PERMISSIONS_OPTION:
      same_permissions_option = -1;
      break;
    case 's':
      same_order_option = true;
      break;
    case PRESERVE_OPTION:
      // Does what -p and -s do in their own cases, so a change to either of those belongs here
      // too. The status 0 passed to error makes the message a warning, and parsing goes on.
      same_permissions_option = 1;
      same_order_option = true;
      error(0, 0, "%s",
            "The --preserve option is deprecated, use --preserve-permissions "
            "--preserve-order instead");
      break;
    case DELAY_DIRECTORY_RESTORE_OPTION:
      delay_directory_restore_option = true;
      break;
    case NO_DELAY_DIRECTORY_RESTORE_OPTION:
      delay_directory_restore_option = false;
      break;

    // Device selection and switching.
    case 'f':
      add_archive_name(arg);
      break;
    case FORCE_LOCAL_OPTION:
      force_local_option = true;
      break;
    case KOVI_COMMAND_OPTION:
      kovi_command = arg;
      break;
    case RSH_COMMAND_OPTION:
      rsh_command_option = arg;
      break;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      // Device letters of old systems; -8 and -9 are refused the same way.
      argp_error(state, "%s", "Options `-[0-7][lmh]' not supported by *this* zunk");
      // argp_error normally ends the program, but it returns when the parser was started with
      // flags that forbid exiting. The break then keeps control from running on into the
      // multi-volume case.
      break;
    case 'M':
      multi_volume_option = true;
      break;
    case 'L': {
      uintmax_t n;
      if (!decimal_arg(arg, &n)) usage_error("%s: %s", quotearg_colon(arg), "Invalid tape length");
      // The product is formed in floating point, so even the largest number cannot wrap: `-L 100`
      // gives 102400 bytes. Values above 2 to the power of 53 may be rounded. Stating a tape
      // length also turns on multi-volume mode, as the next line shows.
      tape_length_option = 1024.0 * static_cast<double>(n);
      multi_volume_option = true;
      break;
    }
    case 'F':
      info_script_option = arg;
      multi_volume_option = true;
      break;
    case VOLNO_FILE_OPTION:
      volno_file_option = arg;
      break;

    // Device blocking.
    case 'b':
      set_blocking_factor(arg);
      break;
    case RECORD_SIZE_OPTION:
      set_record_size(arg);
      break;
    case 'i':
      ignore_zeros_option = true;
      break;
    case 'B':
      read_full_records_option = true;
      break;

    // Archive format selection.
    case 'H':
      set_archive_format(arg);
      break;
    case OLD_ARCHIVE_OPTION:
      // Goes through the same function as --format, so the short forms and the long one are
      // subject to the same handling.
      set_archive_format("v7");
      break;
    case POSIX_OPTION:
      set_archive_format("posix");
      break;
    case PAX_OPTION:
      set_pax_option(ds, arg);
      break;
    case 'V':
      volume_label_option = arg;
      break;

    // Compression options.
    case 'a':
      // Only recorded here, since the archive name whose suffix matters may come later on the
      // command line. The opposite option clears it again.
      ds->compress_autodetect = true;
      break;
    case NO_AUTO_COMPRESS_OPTION:
      ds->compress_autodetect = false;
      break;
    case 'I':
      set_use_compress_program_option(arg);
      break;
    case 'j':
      // All compression switches pass through one function, which is what makes `-j -z` a conflict
      // while `-j -j` is accepted.
      set_use_compress_program_option("bzip2");
      break;
    case 'z':
      set_use_compress_program_option("gzip");
      break;
    case 'Z':
      set_use_compress_program_option("compress");
      break;
    case LZIP_OPTION:
      set_use_compress_program_option("lzip");
      break;
    case LZMA_OPTION:
      set_use_compress_program_option("lzma");
      break;
    case LZOP_OPTION:
      set_use_compress_program_option("lzop");
      break;
    case 'J':
      set_use_compress_program_option("xz");
      break;

    // Local file selection.
    case 'C':
      name_add_dir(arg);
      break;
    case 'T':
      update_argv(arg, state);
      files_from_option = true;
      break;
    case NULL_OPTION:
      filename_terminator = '\0';
      break;
    case NO_NULL_OPTION:
      filename_terminator = '\n';
      break;
    case UNQUOTE_OPTION:
      unquote_option = true;
      break;
    case NO_UNQUOTE_OPTION:
      unquote_option = false;
      break;
    case EXCLUDE_OPTION:
      // The options are computed for this pattern now, so a later matching switch leaves it alone.
      // In `--exclude='*.o' --no-wildcards --exclude='a*b'` the first is a glob and the second a
      // literal name.
      add_exclude(excluded, arg, pattern_options(ds));
      break;
    case 'X':
      // The file is read as one pattern per line, and add_exclude is handed over as the function
      // that stores each of them. They all get the options in force at this point.
      if (add_exclude_file(add_exclude, excluded, arg, pattern_options(ds), '\n') != 0) {
        // errno is saved before anything else is called, because quotearg_colon could change it
        // and the message would give the wrong reason. A status of 0 makes error return, so
        // fatal_exit is what ends the run.
        int e = errno;
        error(0, e, "%s", quotearg_colon(arg));
        fatal_exit();
      }
      break;
    case EXCLUDE_CACHES_OPTION:
      // The three cache options differ only in how much is left out: the contents except the tag,
      // everything beneath the directory, or the directory too. They pass a check function along
      // with the file name, whereas the --exclude-tag forms pass none.
      add_exclusion_tag("CACHEDIR.TAG", exclusion_tag_contents, cachedir_file_p);
      break;
    case EXCLUDE_CACHES_UNDER_OPTION:
      add_exclusion_tag("CACHEDIR.TAG", exclusion_tag_under, cachedir_file_p);
      break;
    case EXCLUDE_CACHES_ALL_OPTION:
      add_exclusion_tag("CACHEDIR.TAG", exclusion_tag_all, cachedir_file_p);
      break;
    case EXCLUDE_TAG_OPTION:
      add_exclusion_tag(arg, exclusion_tag_contents, nullptr);
      break;
    case EXCLUDE_TAG_UNDER_OPTION:
      add_exclusion_tag(arg, exclusion_tag_under, nullptr);
      break;
    case EXCLUDE_TAG_ALL_OPTION:
      add_exclusion_tag(arg, exclusion_tag_all, nullptr);
      break;
    case EXCLUDE_VCS_OPTION:
      add_exclude_array(vcs_file_table, 0);
      break;
    case EXCLUDE_BACKUPS_OPTION:
      // As patterns, so that they match the backup and lock files they describe.
      add_exclude_array(backup_file_table, EXCLUDE_WILDCARDS);
      break;
    case NO_RECURSION_OPTION:
      recursion_option = 0;
      break;
    case RECURSION_OPTION:
      // The setting holds an fnmatch flag rather than true, because name_options and
      // pattern_options OR it into their results. With it `dir` also matches `dir/file`; the 0
      // stored by --no-recursion takes that away for names and patterns that follow.
      recursion_option = FNM_LEADING_DIR;
      break;
    case ONE_FILE_SYSTEM_OPTION:
      one_file_system_option = true;
      break;
    case 'P':
      absolute_names_option = true;
      break;
    case 'h':
      dereference_option = true;
      break;
    case HARD_DEREFERENCE_OPTION:
      hard_dereference_option = true;
      break;
    case 'K':
      starting_file_option = true;
      addname(arg, 0, true, nullptr);
      break;
    case 'N':
      // This flag is the whole difference between --newer and --newer-mtime, which otherwise store
      // the same threshold.
      after_date_option = 1;
      set_newer_threshold(ds, "--after-date", arg);
      break;
    case NEWER_MTIME_OPTION:
      set_newer_threshold(ds, "--newer-mtime", arg);
      break;
    case BACKUP_OPTION:
      backup_option = true;
      // Without an argument an earlier choice stays in place, so `--backup=t --backup` still uses
      // `t`.
      if (arg) ds->version_control_string = arg;
      break;
    case SUFFIX_OPTION:
      // A suffix alone is enough to turn backups on, without --backup.
      backup_option = true;
      ds->backup_suffix_string = arg;
      break;

    // File name transformations.
    case STRIP_COMPONENTS_OPTION: {
      uintmax_t n;
      if (!decimal_arg(arg, &n) || n > SIZE_MAX)
        usage_error("%s: %s", quotearg_colon(arg), "Invalid number of elements");
      // Zero is accepted and strips nothing. The check against SIZE_MAX keeps the conversion from
      // cutting the number where size_t is the narrower type.
      strip_name_components = n;
      break;
    }
    case TRANSFORM_OPTION:
      set_transform_expr(arg);
      break;

    // File name matching options.
    case IGNORE_CASE_OPTION:
      // The matching switches gather in one set of bits, which each later name or pattern picks
      // up. Setting a bit twice does no harm, and the opposite switch clears only its own bit.
      ds->matching_flags |= FNM_CASEFOLD;
      break;
    case ANCHORED_OPTION:
      ds->matching_flags |= EXCLUDE_ANCHORED;
      break;
    case NO_ANCHORED_OPTION:
      // Both places have to be cleared. name_options ORs include_anchored in separately, so
      // clearing only the bit in matching_flags would leave member names anchored.
      ds->include_anchored = 0;
      ds->matching_flags &= ~EXCLUDE_ANCHORED;
      break;
    case NO_IGNORE_CASE_OPTION:
      ds->matching_flags &= ~FNM_CASEFOLD;
      break;
    case WILDCARDS_OPTION:
      ds->wildcards = ENABLE_WILDCARDS;
      break;
    case NO_WILDCARDS_OPTION:
      ds->wildcards = DISABLE_WILDCARDS;
      break;
    case NO_WILDCARDS_MATCH_SLASH_OPTION:
      // With this flag a wildcard stops at a slash, so `a*c` no longer matches `a/c`.
      ds->matching_flags |= FNM_PATHNAME;
      break;
    case WILDCARDS_MATCH_SLASH_OPTION:
      ds->matching_flags &= ~FNM_PATHNAME;
      break;

    // Informative output.
    case 'v':
      // Every -v counts, so `-vv` raises the level by two. The extra warnings are bits and are
      // simply switched on again.
      verbose_option++;
      warning_option |= WARN_VERBOSE_WARNINGS;
      break;
    case WARNING_OPTION:
      set_warning_option(arg);
      break;
    case CHECKPOINT_OPTION:
      set_checkpoint(arg);
      break;
    case CHECKPOINT_ACTION_OPTION:
      checkpoint_compile_action(arg);
      break;
    case 'l':
      check_links_option = 1;
      break;
    case TOTALS_OPTION:
      // The two forms are independent: given a signal, this case does not set totals_option, so a
      // user who wants the closing total as well gives --totals a second time without an argument.
      if (arg)
        set_stat_signal(arg);
      else
        totals_option = true;
      break;
    case UTC_OPTION:
      utc_option = true;
      break;
    case INDEX_FILE_OPTION:
      index_file_name = arg;
      break;
    case 'R':
      block_number_option = true;
      break;
    case 'w':
      interactive_option = true;
      break;
    case SHOW_DEFAULTS_OPTION:
      // There is no break because show_defaults never returns; options further along the command
      // line are not looked at.
      show_defaults();
    case SHOW_OMITTED_DIRS_OPTION:
      show_omitted_dirs_option = true;
      break;
    case SHOW_TRANSFORMED_NAMES_OPTION:
      show_transformed_names_option = true;
      break;
    case QUOTING_STYLE_OPTION:
      zunk_set_quoting_style(arg);
      break;
    case QUOTE_CHARS_OPTION:
      set_quote_chars(arg, 1);
      break;
    case NO_QUOTE_CHARS_OPTION:
      set_quote_chars(arg, 0);
      break;

    // Compatibility and other options.
    case 'o':
      // The meaning depends on the operation, which may come later, as in `-o -x`. So the switch
      // is only noted here and has to be settled once the operation is known.
      ds->o_option = true;
      break;
    case RESTRICT_OPTION:
      restrict_option = true;
      break;

    // The parser also sends keys of its own, such as those for the start and end of parsing. This
    // answer tells it that they were not handled, so a new case is needed only for a key that
    // should have an effect.
    default:
      return ARGP_ERR_UNKNOWN;
  }
  return 0;
}

namespace {

// Shadows the parser's own --program-name (the parser takes the first row of a
// long name): that one renames its hint with the last component only and
// leaves the head of its own messages at argv[0].
int const PROGRAM_NAME_KEY = WILDCARDS_OPTION + 1;
// Kept apart from the main table and attached as a child parser, so its key goes to parse_naming
// and not to parse_opt. The row is hidden from the help output, and the all-null row ends the
// table.
struct argp_option const naming_options[] = {
    {"program-name", PROGRAM_NAME_KEY, "NAME", OPTION_HIDDEN, "set the program name", 0},
    {nullptr, 0, nullptr, 0, nullptr, 0}};

// The parser heads the messages it prints itself with argv[0] of the vector it
// parses, and its hint with the last component of argv[0], or, once the
// vector is no longer the one it was given, with
// program_invocation_short_name. Both then say program_name, as every other
// diagnostic does.
error_t parse_naming(int key, char *arg, struct argp_state *state) {
  switch (key) {
    case ARGP_KEY_INIT:
      // This key arrives before any argument is parsed, so even a complaint about the very first
      // option carries the right name.
      head_argument_vector(state);
      return 0;
    case PROGRAM_NAME_KEY:
      // The name lives in three places, and all must change together: the program's own, the one
      // in the parser state, and argv[0]. The last two hold the argument's pointer, not a copy.
      rename_program(arg);
      state->name = arg;
      state->argv[0] = arg;
      return 0;
    default:
      return ARGP_ERR_UNKNOWN;
  }
}

// Has neither an argument description nor documentation, so the child adds no text of its own to
// the usage message.
struct argp const naming_argp = {naming_options, parse_naming, nullptr, nullptr,
                                 nullptr,        nullptr,      nullptr};
// The list ends at the row whose parser pointer is null; further child parsers go before it.
struct argp_child const children[] = {{&naming_argp, 0, nullptr, 0}, {nullptr, 0, nullptr, 0}};

}  // namespace

// Ties the table, parse_opt, the help text and the naming child together for the parser. The
// fields are filled by position, so their order must follow the library's struct. Since the
// variable has the same name as its type, code after this point must write `struct argp` to name
// the type.
struct argp const argp = {options,  parse_opt,        "[FILE]...", doc,
                          children, zunk_help_filter, nullptr};
