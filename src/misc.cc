// The archiver's common routines: strings, time stamps, name buffers, removal and backups,
// the -C table, diagnostics chosen by --ignore-failed-read, child processes.
#include "src/misc.h"

#include <errno.h>
#include <error.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/paxerror.h"
#include "lib/paxexit.h"
#include "lib/rtapelib.h"
#include "src/names.h"
#include "src/settings.h"
#include "src/warning.h"
#include "support/backupfile.h"
#include "support/canonicalize.h"
#include "support/dirname.h"
#include "support/inttostr.h"
#include "support/quotearg.h"
#include "support/save_cwd.h"
#include "support/savedir.h"
#include "support/unlinkdir.h"
#include "support/utimens.h"
#include "support/xalloc.h"

void close_diag(char const *name) {
  if (ignore_failed_read_option)
    close_warn(name);
  else
    close_error(name);
}

void open_diag(char const *name) {
  if (ignore_failed_read_option)
    open_warn(name);
  else
    open_error(name);
}

void read_diag_details(char const *name, off_t offset, size_t size) {
  if (ignore_failed_read_option)
    read_warn_details(name, offset, size);
  else
    read_error_details(name, offset, size);
}

void readlink_diag(char const *name) {
  if (ignore_failed_read_option)
    readlink_warn(name);
  else
    readlink_error(name);
}

void savedir_diag(char const *name) {
  if (ignore_failed_read_option)
    savedir_warn(name);
  else
    savedir_error(name);
}

void seek_diag_details(char const *name, off_t offset) {
  if (ignore_failed_read_option)
    seek_warn_details(name, offset);
  else
    seek_error_details(name, offset);
}

void stat_diag(char const *name) {
  if (ignore_failed_read_option)
    stat_warn(name);
  else
    stat_error(name);
}

namespace {
void removed_diag(char const *format, char const *name, bool top_level,
                  void (*report)(char const *)) {
  if (!top_level && errno == ENOENT) {
    if (warning_enabled(WARN_FILE_REMOVED)) error(0, 0, format, quotearg_colon(name));
    set_exit_status(1);
  } else {
    report(name);
  }
}
}  // namespace

void file_removed_diag(char const *name, bool top_level, void (*report)(char const *)) {
  removed_diag("%s: File removed before we read it", name, top_level, report);
}

void dir_removed_diag(char const *name, bool top_level, void (*report)(char const *)) {
  removed_diag("%s: Directory removed before we read it", name, top_level, report);
}

pid_t xfork() {
  pid_t p = fork();
  if (p == -1) call_arg_fatal("fork", "child process");
  return p;
}

void xpipe(int fd[2]) {
  if (pipe(fd) < 0) call_arg_fatal("pipe", "interprocess channel");
}

// ---------------------------------------------------------------------------
// Strings.

void assign_string(char **string, char const *value) {
  free(*string);
  *string = value ? xstrdup(value) : nullptr;
}

namespace {
bool is_octal_digit(char c) { return '0' <= c && c <= '7'; }

// The byte of a one-letter escape, or -1 for a letter that is not one.
int simple_escape(char c) {
  switch (c) {
    case '\\':
      return '\\';
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    case '?':
      return 0177;
    default:
      return -1;
  }
}
}  // namespace

bool unquote_string(char *string) {
  bool result = true;
  char *source = string;
  char *destination = string;

  while (*source) {
    if (*source != '\\') {
      *destination++ = *source++;
      continue;
    }
    source++;
    int byte = simple_escape(*source);
    if (byte >= 0) {
      *destination++ = static_cast<char>(byte);
      source++;
    } else if (is_octal_digit(*source)) {
      // Up to three octal digits; the value keeps its low 8 bits.
      int value = 0;
      for (int digits = 0; digits < 3 && is_octal_digit(*source); digits++)
        value = value * 8 + (*source++ - '0');
      *destination++ = static_cast<char>(value);
    } else {
      result = false;
      *destination++ = '\\';
      if (*source) *destination++ = *source++;
    }
  }
  if (source != destination) *destination = '\0';
  return result;
}

char *zap_slashes(char *name) {
  if (name) strip_trailing_slashes(name);
  return name;
}

namespace {
// The canonical form of name's directory followed by its own last component, trailing slashes
// removed; null when the last component is empty, "." or "..", which only full resolution
// names, or when the directory cannot be resolved.
char *normalize_directory_part(char const *name) {
  char const *base = last_component(name);
  size_t len = base_len(base);
  if (len == 0 || (base[0] == '.' && (len == 1 || (len == 2 && base[1] == '.')))) return nullptr;
  char *dir = dir_name(name);
  char *canon = canonicalize_filename_mode(dir, CAN_MISSING);
  free(dir);
  if (!canon) return nullptr;
  size_t dir_length = strlen(canon);
  bool root = dir_length == 1 && canon[0] == '/';
  char *result = static_cast<char *>(xrealloc(canon, dir_length + !root + len + 1));
  if (!root) result[dir_length++] = '/';
  memcpy(result + dir_length, base, len);
  result[dir_length + len] = '\0';
  return result;
}
}  // namespace

char *normalize_filename(char const *name) {
  // A link named as such is archived as the link, so the name removed after archiving and the
  // name told apart from others must be the link's own, not its target's. With -h the target
  // was archived under that name, and the target is what the name stands for.
  if (!dereference_option) {
    if (char *own = normalize_directory_part(name)) return own;
  }
  char *copy = canonicalize_filename_mode(name, CAN_MISSING);
  // With missing components allowed only an empty name or an unreadable
  // working directory fail: the name as given is the best that is left.
  if (!copy) copy = xstrdup(name);
  return zap_slashes(copy);
}

void replace_prefix(char **pname, char const *samp, size_t slen, char const *repl, size_t rlen) {
  char *name = *pname;
  size_t nlen = strlen(name);
  if (nlen > slen && memcmp(name, samp, slen) == 0 && name[slen] == '/') {
    if (rlen > slen) {
      name = static_cast<char *>(xrealloc(name, nlen - slen + rlen + 1));
      *pname = name;
    }
    memmove(name + rlen, name + slen, nlen - slen + 1);
    memcpy(name, repl, rlen);
  }
}

// ---------------------------------------------------------------------------
// Time stamps.

namespace {
constexpr int billion = 1000000000;
constexpr int ns_digits = 9;
}  // namespace

void code_ns_fraction(int ns, char *p) {
  if (ns == 0) {
    *p = '\0';
    return;
  }
  int i = ns_digits;
  *p++ = '.';
  while (ns % 10 == 0) {
    ns /= 10;
    i--;
  }
  p[i] = '\0';
  for (;;) {
    p[--i] = '0' + ns % 10;
    if (i == 0) break;
    ns /= 10;
  }
}

char const *code_timespec(struct timespec t, char sbuf[TIMESPEC_STRSIZE_BOUND]) {
  time_t s = t.tv_sec;
  int ns = static_cast<int32_t>(t.tv_nsec);
  bool negative = s < 0;
  if (!(0 <= ns && ns < billion)) ns = 0;
  // A negative time with a fraction is written as the second above it minus
  // the complement of the fraction.
  if (negative && ns != 0) {
    s++;
    ns = billion - ns;
  }
  uintmax_t magnitude = negative ? -static_cast<uintmax_t>(s) : static_cast<uintmax_t>(s);
  char *np = umaxtostr(magnitude, sbuf + 1);
  if (negative) *--np = '-';
  code_ns_fraction(ns, sbuf + UINTMAX_STRSIZE_BOUND);
  return np;
}

// ---------------------------------------------------------------------------
// Aligned allocation.

void *ptr_align(void const *ptr, size_t alignment) {
  char const *p0 = static_cast<char const *>(ptr);
  char const *p1 = p0 + alignment - 1;
  return const_cast<char *>(p1 - reinterpret_cast<uintptr_t>(p1) % alignment);
}

void *page_aligned_alloc(void **ptr, size_t size) {
  size_t alignment = getpagesize();
  size_t size1 = size + alignment;
  if (size1 < size) xalloc_die();
  *ptr = xmalloc(size1);
  return ptr_align(*ptr, alignment);
}

// ---------------------------------------------------------------------------
// Name buffers.

namebuf_t namebuf_create(char const *dir) {
  namebuf_t buf = static_cast<namebuf_t>(xmalloc(sizeof *buf));
  size_t len = strlen(dir);
  buf->buffer_size = len + 2;
  buf->buffer = static_cast<char *>(xmalloc(buf->buffer_size));
  memcpy(buf->buffer, dir, len + 1);
  buf->dir_length = len;
  if (len != 0 && buf->buffer[len - 1] != '/') buf->buffer[buf->dir_length++] = '/';
  return buf;
}

char *namebuf_name(namebuf_t buf, char const *name) {
  size_t len = strlen(name);
  while (buf->dir_length + len + 1 >= buf->buffer_size)
    buf->buffer = static_cast<char *>(x2realloc(buf->buffer, &buf->buffer_size));
  memcpy(buf->buffer + buf->dir_length, name, len + 1);
  return buf->buffer;
}

void namebuf_free(namebuf_t buf) {
  free(buf->buffer);
  free(buf);
}

// ---------------------------------------------------------------------------
// Removing files.

bool must_be_dot_or_slash(char const *file_name) {
  if (*file_name == '/') {
    for (;;) {
      if (file_name[1] == '/') {
        file_name++;
      } else if (file_name[1] == '.' && file_name[2 + (file_name[2] == '.')] == '/') {
        file_name += 2 + (file_name[2] == '.');
      } else {
        return !file_name[1];
      }
    }
  }
  while (file_name[0] == '.' && file_name[1] == '/') {
    file_name += 2;
    while (*file_name == '/') file_name++;
  }
  return !file_name[0] || (file_name[0] == '.' && !file_name[1]);
}

int safer_rmdir(char const *file_name) {
  if (must_be_dot_or_slash(file_name)) {
    errno = 0;
    return -1;
  }
  return rmdir(file_name);
}

namespace {
// Removes everything in the directory file_name, then the directory itself
// unless it is protected: 1 when it is gone, 0 with errno otherwise.
int remove_tree(char const *file_name) {
  char *directory = savedir(file_name);
  if (!directory) return 0;

  size_t entrylen;
  for (char const *entry = directory; (entrylen = strlen(entry)) != 0; entry += entrylen + 1) {
    char *file_name_buffer = new_name(file_name, entry);
    int r = remove_any_file(file_name_buffer, RECURSIVE_REMOVE_OPTION);
    int e = errno;
    free(file_name_buffer);
    if (!r) {
      free(directory);
      errno = e;
      return 0;
    }
  }
  free(directory);
  return safer_rmdir(file_name) == 0;
}
}  // namespace

int remove_any_file(char const *file_name, enum remove_option option) {
  // Without the privilege to unlink directories, a plain unlink is the likely
  // success and costs one call.
  bool try_unlink_first = cannot_unlink_dir();
  if (try_unlink_first) {
    if (unlink(file_name) == 0) return 1;
    if (errno != EPERM && errno != EISDIR) return 0;
  }

  if (safer_rmdir(file_name) == 0) return 1;

  switch (errno) {
    case ENOTDIR:
      return !try_unlink_first && unlink(file_name) == 0;

    case 0:
    case EEXIST:
#if ENOTEMPTY != EEXIST
    case ENOTEMPTY:
#endif
      switch (option) {
        case ORDINARY_REMOVE_OPTION:
          break;
        case WANT_DIRECTORY_REMOVE_OPTION:
          return -1;
        case RECURSIVE_REMOVE_OPTION:
          return remove_tree(file_name);
      }
      break;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Backups.

namespace {
// The file that was backed up last and its backup's name, to undo it.
char *before_backup_name;
char *after_backup_name;

}  // namespace

bool maybe_backup_file(char const *file_name, bool this_is_the_archive) {
  assign_string(&before_backup_name, file_name);
  assign_string(&after_backup_name, nullptr);

  // An archive on another host is not backed up here.
  if (this_is_the_archive && kovi_is_remote_name(file_name)) return true;

  struct stat file_stat;
  if (stat(file_name, &file_stat) != 0) {
    if (errno == ENOENT) return true;
    stat_error(file_name);
    return false;
  }
  if (S_ISDIR(file_stat.st_mode)) return true;
  if (this_is_the_archive && (S_ISBLK(file_stat.st_mode) || S_ISCHR(file_stat.st_mode)))
    return true;

  after_backup_name =
      find_backup_file_name(file_name, static_cast<enum backup_method>(backup_type));
  if (rename(before_backup_name, after_backup_name) == 0) {
    if (verbose_option)
      fprintf(stdlis, "Renaming %s to %s\n", quote_n(0, before_backup_name),
              quote_n(1, after_backup_name));
    return true;
  }
  int e = errno;
  error(0, e, "%s: Cannot rename to %s", quotearg_colon(before_backup_name),
        quote_n(1, after_backup_name));
  set_exit_status(2);
  assign_string(&after_backup_name, nullptr);
  return false;
}

void undo_last_backup() {
  if (!after_backup_name) return;
  if (rename(after_backup_name, before_backup_name) != 0) {
    int e = errno;
    error(0, e, "%s: Cannot rename to %s", quotearg_colon(after_backup_name),
          quote_n(1, before_backup_name));
    set_exit_status(2);
  }
  if (verbose_option)
    fprintf(stdlis, "Renaming %s back to %s\n", quote_n(0, after_backup_name),
            quote_n(1, before_backup_name));
  assign_string(&after_backup_name, nullptr);
}

int deref_stat(bool deref, char const *name, struct stat *buf) {
  return deref ? stat(name, buf) : lstat(name, buf);
}

int set_file_atime(int fd, char const *file, struct timespec const timespec[2]) {
  // Only the access time: setting the modification time as well, even to the
  // value read before, would lose a change written meanwhile.
  struct timespec atime_only[2] = {timespec[0], {0, UTIME_OMIT}};
  if (futimens(fd, atime_only) == 0) return 0;
  return gl_futimens(fd, file, timespec);
}

// ---------------------------------------------------------------------------
// The table of -C directories.

struct wd_entry *wd;
size_t wd_count;
size_t wd_alloc;

namespace {
// The entry whose directory is the working directory now.
int previous;

void new_wd_entry(char const *name) {
  struct wd_entry *e = &wd[wd_count++];
  e->name = name;
  e->saved = 0;
  e->saved_cwd.desc = -1;
  e->saved_cwd.name = nullptr;
}

// Saves the working directory into entry e the first time it is left. A kept
// descriptor must leave room for one more, or the name is kept instead.
void save_wd_entry(struct wd_entry *e) {
  int err = 0;
  e->saved = 1;
  if (save_cwd(&e->saved_cwd) != 0) {
    err = errno;
  } else if (0 <= e->saved_cwd.desc) {
    int fd = dup(e->saved_cwd.desc);
    if (0 <= fd) {
      close(fd);
    } else if (errno == EMFILE) {
      close(e->saved_cwd.desc);
      e->saved_cwd.desc = -1;
      e->saved_cwd.name = xgetcwd();
      if (!e->saved_cwd.name) err = errno;
    } else {
      err = errno;
    }
  }
  if (err) {
    error(0, err, "Cannot save working directory");
    fatal_exit();
  }
}
}  // namespace

int chdir_arg(char const *dir) {
  if (wd_count == wd_alloc) {
    if (wd_alloc == 0) {
      wd_alloc = 2;
      wd = static_cast<struct wd_entry *>(xnmalloc(wd_alloc, sizeof *wd));
    } else {
      wd = static_cast<struct wd_entry *>(x2nrealloc(wd, &wd_alloc, sizeof *wd));
    }
    if (wd_count == 0) new_wd_entry(".");
  }

  // The working directory adds nothing. Other names are kept as given, so that
  // messages name the directory as the user wrote it.
  if (dir[0]) {
    char const *rest = dir;
    while (rest[0] == '.' && rest[1] == '/')
      for (rest += 2; *rest == '/'; rest++) continue;
    if (!rest[rest[0] == '.']) return wd_count - 1;
  }

  new_wd_entry(dir);
  return wd_count - 1;
}

size_t chdir_count() { return wd_count == 0 ? 0 : wd_count - 1; }

int chdir_current() { return previous; }

void chdir_do(int i) {
  if (previous == i) return;

  struct wd_entry *prev = &wd[previous];
  struct wd_entry *curr = &wd[i];
  if (!prev->saved) save_wd_entry(prev);

  if (curr->saved) {
    if (restore_cwd(&curr->saved_cwd) != 0) {
      error(0, 0, "Cannot change working directory");
      fatal_exit();
    }
  } else {
    // A relative -C is reached from the one before it, as the command line means it.
    if (i != 0 && curr->name[0] != '/') chdir_do(i - 1);
    if (chdir(curr->name) != 0) chdir_fatal(curr->name);
  }
  previous = i;
}
