// Restoring times, owners and permissions; delayed directory attributes and delayed links.
#include "src/restore.h"

#include <errno.h>
#include <error.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "lib/paxerror.h"
#include "lib/paxexit.h"
#include "src/extract.h"
#include "src/header.h"
#include "src/listing.h"
#include "src/misc.h"
#include "src/settings.h"
#include "src/volume.h"
#include "src/warning.h"
#include "support/dirname.h"
#include "support/gettime.h"
#include "support/quotearg.h"
#include "support/utimens.h"

delayed_set_stat *delayed_set_stat_head;
delayed_link *delayed_link_head;

namespace {
constexpr mode_t MODE_RWX = S_IRWXU | S_IRWXG | S_IRWXO;
constexpr mode_t MODE_ALL = MODE_RWX | S_ISUID | S_ISGID | S_ISVTX;
constexpr long BILLION = 1000000000;

bool same_file(struct stat const &st, dev_t dev, ino_t ino) {
  return st.st_dev == dev && st.st_ino == ino;
}

// A delayed name is relative to the -C directory in force when it was
// recorded, which need not be the one of the member met now: while this
// lives, the working directory is that one.
struct in_change_dir {
  int back;
  explicit in_change_dir(int change_dir) : back(chdir_current()) { chdir_do(change_dir); }
  ~in_change_dir() { chdir_do(back); }
  in_change_dir(in_change_dir const &) = delete;
  in_change_dir &operator=(in_change_dir const &) = delete;
};
}  // namespace

void check_time(char const *file_name, struct timespec t) {
  if (t.tv_sec <= 0) {
    if (warning_enabled(WARN_TIMESTAMP))
      error(0, 0, "%s: implausibly old time stamp %s", file_name, zunktime(t, true));
    return;
  }
  // A clock that is merely a little behind the volume's creator is no news:
  // only a time later than both the volume's opening and now is reported.
  if (timespec_cmp(volume_start_time, t) >= 0) return;
  struct timespec now;
  gettime(&now);
  if (timespec_cmp(now, t) >= 0) return;
  struct timespec diff;
  diff.tv_sec = t.tv_sec - now.tv_sec;
  diff.tv_nsec = t.tv_nsec - now.tv_nsec;
  if (diff.tv_nsec < 0) {
    diff.tv_nsec += BILLION;
    diff.tv_sec--;
  }
  if (warning_enabled(WARN_TIMESTAMP)) {
    char buf[TIMESPEC_STRSIZE_BOUND];
    error(0, 0, "%s: time stamp %s is %s s in the future", file_name, zunktime(t, true),
          code_timespec(diff, buf));
  }
}

void set_mode(char const *file_name, struct stat const *stat_info, struct stat const *cur_info,
              mode_t invert_permissions, int permstatus, char typeflag) {
  mode_t mode;
  if (0 < same_permissions_option && permstatus != INTERDIR_PERMSTATUS) {
    mode = stat_info->st_mode & MODE_ALL;
    // A file this run created already got every bit that creation could give
    // it; directories always need the call, as they were made writable.
    mode_t applied = 0 < same_owner_option ? S_IRWXU : MODE_RWX;
    if (permstatus == ARCHIVED_PERMSTATUS && !(mode & ~applied) && typeflag != DIRTYPE &&
        typeflag != YAXTYPE_DUMPDIR)
      return;
  } else if (!invert_permissions) {
    return;
  } else {
    struct stat st;
    if (!cur_info) {
      if (stat(file_name, &st) != 0) {
        stat_error(file_name);
        return;
      }
      cur_info = &st;
    }
    mode = cur_info->st_mode ^ invert_permissions;
  }
  if (chmod(file_name, mode) != 0) chmod_error_details(file_name, mode);
}

void set_stat(char const *file_name, zunk_stat_info const *st, struct stat const *cur_info,
              mode_t invert_permissions, int permstatus, char typeflag) {
  // Times of a symbolic link would be those of its target.
  if (typeflag != SYMTYPE && !touch_option && permstatus != INTERDIR_PERMSTATUS) {
    struct timespec ts[2];
    ts[0] = incremental_option ? st->atime : start_time;
    ts[1] = st->mtime;
    if (utimens(file_name, ts) != 0) {
      utime_error(file_name);
    } else {
      check_time(file_name, ts[0]);
      check_time(file_name, ts[1]);
    }
  }

  if (0 < same_owner_option && permstatus != INTERDIR_PERMSTATUS) {
    int r = typeflag == SYMTYPE ? lchown(file_name, st->stat.st_uid, st->stat.st_gid)
                                : chown(file_name, st->stat.st_uid, st->stat.st_gid);
    if (r == 0) {
      // chown clears the set-id bits of an executable: the status known
      // before no longer holds.
      if (cur_info && (cur_info->st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) &&
          (cur_info->st_mode & (S_ISUID | S_ISGID)))
        cur_info = nullptr;
    } else {
      chown_error_details(file_name, st->stat.st_uid, st->stat.st_gid);
    }
  }

  if (typeflag != SYMTYPE)
    set_mode(file_name, &st->stat, cur_info, invert_permissions, permstatus, typeflag);
}

void delay_set_stat(char const *file_name, zunk_stat_info const *st, mode_t invert_permissions,
                    int permstatus) {
  auto *data = new delayed_set_stat{};
  data->dev = st->stat.st_dev;
  data->ino = st->stat.st_ino;
  data->mode = st->stat.st_mode;
  data->uid = st->stat.st_uid;
  data->gid = st->stat.st_gid;
  data->atime = st->atime;
  data->mtime = st->mtime;
  data->file_name = file_name;
  data->file_name_len = data->file_name.size();
  data->invert_permissions = invert_permissions;
  data->permstatus = permstatus;
  data->after_links = false;
  data->change_dir = chdir_current();
  data->next = delayed_set_stat_head;
  delayed_set_stat_head = data;
}

void repair_delayed_set_stat(char const *dir, struct stat const *dir_stat_info) {
  for (delayed_set_stat *data = delayed_set_stat_head; data; data = data->next) {
    struct stat st;
    int r;
    {
      in_change_dir in(data->change_dir);
      r = stat(data->file_name.c_str(), &st);
      if (r != 0) stat_error(data->file_name.c_str());
    }
    if (r != 0) return;
    if (same_file(st, dir_stat_info->st_dev, dir_stat_info->st_ino)) {
      data->dev = current_stat_info.stat.st_dev;
      data->ino = current_stat_info.stat.st_ino;
      data->mode = current_stat_info.stat.st_mode;
      data->uid = current_stat_info.stat.st_uid;
      data->gid = current_stat_info.stat.st_gid;
      data->atime = current_stat_info.atime;
      data->mtime = current_stat_info.mtime;
      data->invert_permissions =
          (current_stat_info.stat.st_mode ^ st.st_mode) & MODE_RWX & ~current_umask;
      data->permstatus = ARCHIVED_PERMSTATUS;
      return;
    }
  }
  error(0, 0, "%s: Unexpected inconsistency when making directory", quotearg_colon(dir));
  set_exit_status(2);
}

namespace {
// Whether the entry's directory contains file_name, at any depth; file_name
// is relative to the working directory's -C entry.
bool is_ancestor(delayed_set_stat const *data, char const *file_name, size_t file_name_len) {
  if (data->change_dir != chdir_current()) return false;
  size_t len = data->file_name_len;
  if (len >= file_name_len) return false;
  bool slash_follows = file_name[len] == '/' || (len > 0 && data->file_name[len - 1] == '/');
  return slash_follows && memcmp(file_name, data->file_name.data(), len) == 0;
}

// Applies one entry; with check set the directory must still be the one the
// entry recorded, or a link made meanwhile could send its attributes elsewhere.
void apply_entry(delayed_set_stat const *data, bool check) {
  in_change_dir in(data->change_dir);
  char const *name = data->file_name.c_str();
  struct stat st;
  struct stat const *cur_info = nullptr;
  if (check) {
    if (stat(name, &st) != 0) {
      stat_error(name);
      return;
    }
    if (!same_file(st, data->dev, data->ino)) {
      error(0, 0, "%s: Directory renamed before its status could be extracted",
            quotearg_colon(name));
      set_exit_status(2);
      return;
    }
    cur_info = &st;
  }
  zunk_stat_info sb{};
  sb.stat.st_mode = data->mode;
  sb.stat.st_uid = data->uid;
  sb.stat.st_gid = data->gid;
  sb.atime = data->atime;
  sb.mtime = data->mtime;
  set_stat(name, &sb, cur_info, data->invert_permissions, data->permstatus, DIRTYPE);
}
}  // namespace

void apply_nonancestor_delayed_set_stat(char const *file_name, bool after_links) {
  size_t file_name_len = strlen(file_name);
  bool check_for_renamed_directories = false;

  while (delayed_set_stat_head) {
    delayed_set_stat *data = delayed_set_stat_head;
    check_for_renamed_directories |= data->after_links;
    if (!after_links && data->after_links) break;
    if (is_ancestor(data, file_name, file_name_len)) break;
    apply_entry(data, check_for_renamed_directories);
    delayed_set_stat_head = data->next;
    delete data;
  }
}

namespace {
// Whether the placeholder file_name lies directly in the entry's directory.
bool holds_directly(delayed_set_stat const *data, char const *file_name) {
  size_t len = data->file_name_len;
  return data->change_dir == chdir_current() &&
         strncmp(file_name, data->file_name.c_str(), len) == 0 && file_name[len] == '/' &&
         last_component(file_name) == file_name + len + 1;
}

// The directory holding a new placeholder gets its attributes only after the
// link replaced it, wherever its entry is in the list; so do the older
// entries after it, which may hold it. Their identity now tells later whether
// they were replaced. The entries already waiting are the list's tail.
void mark_waiting_for_links(char const *file_name) {
  delayed_set_stat *h = delayed_set_stat_head;
  while (h && !h->after_links && !holds_directly(h, file_name)) h = h->next;
  for (; h && !h->after_links; h = h->next) {
    h->after_links = true;
    in_change_dir in(h->change_dir);
    struct stat dst;
    if (stat(h->file_name.c_str(), &dst) != 0) {
      stat_error(h->file_name.c_str());
    } else {
      h->dev = dst.st_dev;
      h->ino = dst.st_ino;
    }
  }
}
}  // namespace

int create_placeholder_file(char *file_name, bool is_symlink, int *interdir_made) {
  int fd;
  while ((fd = open(file_name, O_WRONLY | O_CREAT | O_EXCL, 0)) < 0) {
    switch (maybe_recoverable(file_name, interdir_made)) {
      case RECOVER_OK:
        continue;
      case RECOVER_SKIP:
        return 0;
      case RECOVER_NO:
        open_error(file_name);
        return -1;
    }
  }

  struct stat st;
  if (fstat(fd, &st) != 0) {
    stat_error(file_name);
    close(fd);
    return -1;
  }
  if (close(fd) != 0) {
    close_error(file_name);
    return -1;
  }

  auto *p = new delayed_link{};
  p->dev = st.st_dev;
  p->ino = st.st_ino;
  p->mtime = get_stat_mtime(&st);
  p->is_symlink = is_symlink;
  if (is_symlink) {
    p->uid = current_stat_info.stat.st_uid;
    p->gid = current_stat_info.stat.st_gid;
  }
  p->sources.push_front({chdir_current(), file_name});
  p->change_dir = chdir_current();
  p->target = current_stat_info.link_name;
  p->next = delayed_link_head;
  delayed_link_head = p;

  mark_waiting_for_links(file_name);
  return 0;
}

namespace {
// Whether name still holds the placeholder of ds (a later member may have
// replaced it, and that member must stay).
bool holds_placeholder(char const *name, delayed_link const *ds) {
  struct stat st;
  return lstat(name, &st) == 0 && same_file(st, ds->dev, ds->ino) &&
         timespec_cmp(get_stat_mtime(&st), ds->mtime) == 0;
}

// Hard-links target, relative to the -C entry target_dir, to name in the
// working directory.
int link_across(int target_dir, char const *target, char const *name) {
  if (target_dir == chdir_current()) return link(target, name);
  int dirfd;
  {
    in_change_dir in(target_dir);
    dirfd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (dirfd < 0) return -1;
  int r = linkat(dirfd, target, AT_FDCWD, name, 0);
  int e = errno;
  close(dirfd);
  errno = e;
  return r;
}

void apply_delayed_link(delayed_link *ds) {
  delayed_link_source const *valid_source = nullptr;
  for (delayed_link_source const &s : ds->sources) {
    in_change_dir in(s.change_dir);
    char const *source = s.name.c_str();
    if (!holds_placeholder(source, ds)) continue;
    if (unlink(source) != 0) {
      unlink_error(source);
      continue;
    }
    if (valid_source && valid_source->change_dir == s.change_dir &&
        link(valid_source->name.c_str(), source) == 0)
      continue;
    if (!ds->is_symlink) {
      if (link_across(ds->change_dir, ds->target.c_str(), source) != 0)
        link_error(ds->target.c_str(), source);
    } else if (symlink(ds->target.c_str(), source) != 0) {
      symlink_error(ds->target.c_str(), source);
    } else {
      zunk_stat_info st1{};
      st1.stat.st_uid = ds->uid;
      st1.stat.st_gid = ds->gid;
      set_stat(source, &st1, nullptr, 0, UNKNOWN_PERMSTATUS, SYMTYPE);
      valid_source = &s;
    }
  }
}
}  // namespace

void apply_delayed_links() {
  while (delayed_link *ds = delayed_link_head) {
    apply_delayed_link(ds);
    delayed_link_head = ds->next;
    delete ds;
  }
}

void extract_finish() {
  // Directories that hold no placeholder first, then the links, then the
  // directories that had to wait for them.
  apply_nonancestor_delayed_set_stat("", false);
  apply_delayed_links();
  apply_nonancestor_delayed_set_stat("", true);
}
