// The archiver's global option variables with their defaults, and the codes every module shares.
#ifndef SRC_SETTINGS_H
#define SRC_SETTINGS_H

#include <obstack.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "lib/rtapelib.h"

struct exclude;      // exclusion list (support/exclude.h)
struct mode_change;  // compiled --mode changes (support/modechange.h)

// ---------------------------------------------------------------------------
// Shared codes.

// Operation codes (subcommand_option).
enum subcommand {
  UNKNOWN_SUBCOMMAND = 0,  // no operation given yet
  APPEND_SUBCOMMAND = 1,   // -r
  CAT_SUBCOMMAND = 2,      // -A
  CREATE_SUBCOMMAND = 3,   // -c
  DELETE_SUBCOMMAND = 4,   // --delete
  DIFF_SUBCOMMAND = 5,     // -d
  EXTRACT_SUBCOMMAND = 6,  // -x
  LIST_SUBCOMMAND = 7,     // -t
  UPDATE_SUBCOMMAND = 8,   // -u
  TEST_LABEL_SUBCOMMAND = 9
};

// Archive format codes (archive_format, current_format).
enum archive_format_code {
  DEFAULT_FORMAT = 0,  // not chosen yet
  V7_FORMAT = 1,
  OLDYAX_FORMAT = 2,
  USTAR_FORMAT = 3,
  POSIX_FORMAT = 4,  // also named "pax"
  STAR_FORMAT = 5,   // recognised on reading only
  YAX_FORMAT = 6
};

// A set of formats is a mask with bit (1 << code) per format.
constexpr unsigned format_mask(int code) { return 1u << code; }
// The formats that carry the extension features (labels on create, incremental,
// multi-volume, sparse): oldyax, posix and yax.
constexpr unsigned EXTENSION_FORMATS_MASK =
    format_mask(OLDYAX_FORMAT) | format_mask(POSIX_FORMAT) | format_mask(YAX_FORMAT);
static_assert(EXTENSION_FORMATS_MASK == 0x54);

// Archive access modes (each driver chooses one when it opens the archive).
enum access_mode_code {
  ACCESS_READ = 0,
  ACCESS_WRITE = 1,
  ACCESS_UPDATE = 2  // read and write, started in reading mode
};

// Overwrite policy (old_files_option), read by extraction.
enum old_files {
  DEFAULT_OLD_FILES = 0,           // --overwrite-dir
  NO_OVERWRITE_DIR_OLD_FILES = 1,  // --no-overwrite-dir
  OVERWRITE_OLD_FILES = 2,         // --overwrite
  UNLINK_FIRST_OLD_FILES = 3,      // --unlink-first, --recursive-unlink
  KEEP_OLD_FILES = 4,              // --keep-old-files
  KEEP_NEWER_FILES = 5             // --keep-newer-files
};

// --atime-preserve methods (atime_preserve_option).
enum atime_preserve {
  NO_ATIME_PRESERVE = 0,
  REPLACE_ATIME_PRESERVE = 1,
  SYSTEM_ATIME_PRESERVE = 2
};

// The fixed defaults shown by --show-defaults and used when nothing is given.
constexpr int DEFAULT_BLOCKING = 20;
constexpr size_t BLOCKSIZE = 512;
constexpr char const DEFAULT_ARCHIVE[] = "-";
constexpr char const DEFAULT_KOVI_COMMAND[] = ZUNK_DEFAULT_KOVI_COMMAND;  // set by the build
constexpr char const DEFAULT_RSH_COMMAND[] = "/usr/bin/rsh";

// ---------------------------------------------------------------------------
// Run globals set up by main and filled by the option decoder.

extern char const **archive_name_array;   // archive names in order (-f)
extern size_t allocated_archive_names;    // capacity of archive_name_array (10 at start)
extern size_t archive_names;              // names in use
extern char const **archive_name_cursor;  // current archive name

extern char filename_terminator;  // separator of -T lists: '\n', or NUL after --null
extern struct obstack argv_stk;   // keeps the names read from -T files for the whole run
extern FILE *stdlis;              // the listing stream

// ---------------------------------------------------------------------------
// Option variables (defaults as decode_options leaves them when no option changes them).

extern int subcommand_option;  // operation code, 0 until one is given
extern int archive_format;     // format to write; 0 until chosen, then 6 or 4
extern int blocking_factor;    // blocks per record, 20
extern size_t record_size;     // bytes per record, 10240

extern int verbose_option;  // verbosity, 0

extern bool sparse_option;     // handle sparse files
extern int zunk_sparse_major;  // sparse format version to write, 1.0
extern int zunk_sparse_minor;

extern bool incremental_option;                // incremental dump
extern char const *listed_incremental_option;  // snapshot file name, NULL
extern int incremental_level;                  // --level, -1 when not given
extern int after_date_option;                  // a date threshold or snapshot selects files
// Date threshold of -N/--newer-mtime; set when tv_nsec >= 0 (unset: smallest int64, -1).
extern struct timespec newer_mtime_option;
extern bool ignore_failed_read_option;
extern uintmax_t occurrence_option;  // which occurrence of each name counts, 0 off
extern int seek_option;              // -1 decide from the archive, 1 seekable, 0 not
extern bool check_device_option;     // compare device numbers in incremental dumps, true

extern bool verify_option;
extern bool remove_files_option;
extern int old_files_option;  // overwrite policy (enum old_files)
extern bool recursive_unlink_option;

extern bool to_stdout_option;
extern char const *to_command_option;  // command fed with each extracted file, NULL
extern bool ignore_command_error_option;

extern int owner_option;                 // uid forced into created headers, -1 not set
extern int group_option;                 // gid forced into created headers, -1 not set
extern struct timespec mtime_option;     // time forced into created headers
extern bool set_mtime_option;            // mtime_option is valid
extern struct mode_change *mode_option;  // compiled --mode changes, NULL
extern mode_t initial_umask;             // the process umask, read when --mode is given
extern int atime_preserve_option;        // enum atime_preserve
extern bool touch_option;                // -m: do not restore modification times
extern int same_owner_option;            // 0 by privilege, 1 yes, -1 no
extern bool numeric_owner_option;
extern int same_permissions_option;  // 0 by privilege, 1 yes, -1 no
extern bool same_order_option;
extern bool delay_directory_restore_option;

// force_local_option and kovi_command belong to the remote tape client (lib/rtapelib.h).
extern char const *rsh_command_option;  // NULL: "/usr/bin/rsh" is used
extern bool multi_volume_option;
extern double tape_length_option;       // volume length in bytes, 0 no limit
extern char const *info_script_option;  // script run at each volume change
extern char const *volno_file_option;   // volume-number file

extern bool ignore_zeros_option;
extern bool read_full_records_option;

extern char const *volume_label_option;          // label to write or pattern to match
extern char const *use_compress_program_option;  // compression program, NULL none

extern bool files_from_option;  // a -T list was read
extern bool unquote_option;     // unquote names read with -T, true

extern struct exclude *excluded;  // exclusion patterns
extern int recursion_option;      // FNM_LEADING_DIR (8), or 0 with --no-recursion
extern bool one_file_system_option;
extern bool absolute_names_option;
extern bool dereference_option;
extern bool hard_dereference_option;
extern bool starting_file_option;

extern bool backup_option;
extern int backup_type;                   // backup type of the backup-file module, 0 none
// The simple backup suffix belongs to the backup-file module (support/backupfile.h).

extern size_t strip_name_components;
extern bool warn_regex_usage;  // the wildcard hint of the name list is wanted

extern int checkpoint_option;  // records between checkpoints, 0 off
extern int check_links_option;
extern bool totals_option;  // totals at the end of the run
extern bool utc_option;
extern char const *index_file_name;
extern bool block_number_option;
extern bool interactive_option;
extern bool show_omitted_dirs_option;
extern bool show_transformed_names_option;
extern bool restrict_option;

#endif
