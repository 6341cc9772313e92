// The extraction driver: one extractor per member kind, the overwrite policy and the retry rule.
#include "src/extract.h"

#include <errno.h>
#include <error.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "lib/paxerror.h"
#include "lib/paxexit.h"
#include "lib/paxnames.h"
#include "src/batch.h"
#include "src/buffer.h"
#include "src/dumpdir.h"
#include "src/header.h"
#include "src/list.h"
#include "src/listing.h"
#include "src/misc.h"
#include "src/names.h"
#include "src/options.h"
#include "src/restore.h"
#include "src/settings.h"
#include "src/system.h"
#include "src/sparse.h"
#include "src/volume.h"
#include "src/warning.h"
#include "src/zunk.h"
#include "support/quotearg.h"
#include "support/safe_io.h"
#include "support/save_cwd.h"
#include "support/unlinkdir.h"
#include "support/utimens.h"
#include "support/xalloc.h"

bool we_are_root;
mode_t newdir_umask;
mode_t current_umask;
dev_t root_device;

namespace {
constexpr mode_t MODE_RWX = S_IRWXU | S_IRWXG | S_IRWXO;
constexpr mode_t MODE_WXUSR = S_IWUSR | S_IXUSR;

// The contiguous-file warning is given once per run.
bool conttype_diagnosed;

bool policy_uses_existing_directory() {
  return old_files_option == DEFAULT_OLD_FILES || old_files_option == OVERWRITE_OLD_FILES;
}

// Whether a directory member uses the directory that already has its name.
// Under -U too when that is the working directory or the root, which are
// never removed.
bool uses_existing_directory(char const *file_name) {
  return policy_uses_existing_directory() ||
         (old_files_option == UNLINK_FIRST_OLD_FILES && must_be_dot_or_slash(file_name));
}

// The symbolic links this run made, by device and inode.
std::set<std::pair<dev_t, ino_t>> links_made;

// Counts the events that may put a link this run made at a name where there
// was none: making one, hard-linking to one, renaming a directory.
unsigned long link_moves;

// The leading directories of the last member found clear of such links, in
// which -C directory, and at which count. The members of a directory come
// together, so most need no look at the disk.
struct {
  std::string dir;
  int change_dir = -1;
  unsigned long link_moves = 0;
} last_clear;

void remember_link_made(char const *file_name) {
  struct stat st;
  if (lstat(file_name, &st) == 0) links_made.emplace(st.st_dev, st.st_ino);
  link_moves++;
}

// Whether what a member finds at its name, or at a directory on its way, is a
// symbolic link that it must replace, as it replaces a regular file, rather
// than follow: one that this run made. Followed, it would let a later member
// of the archive write where an earlier one pointed. Links that were there
// before the run are the user's and are trusted.
bool link_in_the_way(char const *file_name) {
  if (links_made.empty()) return false;
  struct stat st;
  return lstat(file_name, &st) == 0 && S_ISLNK(st.st_mode) &&
         links_made.count({st.st_dev, st.st_ino}) != 0;
}

// As a user, the members inside an existing directory can only be made when
// its owner may write and search it; the delayed entry puts its archived mode
// back at the end.
void open_up_existing_directory(char const *file_name) {
  struct stat st;
  if (lstat(file_name, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & MODE_WXUSR) != MODE_WXUSR)
    chmod(file_name, (st.st_mode | MODE_WXUSR) & 07777);
}

// A component "." or ".." ends just before cursor, which points at a '/'.
bool ends_dot_component(char const *start, char const *cursor) {
  if (cursor[-1] != '.') return false;
  if (cursor == start + 1 || cursor[-2] == '/') return true;
  return cursor[-2] == '.' && (cursor == start + 2 || cursor[-3] == '/');
}

// Makes the directory file_name (len bytes) that lies on the way to a member.
int make_interdir(char *file_name, size_t len) {
  mode_t mode = MODE_RWX & ~newdir_umask;
  // The members inside must be creatable even when the mask would keep the
  // owner out; the bits are put back when the directory's entry is applied.
  mode_t invert = we_are_root ? 0 : MODE_WXUSR & ~mode;
  int status = mkdir(file_name, mode ^ invert);
  if (status == 0) {
    delay_set_stat(file_name, &current_stat_info, invert, INTERDIR_PERMSTATUS);
    print_for_mkdir(file_name, len, mode);
  }
  return status;
}

// Puts the directory in place of the link at file_name (len bytes).
bool replace_link_by_directory(char *file_name, size_t len) {
  if (unlink(file_name) != 0) {
    unlink_error(file_name);
    return false;
  }
  if (make_interdir(file_name, len) != 0) {
    mkdir_error(file_name);
    return false;
  }
  return true;
}

// A symbolic link this run made, standing where one of a member's leading
// directories should be, would have the member written where it points: a
// later member would land where an earlier one aimed. The link is a file in
// the way: it goes and the directory is made in its place. Under -k the link
// is kept, so the member is refused. Answers whether the member may go on.
bool clear_links_made_from_path(char *file_name) {
  if (links_made.empty()) return true;
  char *start = file_name;
  char *end = start + strlen(start);
  while (end > start && end[-1] == '/') end--;
  while (end > start && end[-1] != '/') end--;
  std::string_view dir(start, end - start);
  if (last_clear.link_moves == link_moves && last_clear.change_dir == chdir_current() &&
      last_clear.dir == dir)
    return true;
  for (char *cursor = start; cursor < end; cursor++) {
    if (*cursor != '/' || cursor == start || cursor[-1] == '/') continue;
    if (ends_dot_component(start, cursor)) continue;
    *cursor = '\0';
    bool keep = old_files_option == KEEP_OLD_FILES;
    bool ok = !link_in_the_way(file_name) ||
              (!keep && replace_link_by_directory(file_name, cursor - start));
    *cursor = '/';
    if (ok) continue;
    if (keep) {
      std::string link(start, cursor);
      error(0, 0, "%s: Cannot extract -- %s is a symbolic link this extraction made",
            quotearg_colon(file_name), quote_n(1, link.c_str()));
      set_exit_status(2);
    }
    return false;
  }
  last_clear.dir = dir;
  last_clear.change_dir = chdir_current();
  last_clear.link_moves = link_moves;
  return true;
}
}  // namespace

void extr_init() {
  we_are_root = geteuid() == 0;
  same_permissions_option += we_are_root;
  same_owner_option += we_are_root;

  // Reading the mask means setting it; when modes are restored exactly it
  // stays 0 so that creation gives files their member's bits.
  newdir_umask = umask(0);
  if (0 < same_permissions_option) {
    current_umask = 0;
  } else {
    umask(newdir_umask);
    current_umask = newdir_umask;
  }
}

bool make_directories(char *file_name) {
  char *start = file_name;
  bool did_something = false;

  for (char *cursor = start; *cursor; cursor++) {
    if (*cursor != '/' || cursor == start || cursor[-1] == '/') continue;
    if (ends_dot_component(start, cursor)) continue;

    *cursor = '\0';
    int status = make_interdir(file_name, cursor - file_name);
    if (status == 0) {
      did_something = true;
      *cursor = '/';
      continue;
    }
    int e = errno;
    bool go_on = e == EEXIST || (e == ENOSYS && access(file_name, W_OK) == 0);
    *cursor = '/';
    if (!go_on) break;
  }
  return did_something;
}

bool file_newer_p(char const *file_name, zunk_stat_info const *tar_stat) {
  struct stat st;
  if (stat(file_name, &st) != 0) {
    if (errno != ENOENT) {
      stat_warn(file_name);
      return true;
    }
    return false;
  }
  if (S_ISDIR(st.st_mode)) return false;
  return zunk_timespec_cmp(tar_stat->mtime, st.st_mtim) <= 0;
}

enum recover maybe_recoverable(char *file_name, int *interdir_made) {
  int e = errno;
  if (*interdir_made) return RECOVER_NO;

  switch (e) {
    case EEXIST:
      switch (old_files_option) {
        case KEEP_OLD_FILES:
          return RECOVER_SKIP;
        case KEEP_NEWER_FILES:
          if (file_newer_p(file_name, &current_stat_info)) {
            errno = e;
            return RECOVER_NO;
          }
          [[fallthrough]];
        case DEFAULT_OLD_FILES:
        case NO_OVERWRITE_DIR_OLD_FILES:
        case OVERWRITE_OLD_FILES: {
          int r = remove_any_file(file_name, ORDINARY_REMOVE_OPTION);
          errno = EEXIST;
          return r > 0 ? RECOVER_OK : RECOVER_NO;
        }
        case UNLINK_FIRST_OLD_FILES:
        default:
          break;
      }
      [[fallthrough]];
    case ENOENT:
      if (!make_directories(file_name)) {
        errno = ENOENT;
        return RECOVER_NO;
      }
      *interdir_made = 1;
      return RECOVER_OK;
    default:
      return RECOVER_NO;
  }
}

namespace {
// ---------------------------------------------------------------------------
// The extractors.

int extract_dir(char *file_name, int typeflag) {
  if (one_file_system_option && root_device == 0) {
    char *dir = xgetcwd();
    struct stat st;
    if (!dir || deref_stat(true, dir, &st) != 0)
      stat_diag(dir ? dir : ".");
    else
      root_device = st.st_dev;
    free(dir);
  }

  bool replace_link = link_in_the_way(file_name);
  if (!we_are_root && !replace_link && policy_uses_existing_directory())
    open_up_existing_directory(file_name);

  // An incremental extraction removes what the dump does not list, which also
  // consumes the dump; otherwise the dump is passed over. Nothing is purged
  // behind a link that is to be replaced.
  if (incremental_option && !replace_link)
    purge_directory(file_name);
  else if (incremental_option || typeflag == YAXTYPE_DUMPDIR)
    skip_member();

  mode_t member_mode = current_stat_info.stat.st_mode;
  mode_t mode = member_mode | (we_are_root ? 0 : MODE_WXUSR);
  // Until the owner is set, nobody else gets in; nor may special bits apply
  // to a directory whose owner is still ours.
  if (0 < same_owner_option || (member_mode & ~MODE_RWX)) mode &= S_IRWXU;

  int interdir_made = 0;
  int status;
  while ((status = mkdir(file_name, mode)) != 0) {
    if (errno == EEXIST && (interdir_made || uses_existing_directory(file_name)) &&
        !link_in_the_way(file_name)) {
      struct stat st;
      // An incremental extraction makes the directory its dump describes: a symbolic link of
      // that name is a file in the way, not the directory.
      if ((incremental_option ? lstat(file_name, &st) : stat(file_name, &st)) == 0) {
        if (interdir_made) {
          repair_delayed_set_stat(file_name, &st);
          return 0;
        }
        if (S_ISDIR(st.st_mode)) {
          status = 0;
          mode = st.st_mode;
          break;
        }
      }
      errno = EEXIST;
    }

    enum recover r = maybe_recoverable(file_name, &interdir_made);
    if (r == RECOVER_OK) continue;
    if (r == RECOVER_NO && errno != EEXIST) {
      mkdir_error(file_name);
      return 1;
    }
    break;
  }

  if (status == 0)
    delay_set_stat(file_name, &current_stat_info, (mode ^ member_mode) & MODE_RWX & ~current_umask,
                   ARCHIVED_PERMSTATUS);
  else if (policy_uses_existing_directory() && !replace_link)
    delay_set_stat(file_name, &current_stat_info, 0, UNKNOWN_PERMSTATUS);
  return status;
}

// Under --overwrite only a regular file is written in place. A FIFO or a
// device is never opened for writing: that could block for ever or send the
// data to a disk. It fails with EEXIST instead, so that the retry rule
// replaces it as under the default policy. So does a symbolic link this run
// made: written through, it would put the member where an earlier one aimed.
int open_to_overwrite(char const *file_name, mode_t mode) {
  struct stat st;
  if (link_in_the_way(file_name) ||
      (stat(file_name, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
    errno = EEXIST;
    return -1;
  }
  // A node put there since is caught here without blocking (a FIFO without a
  // reader gives ENXIO).
  int fd = open(file_name, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, mode);
  if (fd < 0) {
    if (errno == ENXIO) errno = EEXIST;
    return -1;
  }
  int e = 0;
  if (fstat(fd, &st) != 0)
    e = errno;
  else if (!S_ISREG(st.st_mode))
    e = EEXIST;
  else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    e = errno;
  if (e == 0) return fd;
  close(fd);
  errno = e;
  return -1;
}

int open_output_file(char const *file_name, int typeflag, mode_t mode) {
  if (typeflag == CONTTYPE && !conttype_diagnosed) {
    conttype_diagnosed = true;
    if (warning_enabled(WARN_CONTIGUOUS_CAST))
      error(0, 0, "%s", "Extracting contiguous files as regular files");
  }
  // Only --overwrite writes into an existing file; every other policy makes
  // the file anew, so that an existing symbolic link is never followed.
  if (old_files_option != OVERWRITE_OLD_FILES)
    return open(file_name, O_WRONLY | O_CREAT | O_EXCL, mode);
  return open_to_overwrite(file_name, mode);
}

// Copies size bytes of member data to fd; answers the bytes not consumed.
off_t copy_member_data(char const *file_name, int fd, off_t size) {
  // With the archive moved in batches, a file of our own is written in large
  // chunks too; standard output and a command's pipe get each piece at once.
  file_writer out(fd, batch_active() && !to_stdout_option && !to_command_option);
  while (size > 0) {
    mv_size_left(size);
    union block *data_block = find_next_block();
    if (!data_block) {
      if (!out.finish()) {
        write_error_details(file_name, out.failed_count, out.failed_wanted);
        return size;
      }
      error(0, 0, "%s", "Unexpected EOF in archive");
      set_exit_status(2);
      break;
    }
    size_t avail = available_space_after(data_block);
    size_t wanted = static_cast<off_t>(avail) > size ? static_cast<size_t>(size) : avail;
    bool written = out.put(data_block->buffer, wanted);
    size -= wanted;
    set_next_block_after(reinterpret_cast<union block *>(data_block->buffer + wanted - 1));
    if (!written) {
      if (!to_command_option) write_error_details(file_name, out.failed_count, out.failed_wanted);
      return size;
    }
  }
  if (!out.finish()) write_error_details(file_name, out.failed_count, out.failed_wanted);
  return size;
}

int extract_file(char *file_name, int typeflag) {
  mode_t mode = current_stat_info.stat.st_mode & MODE_RWX & ~current_umask;
  // The group and others get their bits only once the owner is right.
  mode_t invert_permissions = 0 < same_owner_option ? mode & (S_IRWXG | S_IRWXO) : 0;
  int fd;

  if (to_stdout_option) {
    fd = STDOUT_FILENO;
  } else if (to_command_option) {
    fd = sys_exec_command(file_name, 'f', &current_stat_info);
    if (fd < 0) {
      skip_member();
      return 0;
    }
  } else {
    int interdir_made = 0;
    enum recover r = RECOVER_NO;
    while ((fd = open_output_file(file_name, typeflag, mode ^ invert_permissions)) < 0 &&
           (r = maybe_recoverable(file_name, &interdir_made)) == RECOVER_OK) {
    }
    if (fd < 0) {
      int e = errno;
      skip_member();
      if (r == RECOVER_SKIP) return 0;
      errno = e;
      open_error(file_name);
      return 1;
    }
  }

  off_t size = current_stat_info.stat.st_size;
  if (current_stat_info.is_sparse) {
    // The sparse reader starts the multi-volume bookkeeping itself, at the member's first data
    // block: the extension blocks of its map come before it.
    sparse_extract_file(fd, &current_stat_info, &size);
  } else {
    mv_begin(&current_stat_info);
    size = copy_member_data(file_name, fd, size);
  }
  skip_file(size);
  mv_end();

  if (to_stdout_option) return 0;

  int status = close(fd);
  if (status < 0) close_error(file_name);
  if (to_command_option)
    sys_wait_command();
  else
    set_stat(file_name, &current_stat_info, nullptr, invert_permissions,
             old_files_option == OVERWRITE_OLD_FILES ? UNKNOWN_PERMSTATUS : ARCHIVED_PERMSTATUS,
             typeflag);
  return status;
}

// Whether the placeholder in front of a delayed link is the file st describes.
bool is_placeholder_of(delayed_link const *ds, struct stat const &st) {
  return ds->dev == st.st_dev && ds->ino == st.st_ino && timespec_cmp(ds->mtime, st.st_mtim) == 0;
}

int extract_link(char *file_name, int) {
  char const *link_name = current_stat_info.link_name;
  int interdir_made = 0;

  if (!absolute_names_option && contains_dot_dot(link_name))
    return create_placeholder_file(file_name, false, &interdir_made);

  enum recover r;
  do {
    struct stat st1, st2;
    if (link(link_name, file_name) == 0) {
      link_moves++;
      // A link to a placeholder must become a link to what replaces it.
      if (delayed_link_head && lstat(link_name, &st1) == 0)
        for (delayed_link *ds = delayed_link_head; ds; ds = ds->next)
          if (is_placeholder_of(ds, st1)) {
            ds->sources.push_front({chdir_current(), file_name});
            break;
          }
      return 0;
    }
    int e = errno;
    if ((e == EEXIST && strcmp(link_name, file_name) == 0) ||
        (lstat(link_name, &st1) == 0 && lstat(file_name, &st2) == 0 && st1.st_dev == st2.st_dev &&
         st1.st_ino == st2.st_ino))
      return 0;
    errno = e;
  } while ((r = maybe_recoverable(file_name, &interdir_made)) == RECOVER_OK);

  if (r == RECOVER_SKIP) return 0;
  if (incremental_option && errno == EEXIST) return 0;
  link_error(link_name, file_name);
  return 1;
}

int extract_symlink(char *file_name, int) {
  char const *link_name = current_stat_info.link_name;
  int interdir_made = 0;

  // A link that could lead out of the tree must not exist while members are
  // still being written through names that might pass through it.
  if (!absolute_names_option && (link_name[0] == '/' || contains_dot_dot(link_name)))
    return create_placeholder_file(file_name, true, &interdir_made);

  while (symlink(link_name, file_name) != 0) {
    switch (maybe_recoverable(file_name, &interdir_made)) {
      case RECOVER_OK:
        continue;
      case RECOVER_SKIP:
        return 0;
      case RECOVER_NO:
        symlink_error(link_name, file_name);
        return -1;
    }
  }
  remember_link_made(file_name);
  set_stat(file_name, &current_stat_info, nullptr, 0, UNKNOWN_PERMSTATUS, SYMTYPE);
  return 0;
}

// Device nodes and FIFOs share everything but the creating call.
template <typename Make>
int extract_special(char *file_name, int typeflag, Make make, void (*report)(char const *)) {
  mode_t mode = current_stat_info.stat.st_mode & ~current_umask;
  mode_t invert_permissions = 0 < same_owner_option ? mode & (S_IRWXG | S_IRWXO) : 0;
  int interdir_made = 0;

  while (make(file_name, mode ^ invert_permissions) != 0) {
    switch (maybe_recoverable(file_name, &interdir_made)) {
      case RECOVER_OK:
        continue;
      case RECOVER_SKIP:
        return 0;
      case RECOVER_NO:
        report(file_name);
        return -1;
    }
  }
  set_stat(file_name, &current_stat_info, nullptr, invert_permissions, ARCHIVED_PERMSTATUS,
           static_cast<char>(typeflag));
  return 0;
}

int extract_node(char *file_name, int typeflag) {
  return extract_special(
      file_name, typeflag,
      [](char const *name, mode_t mode) {
        return mknod(name, mode, current_stat_info.stat.st_rdev);
      },
      mknod_error);
}

int extract_fifo(char *file_name, int typeflag) {
  return extract_special(
      file_name, typeflag, [](char const *name, mode_t mode) { return mkfifo(name, mode); },
      mkfifo_error);
}

int extract_volhdr(char *, int) {
  skip_member();
  return 0;
}

int extract_failure(char *, int) {
  skip_member();
  return 1;
}

// ---------------------------------------------------------------------------
// Choosing the extractor and the overwrite policy.

bool prepare_to_extract(char const *file_name, int typeflag, zunk_extractor_t *fun) {
  zunk_extractor_t extractor;
  // Under -O and --to-command only file data is wanted.
  bool usable = !to_stdout_option && !to_command_option;

  switch (typeflag) {
    case AREGTYPE:
    case REGTYPE:
    case CONTTYPE:
      if (current_stat_info.had_trailing_slash) {
        extractor = extract_dir;
      } else {
        extractor = extract_file;
        usable = true;
      }
      break;
    case LNKTYPE:
      extractor = extract_link;
      break;
    case SYMTYPE:
      extractor = extract_symlink;
      break;
    case CHRTYPE:
      current_stat_info.stat.st_mode |= S_IFCHR;
      extractor = extract_node;
      break;
    case BLKTYPE:
      current_stat_info.stat.st_mode |= S_IFBLK;
      extractor = extract_node;
      break;
    case DIRTYPE:
    case YAXTYPE_DUMPDIR:
      // A dump lists a directory's whole contents: its attributes must wait
      // until every member is in.
      if (current_stat_info.is_dumpdir) delay_directory_restore_option = true;
      extractor = extract_dir;
      break;
    case FIFOTYPE:
      extractor = extract_fifo;
      break;
    case YAXTYPE_LONGNAME:
    case YAXTYPE_LONGLINK:
      error(0, 0, "%s", "Unexpected long name header");
      set_exit_status(2);
      extractor = extract_failure;
      break;
    case YAXTYPE_MULTIVOL:
      error(0, 0, "%s: Cannot extract -- file is continued from another volume",
            quotearg_colon(current_stat_info.file_name));
      set_exit_status(2);
      extractor = extract_failure;
      break;
    case YAXTYPE_SPARSE:
      extractor = extract_file;
      usable = true;
      break;
    case YAXTYPE_VOLHDR:
      extractor = extract_volhdr;
      break;
    default:
      if (warning_enabled(WARN_UNKNOWN_CAST))
        error(0, 0, "%s: Unknown file type `%c', extracted as normal file",
              quotearg_colon(file_name), typeflag);
      extractor = extract_file;
      break;
  }

  if (!usable) return false;

  // Members that make nothing on disk (volume labels, members that cannot be
  // extracted) must not remove a file of the same name either.
  bool makes_a_file = extractor != extract_volhdr && extractor != extract_failure;
  if (old_files_option == UNLINK_FIRST_OLD_FILES && makes_a_file && !to_stdout_option &&
      !to_command_option) {
    errno = 0;
    if (!remove_any_file(file_name, recursive_unlink_option ? RECURSIVE_REMOVE_OPTION
                                                            : ORDINARY_REMOVE_OPTION) &&
        errno && errno != ENOENT) {
      unlink_error(file_name);
      return false;
    }
  }

  if (old_files_option == KEEP_NEWER_FILES && file_newer_p(file_name, &current_stat_info)) {
    if (warning_enabled(WARN_IGNORE_NEWER))
      error(0, 0, "Current %s is newer or same age", quote(file_name));
    return false;
  }

  *fun = extractor;
  return true;
}
// Whether an incremental directory member, its name stripped to nothing, is the directory
// whose entries --strip-components brings to the top: it has exactly as many components as
// are stripped (one with fewer lies above the extraction directory).
bool strips_to_extraction_directory() {
  if (!incremental_option || !strip_name_components || !current_stat_info.is_dumpdir) return false;
  char const *name = safer_name_suffix(current_stat_info.orig_file_name, false,
                                       absolute_names_option);
  size_t components = 0;
  for (char const *p = name; *p;) {
    while (*p == '/') p++;
    if (!*p) break;
    components++;
    while (*p && *p != '/') p++;
  }
  return components == strip_name_components;
}
}  // namespace

void extract_archive() {
  fatal_exit_hook = extract_finish;
  // No separate privilege governs unlinking directories here; the call keeps
  // the place for systems that have one.
  priv_set_remove_linkdir();

  set_next_block_after(current_header);
  decode_header(current_header, &current_stat_info, &current_format, true);
  char *file_name = current_stat_info.file_name;

  if (!file_name[0] && strips_to_extraction_directory()) {
    // The directory whose contents are extracted into the extraction directory: in an
    // incremental extraction its listing says what goes from there, as it does for any other.
    assign_string(&current_stat_info.file_name, ".");
    file_name = current_stat_info.file_name;
  }
  if (!file_name[0]) {
    // Its renames may move directories that are extracted.
    hold_unextracted_renames();
    skip_member();
    return;
  }
  if (interactive_option && !confirm("extract", file_name)) {
    skip_member();
    return;
  }
  if (verbose_option) print_header(&current_stat_info, current_header, -1);

  if (!delay_directory_restore_option) apply_nonancestor_delayed_set_stat(file_name, false);

  // Header decoding already asked the format whether the member is sparse.
  int typeflag = current_stat_info.is_sparse ? YAXTYPE_SPARSE : current_header->header.typeflag;

  // Before the backup too, which would rename through the link.
  if (!to_stdout_option && !to_command_option && typeflag != YAXTYPE_VOLHDR &&
      !clear_links_made_from_path(file_name)) {
    skip_member();
    return;
  }

  if (backup_option && !maybe_backup_file(file_name, false)) {
    int e = errno;
    error(0, e, "%s: Was unable to backup this file", quotearg_colon(file_name));
    set_exit_status(2);
    skip_member();
    return;
  }

  zunk_extractor_t fun;
  if (!prepare_to_extract(file_name, typeflag, &fun)) {
    skip_member();
    return;
  }
  if (fun(file_name, typeflag) != 0 && backup_option) undo_last_backup();
}

bool rename_directory(char *src, char *dst) {
  link_moves++;
  if (rename(src, dst) == 0) return true;
  int e = errno;
  if (e == ENOENT && make_directories(dst)) {
    if (rename(src, dst) == 0) return true;
    e = errno;
  }
  error(0, e, "Cannot rename %s to %s", quote_n(0, src), quote_n(1, dst));
  set_exit_status(2);
  return false;
}
