// Append (-r), update (-u) and concatenate (-A): new material after the end of an
// existing archive.
#include "src/update.h"

#include <errno.h>
#include <error.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "lib/paxerror.h"
#include "src/buffer.h"
#include "src/create.h"
#include "src/header.h"
#include "src/header_write.h"
#include "src/list.h"
#include "src/member.h"
#include "src/misc.h"
#include "src/names.h"
#include "src/options.h"
#include "src/settings.h"
#include "src/unlink.h"
#include "src/zunk.h"
#include "support/inttostr.h"
#include "support/quotearg.h"
#include "support/safe_io.h"
#include "support/savedir.h"
#include "support/xalloc.h"

namespace {

// Drops a name the update need not offer again.
void drop_name(name_entry *name) {
  remname(name);
  // In same-order mode the list's one entry is a record the name list reuses.
  if (!same_order_option) free_name(name);
}

// Adds entries for what the directory an entry names holds, so that each of
// them is weighed against its own archived copy; false when it cannot be read.
bool expand_directory(name_entry const *name) {
  char *dirp = savedir(name->name);
  if (!dirp) {
    savedir_error(name->name);
    return false;
  }
  namebuf_t nbuf = namebuf_create(name->name);
  // The entries were read in the entry's -C directory and are dumped from there.
  for (char const *p = dirp; *p; p += strlen(p) + 1)
    addname(namebuf_name(nbuf, p), name->change_dir, false, nullptr);
  namebuf_free(nbuf);
  free(dirp);
  return true;
}

bool member_is_directory() {
  switch (current_header->header.typeflag) {
    case DIRTYPE:
    case YAXTYPE_DUMPDIR:
      return true;
    case AREGTYPE:
    case REGTYPE:
    case CONTTYPE:
      return current_stat_info.had_trailing_slash;
    default:
      return false;
  }
}

// Whether an entry that selects the member just read needs no dumping as it
// stands: a file no newer than its archived copy, or a directory whose entries
// now stand in the list for it.
bool entry_settled(name_entry const *name) {
  char const *member = current_stat_info.file_name;
  struct stat s;
  chdir_do(name->change_dir);
  if (!name_selects_whole(name, member)) {
    // The member lies below the directory the entry names: that directory is
    // weighed entry by entry, as if the archive held it.
    return deref_stat(dereference_option, name->name, &s) == 0 && S_ISDIR(s.st_mode) &&
           expand_directory(name);
  }
  if (deref_stat(dereference_option, member, &s) != 0) return false;
  // A directory that replaced a file or a link is dumped whole.
  if (S_ISDIR(s.st_mode)) return member_is_directory() && expand_directory(name);
  return zunk_timespec_cmp(s.st_mtim, current_stat_info.mtime) <= 0;
}

// Update only: weighs every list entry that selects the member, the entries a
// directory of them is replaced by included, so that a name listed twice is
// not added again either.
void weigh_member_against_disk() {
  char const *member = current_stat_info.file_name;
  for (name_entry *name = name_scan(member); name;) {
    bool settled = entry_settled(name);
    // Looked for before the entry goes: the entries a directory added come
    // after it.
    name_entry *next = name_scan_after(name, member);
    if (settled) drop_name(name);
    name = next;
  }
}

// Reads the existing archive to its end; the cursor is left where new material
// is to go.
void read_to_old_end() {
  enum read_header previous_status = HEADER_STILL_UNREAD;
  for (;;) {
    zunk_stat_destroy(&current_stat_info);
    enum read_header status = read_header(&current_header, &current_stat_info, read_header_auto);
    switch (status) {
      case HEADER_STILL_UNREAD:
      case HEADER_SUCCESS_EXTENDED:
        abort();

      case HEADER_SUCCESS:
        decode_header(current_header, &current_stat_info, &current_format, false);
        // The star layout is only read: members added after it go in its
        // standard base, ustar.
        archive_format = current_format == STAR_FORMAT ? USTAR_FORMAT : current_format;
        if (subcommand_option == UPDATE_SUBCOMMAND) weigh_member_against_disk();
        skip_member();
        break;

      case HEADER_ZERO_BLOCK:
        // The new material overwrites the old end, whatever follows it.
        current_block = current_header;
        [[fallthrough]];
      case HEADER_END_OF_FILE:
        zunk_stat_destroy(&current_stat_info);
        return;

      case HEADER_FAILURE:
        set_next_block_after(current_header);
        report_bad_header(previous_status, false);
        break;
    }
    previous_status = status;
  }
}

// Reads as much as asked unless the file ends first: a piece copied into the
// archive must fill whole blocks up to its last byte.
ssize_t read_fully(int fd, char *buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = safe_read(fd, buf + got, size - got);
    if (n < 0) return n;
    if (n == 0) break;
    got += n;
  }
  return static_cast<ssize_t>(got);
}

// Copies a file byte for byte into the archive at the current block (-A).
void append_file(char const *file_name) {
  int handle = open(file_name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) {
    open_error(file_name);
    return;
  }

  struct stat stat_data;
  if (fstat(handle, &stat_data) != 0) {
    stat_error(file_name);
  } else {
    off_t bytes_left = stat_data.st_size;
    while (bytes_left > 0) {
      union block *start = find_next_block();
      size_t buffer_size = available_space_after(start);
      if (static_cast<uintmax_t>(bytes_left) < buffer_size) {
        buffer_size = static_cast<size_t>(bytes_left);
        size_t tail = buffer_size % BLOCKSIZE;
        if (tail) memset(start->buffer + buffer_size, 0, BLOCKSIZE - tail);
      }

      ssize_t status = read_fully(handle, start->buffer, buffer_size);
      if (status < 0) read_fatal_details(file_name, stat_data.st_size - bytes_left, buffer_size);
      if (status == 0) {
        char buf[UINTMAX_STRSIZE_BOUND];
        error(0, 0, bytes_left == 1 ? "%s: File shrank by %s byte" : "%s: File shrank by %s bytes",
              quotearg_colon(file_name), offtostr(bytes_left, buf));
        fatal_exit();
      }
      bytes_left -= status;
      set_next_block_after(start + (status - 1) / BLOCKSIZE);
    }
  }

  if (close(handle) != 0) close_error(file_name);
}

}  // namespace

void update_archive() {
  name_gather();
  open_archive(ACCESS_UPDATE);

  read_to_old_end();

  reset_eof();
  time_to_start_writing = true;
  output_start = current_block;
  // Only now: the blocks in front of the old end still hold old members.
  buffer_write_global_xheader();

  name_entry const *p;
  while ((p = name_from_list()) != nullptr) {
    char const *file_name = p->name;
    if (excluded_name(file_name)) continue;
    if (subcommand_option == CAT_SUBCOMMAND) {
      if (interactive_option && !confirm("add", file_name)) continue;
      append_file(file_name);
    } else {
      dump_file(file_name, true, 0);
    }
  }

  write_eot();
  close_archive();
  finish_deferred_unlinks();
  names_notfound();
}
