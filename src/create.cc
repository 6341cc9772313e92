// The create driver: files of the file system turned into archive members.
#include "src/create.h"

#include <errno.h>
#include <error.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/paxerror.h"
#include "lib/paxexit.h"
#include "lib/paxnames.h"
#include "src/batch.h"
#include "src/buffer.h"
#include "src/header.h"
#include "src/header_write.h"
#include "src/incremen.h"
#include "src/member.h"
#include "src/misc.h"
#include "src/names.h"
#include "src/options.h"
#include "src/settings.h"
#include "src/snapshot.h"
#include "src/sparse.h"
#include "src/system.h"
#include "src/transform.h"
#include "src/unlink.h"
#include "src/volume.h"
#include "src/warning.h"
#include "src/xheader.h"
#include "support/hash.h"
#include "support/inttostr.h"
#include "support/quotearg.h"
#include "support/safe_io.h"
#include "support/savedir.h"
#include "support/utimens.h"
#include "support/xalloc.h"

namespace {

// ---------------------------------------------------------------------------
// Exclusion tags.

struct exclusion_tag {
  char const *name;  // not owned: an option argument or "CACHEDIR.TAG"
  size_t length;
  enum exclusion_tag_type type;
  bool (*predicate)(char const *name);
  exclusion_tag *next;
};

exclusion_tag *exclusion_tags;

constexpr char CACHEDIR_SIGNATURE[] = "Signature: 8a477f597d28d172789f06886806bc55";
constexpr size_t CACHEDIR_SIGNATURE_SIZE = sizeof CACHEDIR_SIGNATURE - 1;
static_assert(CACHEDIR_SIGNATURE_SIZE == 43);

// ---------------------------------------------------------------------------
// The table of files with several links, by device and inode.

struct link_entry {
  dev_t dev;
  ino_t ino;
  uint64_t nlink;  // links of the file not met yet in this run
  char *name;      // the name it was dumped under, kept in the same allocation
};

hash_table *link_table;

size_t hash_link(void const *entry, size_t n_buckets) {
  auto const *l = static_cast<link_entry const *>(entry);
  uintmax_t num = static_cast<uintmax_t>(l->dev) ^ static_cast<uintmax_t>(l->ino);
  return num % n_buckets;
}

bool compare_links(void const *a, void const *b) {
  auto const *la = static_cast<link_entry const *>(a);
  auto const *lb = static_cast<link_entry const *>(b);
  return la->dev == lb->dev && la->ino == lb->ino;
}

// ---------------------------------------------------------------------------
// Small helpers.

struct timespec stat_atime(struct stat const &s) {
  return s.st_atim;
}
struct timespec stat_mtime(struct stat const &s) {
  return s.st_mtim;
}
struct timespec stat_ctime(struct stat const &s) {
  return s.st_ctim;
}

// A file too old for --newer / --newer-mtime / --after-date.
bool older_than_threshold(zunk_stat_info const *st) {
  if (timespec_cmp(st->mtime, newer_mtime_option) >= 0) return false;
  return !after_date_option || timespec_cmp(st->ctime, newer_mtime_option) < 0;
}

// The open flags for a file whose data is read. Without -h the file was examined with lstat,
// so following a link at open time would read something other than what was examined.
int open_read_flags(bool is_dir) {
  int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC;
  if (is_dir) flags |= O_NONBLOCK | O_DIRECTORY;
  if (!dereference_option) flags |= O_NOFOLLOW;
  return flags;
}

int open_for_reading(char const *name, bool is_dir) {
  int fd = open(name, open_read_flags(is_dir));
  return fd < 0 ? fd : fd_safer(fd);
}

void file_count_links(zunk_stat_info *st);
void dump_dir0(zunk_stat_info *st, char const *directory, bool top_level, dev_t parent_device);

// ---------------------------------------------------------------------------
// Hard links.

// A header whose link target is too long for the linkname field needs a long-link record first.
bool link_target_fits(char const *target) { return strlen(target) <= name_field_limit(); }

bool dump_hard_link(zunk_stat_info *st) {
  if (!link_table || (st->stat.st_nlink <= 1 && !remove_files_option)) return false;

  link_entry key{};
  key.dev = st->stat.st_dev;
  key.ino = st->stat.st_ino;
  auto *dup = static_cast<link_entry *>(hash_lookup(link_table, &key));
  if (!dup) return false;

  char const *target = safer_name_suffix(dup->name, true, absolute_names_option);
  dup->nlink--;
  off_t block_ordinal = current_block_ordinal();
  assign_string(&st->link_name, target);
  if (!link_target_fits(st->link_name) && !write_long_link(st)) return true;

  off_t size = st->stat.st_size;
  st->stat.st_size = 0;
  union block *blk = start_header(st);
  if (!blk) {
    // The caller dumps the file as an ordinary file: it needs its real size back.
    st->stat.st_size = size;
    return false;
  }
  zunk_copy_str(blk->header.linkname, st->link_name, NAME_FIELD_SIZE);
  blk->header.typeflag = LNKTYPE;
  finish_header(st, blk, block_ordinal);
  if (remove_files_option) queue_deferred_unlink(st->orig_file_name, false);
  return true;
}

void file_count_links(zunk_stat_info *st) {
  if (hard_dereference_option || st->stat.st_nlink < 2) return;

  char *linkname = xstrdup(st->orig_file_name);
  transform_name(&linkname, XFORM_LINK);
  size_t len = strlen(linkname);
  auto *lp = static_cast<link_entry *>(xmalloc(sizeof(link_entry) + len + 1));
  lp->dev = st->stat.st_dev;
  lp->ino = st->stat.st_ino;
  lp->nlink = st->stat.st_nlink;
  lp->name = reinterpret_cast<char *>(lp + 1);
  memcpy(lp->name, linkname, len + 1);
  free(linkname);

  if (!link_table) {
    link_table = hash_initialize(0, nullptr, hash_link, compare_links, nullptr);
    if (!link_table) xalloc_die();
  }
  auto *entry = static_cast<link_entry *>(hash_insert(link_table, lp));
  if (!entry) xalloc_die();
  if (entry != lp) {
    // The file is already known (its hard-link member could not be written and it was dumped
    // again in full): this name is one more of its links met.
    free(lp);
  }
  entry->nlink--;
}

// ---------------------------------------------------------------------------
// Directories.

bool dump_dir(int fd, zunk_stat_info *st, bool top_level, dev_t parent_device) {
  char *directory = fdsavedir(fd);
  if (!directory) {
    savedir_diag(st->orig_file_name);
    return false;
  }
  dump_dir0(st, directory, top_level, parent_device);
  free(directory);
  return true;
}

// The scanned directory record of the member, when an incremental dump runs: the record of
// the name entry being dumped, when the member is that entry's directory.
directory const *incremental_directory_record(zunk_stat_info const *st) {
  if (!incremental_option || !yax_list_name || !yax_list_name->directory) return nullptr;
  std::string entry = yax_list_name->name;
  std::string member = st->orig_file_name;
  while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
  while (member.size() > 1 && member.back() == '/') member.pop_back();
  return entry == member ? yax_list_name->directory : nullptr;
}

// Finishes the header of a directory member and stores its listing: the "YAX.dumpdir" keyword
// in posix, data after a 'D' header otherwise.
void write_directory_listing(zunk_stat_info *st, union block *blk, char const *listing) {
  if (archive_format == POSIX_FORMAT) {
    xheader_store("YAX.dumpdir", st, listing);
    finish_header(st, blk, -1);
    return;
  }

  // The ordinal taken after the header was started names the header block itself.
  off_t block_ordinal = current_block_ordinal();
  size_t size_left = dumpdir_size(listing);
  off_to_chars(static_cast<off_t>(size_left), blk->header.size, sizeof blk->header.size);
  finish_header(st, blk, block_ordinal);
  mv_begin(st);
  mv_total_size(static_cast<off_t>(size_left));
  char const *p = listing;
  while (size_left > 0) {
    size_t bufsize;
    union block *start = next_member_piece(static_cast<off_t>(size_left), &bufsize);
    memcpy(start->buffer, p, bufsize);
    size_left -= bufsize;
    p += bufsize;
    set_next_block_after(start + (bufsize - 1) / BLOCKSIZE);
  }
  mv_end();
}

void dump_dir0(zunk_stat_info *st, char const *directory, bool top_level, dev_t parent_device) {
  dev_t our_device = st->stat.st_dev;

  off_t block_ordinal = current_block_ordinal();
  st->stat.st_size = 0;
  union block *blk = start_header(st);
  if (!blk) return;
  blk->header.typeflag =
      incremental_option && archive_format != POSIX_FORMAT ? YAXTYPE_DUMPDIR : DIRTYPE;

  // An incremental dump stores the directory's listing with it and leaves the entries to the
  // passes of create_archive.
  struct directory const *dir = incremental_directory_record(st);
  if (dir) {
    write_directory_listing(st, blk, safe_directory_contents(dir));
    return;
  }
  // A directory that the scan gave no record has no listing: it goes in as a plain directory,
  // and with its contents, so that nothing below it is lost.
  blk->header.typeflag = DIRTYPE;
  finish_header(st, blk, block_ordinal);

  if (!recursion_option) return;

  if (one_file_system_option && !top_level && parent_device != st->stat.st_dev) {
    if (verbose_option && warning_enabled(WARN_XDEV))
      error(0, 0, "%s: file is on a different filesystem; not dumped",
            quotearg_colon(st->orig_file_name));
    return;
  }

  char const *tag_file_name;
  switch (check_exclusion_tags(st->orig_file_name, &tag_file_name)) {
    case exclusion_tag_all:
      // Handled before the header was written.
      break;

    case exclusion_tag_none: {
      std::string path = st->orig_file_name;
      size_t dir_length = path.size();
      for (char const *entry = directory; *entry; entry += strlen(entry) + 1) {
        path.resize(dir_length);
        path += entry;
        if (!excluded_name(path.c_str())) dump_file(path.c_str(), false, our_device);
      }
      break;
    }

    case exclusion_tag_contents: {
      exclusion_tag_warning(st->orig_file_name, tag_file_name, "contents not dumped");
      std::string path = std::string(st->orig_file_name) + tag_file_name;
      dump_file(path.c_str(), false, our_device);
      break;
    }

    case exclusion_tag_under:
      exclusion_tag_warning(st->orig_file_name, tag_file_name, "contents not dumped");
      break;
  }
}

// ---------------------------------------------------------------------------
// Directories and regular files.

void dump_directory_or_regular(zunk_stat_info *st, char const *name, bool top_level,
                               dev_t parent_device, struct stat const &first_stat,
                               struct timespec const restore_times[2]) {
  bool is_dir = S_ISDIR(st->stat.st_mode);
  bool ok;
  int fd = -1;

  if (is_dir || file_dumpable_p(st)) {
    fd = open_for_reading(name, is_dir);
    if (fd < 0) {
      file_removed_diag(name, top_level, open_diag);
      return;
    }
  }

  if (is_dir) {
    ensure_slash(&st->orig_file_name);
    ensure_slash(&st->file_name);
    char const *tag_file_name;
    if (check_exclusion_tags(st->orig_file_name, &tag_file_name) == exclusion_tag_all) {
      exclusion_tag_warning(st->orig_file_name, tag_file_name, "directory not dumped");
      close(fd);
      return;
    }
    ok = dump_dir(fd, st, top_level, parent_device);
    // dump_dir closes the descriptor whatever happens.
    fd = -1;
  } else {
    // A file that occupies fewer blocks than its size needs has holes.
    enum dump_status status = dump_status_not_implemented;
    if (fd >= 0 && sparse_option && st->stat.st_blocks < (st->stat.st_size + 511) / 512)
      status = sparse_dump_file(fd, st);
    if (status == dump_status_not_implemented) status = dump_regular_file(fd, st);
    switch (status) {
      case dump_status_ok:
      case dump_status_short:
        mv_end();
        file_count_links(st);
        break;
      case dump_status_fail:
      case dump_status_not_implemented:
        break;
    }
    ok = status == dump_status_ok;
  }

  if (ok && fd < 0 && is_dir && atime_preserve_option == REPLACE_ATIME_PRESERVE) {
    // The access time is put back through a descriptor when there is one.
    fd = open_for_reading(name, true);
  }

  struct stat final_stat;
  if (ok) {
    int r = fd >= 0 ? fstat(fd, &final_stat) : deref_stat(dereference_option, name, &final_stat);
    if (r != 0) {
      file_removed_diag(name, top_level, stat_diag);
      ok = false;
    }
  }

  if (ok) {
    bool ctime_changed = timespec_cmp(stat_ctime(final_stat), stat_ctime(first_stat)) != 0 &&
                         !(remove_files_option && is_dir);
    if (ctime_changed || first_stat.st_size < final_stat.st_size) {
      if (warning_enabled(WARN_FILE_CHANGED))
        error(0, 0, "%s: file changed as we read it", quotearg_colon(name));
      set_exit_status(1);
      // What changed may not be in the archive: the file must stay.
      ok = false;
    } else if (atime_preserve_option == REPLACE_ATIME_PRESERVE) {
      if (set_file_atime(fd, name, restore_times) != 0) utime_error(name);
    }
  }

  if (fd >= 0 && close(fd) != 0) {
    close_diag(name);
    ok = false;
  }

  if (ok && remove_files_option) queue_deferred_unlink(name, is_dir);
}

// ---------------------------------------------------------------------------
// Symbolic links, devices and FIFOs.

// The target of a symbolic link as a new string, or null with errno. The status size is
// enough unless the link changed since, or its file system reports no size: a result that
// fills the buffer may be cut, so the buffer grows until the NUL fits.
char *read_link_target(char const *name, size_t linklen) {
  size_t bufsize = linklen + 1;
  if (bufsize == 0) xalloc_die();
  for (;;) {
    char *buffer = static_cast<char *>(xmalloc(bufsize));
    ssize_t size = readlink(name, buffer, bufsize);
    if (size < 0) {
      int e = errno;
      free(buffer);
      errno = e;
      return nullptr;
    }
    if (static_cast<size_t>(size) < bufsize) {
      buffer[size] = '\0';
      return buffer;
    }
    free(buffer);
    if (bufsize > SIZE_MAX / 2) xalloc_die();
    bufsize *= 2;
  }
}

void dump_symlink(zunk_stat_info *st, char const *name, bool top_level) {
  char *target = read_link_target(name, st->stat.st_size);
  if (!target) {
    file_removed_diag(name, top_level, readlink_diag);
    return;
  }
  free(st->link_name);
  st->link_name = target;
  transform_name(&st->link_name, XFORM_SYMLINK);

  if (!link_target_fits(st->link_name) && !write_long_link(st)) return;

  off_t block_ordinal = current_block_ordinal();
  st->stat.st_size = 0;
  union block *blk = start_header(st);
  if (!blk) return;
  zunk_copy_str(blk->header.linkname, st->link_name, NAME_FIELD_SIZE);
  blk->header.typeflag = SYMTYPE;
  finish_header(st, blk, block_ordinal);
  if (remove_files_option) queue_deferred_unlink(name, false);
  file_count_links(st);
}

void dump_special(zunk_stat_info *st, char const *name, char type) {
  if (archive_format == V7_FORMAT) {
    unknown_file_error(name);
    return;
  }
  off_t block_ordinal = current_block_ordinal();
  st->stat.st_size = 0;
  // start_header stores the device numbers of character and block devices.
  union block *blk = start_header(st);
  if (!blk) return;
  blk->header.typeflag = type;
  finish_header(st, blk, block_ordinal);
  if (remove_files_option) queue_deferred_unlink(name, false);
}

void dump_file0(zunk_stat_info *st, char const *name, bool top_level, dev_t parent_device) {
  if (interactive_option && !confirm("add", name)) return;

  assign_string(&st->orig_file_name, name);
  assign_string(&st->file_name, safer_name_suffix(name, false, absolute_names_option));
  transform_name(&st->file_name, XFORM_REGFILE);

  if (deref_stat(dereference_option, name, &st->stat) != 0) {
    file_removed_diag(name, top_level, stat_diag);
    return;
  }
  struct stat const first_stat = st->stat;
  st->archived_size = st->stat.st_size;
  st->atime = stat_atime(st->stat);
  st->mtime = stat_mtime(st->stat);
  st->ctime = stat_ctime(st->stat);
  struct timespec const restore_times[2] = {st->atime, st->mtime};

  mode_t mode = st->stat.st_mode;
  if (!S_ISDIR(mode) && !(incremental_option && !is_individual_file(name)) &&
      older_than_threshold(st)) {
    if (!incremental_option && verbose_option && warning_enabled(WARN_FILE_UNCHANGED))
      error(0, 0, "%s: file is unchanged; not dumped", quotearg_colon(name));
    return;
  }

  if (sys_file_is_archive(st)) {
    if (warning_enabled(WARN_IGNORE_ARCHIVE))
      error(0, 0, "%s: file is the archive; not dumped", quotearg_colon(name));
    return;
  }

  if (!S_ISDIR(mode) && dump_hard_link(st)) return;

  if (S_ISDIR(mode) || S_ISREG(mode)) {
    dump_directory_or_regular(st, name, top_level, parent_device, first_stat, restore_times);
  } else if (S_ISLNK(mode)) {
    dump_symlink(st, name, top_level);
  } else if (S_ISCHR(mode)) {
    dump_special(st, name, CHRTYPE);
  } else if (S_ISBLK(mode)) {
    dump_special(st, name, BLKTYPE);
  } else if (S_ISFIFO(mode)) {
    dump_special(st, name, FIFOTYPE);
  } else if (S_ISSOCK(mode)) {
    if (warning_enabled(WARN_FILE_IGNORED)) error(0, 0, "%s: socket ignored", quotearg_colon(name));
  } else {
    unknown_file_error(name);
  }
}

// The two passes of an incremental dump over the sorted name list: first the names
// themselves (directories with their listings), then the entries the listings mark 'Y'.
void dump_incremental() {
  collect_and_sort_names();

  name_entry *p;
  while ((p = name_from_list()) != nullptr)
    if (!excluded_name(p->name)) dump_file(p->name, p->cmdline, 0);

  blank_name_list();
  std::string buffer;
  while ((p = name_from_list()) != nullptr) {
    if (excluded_name(p->name)) continue;
    char const *q = directory_contents(p->directory);
    if (!q) continue;
    buffer = p->name;
    if (buffer.empty() || buffer.back() != '/') buffer += '/';
    size_t plen = buffer.size();
    for (; *q; q += strlen(q) + 1) {
      if (*q != 'Y') continue;
      buffer.resize(plen);
      buffer += q + 1;
      dump_file(buffer.c_str(), false, 0);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------

void create_archive() {
  open_archive(ACCESS_WRITE);
  buffer_write_global_xheader();

  if (incremental_option) {
    dump_incremental();
  } else {
    char const *name;
    while ((name = name_next(true)) != nullptr)
      if (!excluded_name(name)) dump_file(name, true, 0);
  }

  write_eot();
  close_archive();
  finish_deferred_unlinks();
  if (listed_incremental_option) write_directory_file();
}

void dump_file(char const *name, bool top_level, dev_t parent_device) {
  zunk_stat_info st;
  zunk_stat_init(&st);
  dump_file0(&st, name, top_level, parent_device);
  if (listed_incremental_option) update_parent_directory(name);
  zunk_stat_destroy(&st);
}

enum dump_status dump_regular_file(int fd, zunk_stat_info *st) {
  off_t const size = st->stat.st_size;
  off_t size_left = size;

  off_t block_ordinal = current_block_ordinal();
  union block *blk = start_header(st);
  if (!blk) return dump_status_fail;
  finish_header(st, blk, block_ordinal);
  mv_begin(st);

  // With the archive moved in batches, the file is read in large chunks too.
  file_reader reader(fd, batch_active() ? size : 0);
  while (size_left > 0) {
    size_t bufsize;
    blk = next_member_piece(size_left, &bufsize);

    // Without a descriptor (the archive is the null device) the bytes count as read.
    size_t count = bufsize;
    if (fd >= 0) {
      ssize_t got = batch_active() ? reader.read(blk->buffer, bufsize)
                                   : safe_read(fd, blk->buffer, bufsize);
      if (got < 0) {
        read_diag_details(st->orig_file_name, size - size_left, bufsize);
        pad_archive(size_left);
        return dump_status_short;
      }
      count = got;
    }
    size_left -= count;
    set_next_block_after(blk + (bufsize - 1) / BLOCKSIZE);

    if (count != bufsize) {
      // The file shrank: keep the announced size, so that the archive stays readable.
      memset(blk->buffer + count, 0, bufsize - count);
      if (warning_enabled(WARN_FILE_SHRANK)) {
        char buf[UINTMAX_STRSIZE_BOUND];
        error(0, 0,
              size_left == 1 ? "%s: File shrank by %s byte; padding with zeros"
                             : "%s: File shrank by %s bytes; padding with zeros",
              quotearg_colon(st->orig_file_name), offtostr(size_left, buf));
      }
      if (!ignore_failed_read_option) set_exit_status(1);
      pad_archive(size_left - (bufsize - count));
      return dump_status_short;
    }
  }
  return dump_status_ok;
}

void check_links() {
  if (!link_table) return;
  for (auto *lp = static_cast<link_entry *>(hash_get_first(link_table)); lp;
       lp = static_cast<link_entry *>(hash_get_next(link_table, lp)))
    if (lp->nlink) error(0, 0, "Missing links to %s.", quote(lp->name));
}

namespace {
// A tag is a file inside the directory. A name that is empty, only slashes, or goes through "."
// or ".." names the directory itself or one above it: as a tag it would be found in every
// directory, and dumping it as the tag would dump the directory again, without end.
bool can_name_a_tag(char const *name) {
  bool any_component = false;
  for (char const *p = name; *p;) {
    while (*p == '/') p++;
    size_t len = strcspn(p, "/");
    if (len == 0) break;
    if (p[0] == '.' && (len == 1 || (len == 2 && p[1] == '.'))) return false;
    any_component = true;
    p += len;
  }
  return any_component;
}
}  // namespace

void add_exclusion_tag(char const *name, enum exclusion_tag_type type,
                       bool (*predicate)(char const *name)) {
  if (!can_name_a_tag(name)) return;
  auto *tag = static_cast<exclusion_tag *>(xmalloc(sizeof(exclusion_tag)));
  tag->next = exclusion_tags;
  tag->name = name;
  tag->type = type;
  tag->predicate = predicate;
  tag->length = strlen(name);
  exclusion_tags = tag;
}

enum exclusion_tag_type check_exclusion_tags(char const *dirname, char const **tag_file_name) {
  // Kept between calls: most directories are examined for the same few tags.
  static std::string tag_path;
  tag_path = dirname;
  if (tag_path.empty() || tag_path.back() != '/') tag_path += '/';
  size_t dir_length = tag_path.size();

  for (exclusion_tag const *tag = exclusion_tags; tag; tag = tag->next) {
    tag_path.resize(dir_length);
    tag_path.append(tag->name, tag->length);
    if (access(tag_path.c_str(), F_OK) == 0 &&
        (!tag->predicate || tag->predicate(tag_path.c_str()))) {
      if (tag_file_name) *tag_file_name = tag->name;
      return tag->type;
    }
  }
  return exclusion_tag_none;
}

void exclusion_tag_warning(char const *dirname, char const *tagname, char const *message) {
  if (verbose_option && warning_enabled(WARN_CACHEDIR))
    error(0, 0, "%s: contains a cache directory tag %s; %s", quotearg_colon(dirname),
          quotearg_n(1, tagname), message);
}

bool cachedir_file_p(char const *name) {
  bool tag_present = false;
  // Non-blocking, so that a FIFO of that name cannot stall the run.
  int fd = open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    char buf[CACHEDIR_SIGNATURE_SIZE];
    if (safe_read(fd, buf, sizeof buf) == static_cast<ssize_t>(sizeof buf) &&
        memcmp(buf, CACHEDIR_SIGNATURE, sizeof buf) == 0)
      tag_present = true;
    close(fd);
  }
  return tag_present;
}

void ensure_slash(char **pstr) {
  char *str = *pstr;
  size_t len = strlen(str);
  while (len >= 1 && str[len - 1] == '/') len--;
  if (str[len] != '/') {
    str = static_cast<char *>(xrealloc(str, len + 2));
    *pstr = str;
  }
  str[len++] = '/';
  str[len] = '\0';
}

void unknown_file_error(char const *name) {
  if (warning_enabled(WARN_FILE_IGNORED))
    error(0, 0, "%s: Unknown file type; file ignored", quotearg_colon(name));
  if (!ignore_failed_read_option) set_exit_status(2);
}
