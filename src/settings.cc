// The archiver's global option variables, each with the value it has when no option changes it.
#include "src/settings.h"

#include <fnmatch.h>

#include <climits>

// Holds the storage for the run's settings and has no logic of its own. Variables without an
// initialiser have static storage and so start as zero, false or null. Where zero would be a real
// choice, -1 stands for "not given".
char const **archive_name_array;
size_t allocated_archive_names;
size_t archive_names;
char const **archive_name_cursor;

char filename_terminator = '\n';
struct obstack argv_stk;
FILE *stdlis = stdout;

int subcommand_option = UNKNOWN_SUBCOMMAND;
int archive_format = DEFAULT_FORMAT;
int blocking_factor = DEFAULT_BLOCKING;
// 20 blocks of 512 bytes make 10240. This is a separate variable, so code that changes
// blocking_factor must set it as well.
size_t record_size = DEFAULT_BLOCKING * BLOCKSIZE;

int verbose_option;

bool sparse_option;
int zunk_sparse_major = 1;
int zunk_sparse_minor = 0;

bool incremental_option;
char const *listed_incremental_option;
int incremental_level = -1;
int after_date_option;
// A real time has nanoseconds from 0 to 999999999, so -1 cannot be mistaken for a given date.
struct timespec newer_mtime_option = {INT64_MIN, -1};
bool ignore_failed_read_option;
uintmax_t occurrence_option;
int seek_option = -1;
bool check_device_option = true;

bool verify_option;
bool remove_files_option;
int old_files_option = DEFAULT_OLD_FILES;
bool recursive_unlink_option;

bool to_stdout_option;
char const *to_command_option;
bool ignore_command_error_option;

// Zero is a valid owner and group number, so it cannot mean "not set".
int owner_option = -1;
int group_option = -1;
struct timespec mtime_option;
bool set_mtime_option;
struct mode_change *mode_option;
mode_t initial_umask;
int atime_preserve_option = NO_ATIME_PRESERVE;
bool touch_option;
// set_stat changes the owner only when this is above zero, so 0 and -1 act alike there.
int same_owner_option;
bool numeric_owner_option;
int same_permissions_option;
bool same_order_option;
bool delay_directory_restore_option;

char const *rsh_command_option;
bool multi_volume_option;
double tape_length_option;
char const *info_script_option;
char const *volno_file_option;

bool ignore_zeros_option;
bool read_full_records_option;

char const *volume_label_option;
char const *use_compress_program_option;

bool files_from_option;
bool unquote_option = true;

struct exclude *excluded;
// Kept as an fnmatch flag rather than a boolean: with it, the pattern "a" also matches "a/b".
int recursion_option = FNM_LEADING_DIR;
bool one_file_system_option;
bool absolute_names_option;
bool dereference_option;
bool hard_dereference_option;
bool starting_file_option;

bool backup_option;
int backup_type;

size_t strip_name_components;
bool warn_regex_usage;

int checkpoint_option;
int check_links_option;
bool totals_option;
bool utc_option;
char const *index_file_name;
bool block_number_option;
bool interactive_option;
bool show_omitted_dirs_option;
bool show_transformed_names_option;
bool restrict_option;
