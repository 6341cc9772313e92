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
#include "src/exit.h"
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

namespace {

// Drops a name the update need not offer again.
void drop_name(name_entry *name) {
  remname(name);
  // In same-order mode the list's one entry is a record the name list reuses.
  if (!same_order_option) free_name(name);
}

// Replaces a directory's entry in the list by entries for what it holds, so
// that each of them is weighed against its own archived copy.
void expand_directory(name_entry *name) {
  char *dirp = savedir(name->name);
  if (!dirp) {
    savedir_error(name->name);
    return;
  }
  namebuf_t nbuf = namebuf_create(name->name);
  for (char const *p = dirp; *p; p += strlen(p) + 1)
    addname(namebuf_name(nbuf, p), 0, false, nullptr);
  namebuf_free(nbuf);
  free(dirp);
  drop_name(name);
}

// Update only: a file no newer than its archived copy is not added again.
void weigh_member_against_disk() {
  name_entry *name = name_scan(current_stat_info.file_name);
  if (!name) return;
  chdir_do(name->change_dir);
  struct stat s;
  if (deref_stat(dereference_option, current_stat_info.file_name, &s) != 0) return;
  if (S_ISDIR(s.st_mode))
    expand_directory(name);
  else if (zunk_timespec_cmp(s.st_mtim, current_stat_info.mtime) <= 0)
    drop_name(name);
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
        archive_format = current_format;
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
  buffer_write_global_xheader();

  read_to_old_end();

  reset_eof();
  time_to_start_writing = true;
  output_start = current_block;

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
