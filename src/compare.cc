// Compare (-d) and verify (-W): archive members checked against the files on disk.
#include "src/compare.h"

#include <errno.h>
#include <error.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mtio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lib/paxerror.h"
#include "lib/paxexit.h"
#include "lib/paxnames.h"
#include "src/buffer.h"
#include "src/dumpdir.h"
#include "src/header.h"
#include "src/incremen.h"
#include "src/list.h"
#include "src/listing.h"
#include "src/member.h"
#include "src/misc.h"
#include "src/settings.h"
#include "src/snapshot.h"
#include "src/sparse.h"
#include "src/system.h"
#include "src/volume.h"
#include "src/warning.h"
#include "src/zunk.h"
#include "support/inttostr.h"
#include "support/quotearg.h"
#include "support/safe_io.h"

bool now_verifying;
bool verify_found_differences;

namespace {

// File data is read here, a record at a time at most, to be set against the archive's.
char *diff_buffer;
void *diff_buffer_allocation;
// The file whose data is being compared.
int diff_handle;

constexpr mode_t MODE_BITS = 07777;

typedef bool (*data_processor)(size_t bytes, char *buffer);

bool process_noop(size_t, char *) { return true; }

bool process_rawdata(size_t bytes, char *buffer) {
  ssize_t status = safe_read(diff_handle, diff_buffer, bytes);
  if (status != static_cast<ssize_t>(bytes)) {
    if (status < 0) {
      read_error(current_stat_info.file_name);
      report_difference(&current_stat_info, nullptr);
    } else {
      report_difference(
          &current_stat_info,
          bytes == 1 ? "Could only read %lu of %lu byte" : "Could only read %lu of %lu bytes",
          static_cast<unsigned long>(status), static_cast<unsigned long>(bytes));
    }
    return false;
  }
  if (memcmp(buffer, diff_buffer, bytes) != 0) {
    report_difference(&current_stat_info, "Contents differ");
    return false;
  }
  return true;
}

// Feeds the member's data to the processor piece by piece; once it wants no
// more, the rest is only passed over.
void read_and_process(zunk_stat_info *st, data_processor processor) {
  off_t size = st->stat.st_size;
  mv_begin(st);
  while (size > 0) {
    union block *data_block = find_next_block();
    if (!data_block) {
      error(0, 0, "%s", "Unexpected EOF in archive");
      set_exit_status(2);
      break;
    }
    size_t data_size = available_space_after(data_block);
    if (static_cast<uintmax_t>(size) < data_size) data_size = static_cast<size_t>(size);
    if (!processor(data_size, data_block->buffer)) processor = process_noop;
    set_next_block_after(reinterpret_cast<union block *>(data_block->buffer + data_size - 1));
    size -= data_size;
    mv_size_left(size);
  }
  mv_end();
}

// The status of the file on disk; a missing file is a difference, any other
// failure an error.
bool get_stat_data(char const *file_name, struct stat *stat_data) {
  if (deref_stat(dereference_option, file_name, stat_data) != 0) {
    if (errno == ENOENT)
      stat_warn(file_name);
    else
      stat_error(file_name);
    report_difference(&current_stat_info, nullptr);
    return false;
  }
  return true;
}

bool mode_differs(struct stat const &stat_data) {
  return (current_stat_info.stat.st_mode & MODE_BITS) != (stat_data.st_mode & MODE_BITS);
}

int open_for_compare(char const *file_name) {
  int fd = open(file_name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  return fd < 0 ? fd : fd_safer(fd);
}

void diff_dir() {
  struct stat stat_data;
  if (!get_stat_data(current_stat_info.file_name, &stat_data)) return;
  if (!S_ISDIR(stat_data.st_mode))
    report_difference(&current_stat_info, "File type differs");
  else if (mode_differs(stat_data))
    report_difference(&current_stat_info, "Mode differs");
}

void compare_file_data() {
  if (current_stat_info.is_sparse) {
    sparse_diff_file(diff_handle, &current_stat_info);
    return;
  }
  read_and_process(&current_stat_info, process_rawdata);
}

void diff_file() {
  char const *file_name = current_stat_info.file_name;
  struct stat stat_data;

  if (!get_stat_data(file_name, &stat_data)) {
    skip_member();
    return;
  }
  if (!S_ISREG(stat_data.st_mode)) {
    report_difference(&current_stat_info, "File type differs");
    skip_member();
    return;
  }

  if (mode_differs(stat_data)) report_difference(&current_stat_info, "Mode differs");
  if (!sys_compare_uid(&stat_data, &current_stat_info.stat))
    report_difference(&current_stat_info, "Uid differs");
  if (!sys_compare_gid(&stat_data, &current_stat_info.stat))
    report_difference(&current_stat_info, "Gid differs");
  if (zunk_timespec_cmp(stat_data.st_mtim, current_stat_info.mtime) != 0)
    report_difference(&current_stat_info, "Mod time differs");
  // A sparse member's size is its real size by now, so it is compared like any other.
  if (stat_data.st_size != current_stat_info.stat.st_size) {
    report_difference(&current_stat_info, "Size differs");
    skip_member();
    return;
  }

  diff_handle = open_for_compare(file_name);
  if (diff_handle < 0) {
    open_error(file_name);
    skip_member();
    report_difference(&current_stat_info, nullptr);
    return;
  }

  compare_file_data();

  if (atime_preserve_option == REPLACE_ATIME_PRESERVE) {
    struct timespec const times[2] = {stat_data.st_atim, stat_data.st_mtim};
    if (set_file_atime(diff_handle, file_name, times) != 0) utime_error(file_name);
  }

  if (close(diff_handle) != 0) close_error(file_name);
}

void diff_link() {
  struct stat file_data;
  struct stat link_data;
  if (get_stat_data(current_stat_info.file_name, &file_data) &&
      get_stat_data(current_stat_info.link_name, &link_data) &&
      !sys_compare_links(&file_data, &link_data))
    report_difference(&current_stat_info, "Not linked to %s",
                      quote_n(1, current_stat_info.link_name));
}

void diff_symlink() {
  char const *file_name = current_stat_info.file_name;
  size_t len = strlen(current_stat_info.link_name);
  // One byte more than the archived target shows a longer target on disk.
  std::vector<char> linkbuf(len + 1);
  ssize_t status = readlink(file_name, linkbuf.data(), len + 1);
  if (status < 0) {
    if (errno == ENOENT)
      readlink_warn(file_name);
    else
      readlink_error(file_name);
    report_difference(&current_stat_info, nullptr);
  } else if (static_cast<size_t>(status) != len ||
             memcmp(current_stat_info.link_name, linkbuf.data(), len) != 0) {
    report_difference(&current_stat_info, "Symlink differs");
  }
}

void diff_special() {
  struct stat stat_data;
  if (!get_stat_data(current_stat_info.file_name, &stat_data)) return;

  char type = current_header->header.typeflag;
  bool is_device = type == CHRTYPE || type == BLKTYPE;
  bool type_ok = type == CHRTYPE   ? S_ISCHR(stat_data.st_mode)
                 : type == BLKTYPE ? S_ISBLK(stat_data.st_mode)
                                   : S_ISFIFO(stat_data.st_mode);
  if (!type_ok)
    report_difference(&current_stat_info, "File type differs");
  else if (is_device && current_stat_info.stat.st_rdev != stat_data.st_rdev)
    report_difference(&current_stat_info, "Device number differs");
  else if (mode_differs(stat_data))
    report_difference(&current_stat_info, "Mode differs");
}

void diff_dumpdir() {
  char const *file_name = current_stat_info.file_name;
  struct stat stat_data;
  if (deref_stat(true, file_name, &stat_data) != 0) {
    // Nothing on disk to scan. The directory comparison that follows reports the name once,
    // with the status a missing file gives.
    skip_member();
    return;
  }

  // The directory is scanned as an incremental create run would scan it.
  directory *dir = scan_directory(file_name, stat_data.st_dev, false);
  char const *disk_listing = directory_contents(dir);
  if (disk_listing) {
    if (dumpdir_cmp(current_stat_info.dumpdir, disk_listing) != 0)
      report_difference(&current_stat_info, "Contents differ");
  } else {
    skip_member();
  }
}

void diff_multivol() {
  if (current_stat_info.had_trailing_slash) {
    diff_dir();
    return;
  }

  char const *file_name = current_stat_info.file_name;
  struct stat stat_data;
  if (!get_stat_data(file_name, &stat_data)) {
    skip_member();
    return;
  }
  if (!S_ISREG(stat_data.st_mode)) {
    report_difference(&current_stat_info, "File type differs");
    skip_member();
    return;
  }

  off_t offset = off_from_header(current_header->yax_header.continuation_offset);
  if (offset < 0 || stat_data.st_size - offset != current_stat_info.stat.st_size) {
    report_difference(&current_stat_info, "Size differs");
    skip_member();
    return;
  }

  int fd = open_for_compare(file_name);
  if (fd < 0) {
    open_error(file_name);
    report_difference(&current_stat_info, nullptr);
    skip_member();
    return;
  }
  if (lseek(fd, offset, SEEK_SET) < 0) {
    seek_error_details(file_name, offset);
    report_difference(&current_stat_info, nullptr);
    close(fd);
    skip_member();
    return;
  }

  diff_handle = fd;
  read_and_process(&current_stat_info, process_rawdata);
  if (close(fd) != 0) close_error(file_name);
}

// A member whose type carries no data of its own may still announce some in
// an odd archive; passing it over keeps the next header in step.
void diff_then_skip(void (*diff)()) {
  diff();
  skip_member();
}

void print_verify_failures(int count) {
  error(0, 0,
        count == 1 ? "VERIFY FAILURE: %d invalid header detected"
                   : "VERIFY FAILURE: %d invalid headers detected",
        count);
  verify_found_differences = true;
  set_exit_status(2);
}

enum read_header read_next_header() {
  zunk_stat_destroy(&current_stat_info);
  return read_header(&current_header, &current_stat_info, read_header_auto);
}

// Puts the archive back at its start: a tape goes back over its file mark,
// anything else is sought to offset 0.
bool rewind_archive() {
  struct mtop operation;
  operation.mt_op = MTBSF;
  operation.mt_count = 1;
  if (archive_ioctl(MTIOCTOP, &operation) >= 0) return true;
  if (errno == EIO && archive_ioctl(MTIOCTOP, &operation) >= 0) return true;
  return archive_lseek(0, SEEK_SET) == 0;
}

}  // namespace

void report_difference(zunk_stat_info *st, char const *format, ...) {
  if (now_verifying) verify_found_differences = true;
  if (format) {
    va_list ap;
    fprintf(stdlis, "%s: ", quotearg_colon(st->file_name));
    va_start(ap, format);
    vfprintf(stdlis, format, ap);
    va_end(ap);
    fputc('\n', stdlis);
  }
  set_exit_status(1);
}

void diff_init() {
  diff_buffer = static_cast<char *>(page_aligned_alloc(&diff_buffer_allocation, record_size));
  if (listed_incremental_option) {
    // The snapshot's start time is the reference of the next dump, not a filter on what is
    // compared: members older than it must still be compared.
    struct timespec threshold = newer_mtime_option;
    read_directory_file();
    newer_mtime_option = threshold;
  }
}

void diff_archive() {
  set_next_block_after(current_header);
  decode_header(current_header, &current_stat_info, &current_format, true);

  if (verbose_option) {
    if (now_verifying) fprintf(stdlis, "Verify ");
    print_header(&current_stat_info, current_header, -1);
  }

  char type = current_header->header.typeflag;
  switch (type) {
    case AREGTYPE:
    case REGTYPE:
    case CONTTYPE:
    case YAXTYPE_SPARSE:
      if (current_stat_info.had_trailing_slash)
        diff_then_skip(diff_dir);
      else
        diff_file();
      break;

    case LNKTYPE:
      diff_link();
      break;

    case SYMTYPE:
      diff_then_skip(diff_symlink);
      break;

    case CHRTYPE:
    case BLKTYPE:
    case FIFOTYPE:
      diff_then_skip(diff_special);
      break;

    case YAXTYPE_DUMPDIR:
    case DIRTYPE:
      if (is_dumpdir(&current_stat_info)) diff_dumpdir();
      diff_dir();
      break;

    case YAXTYPE_VOLHDR:
      // Labels written here have no data; one that announces some is passed over, as the
      // listing does, so that its bytes are not taken for members.
      skip_member();
      break;

    case YAXTYPE_MULTIVOL:
      diff_multivol();
      break;

    default:
      error(0, 0, "%s: Unknown file type `%c', diffed as normal file",
            quotearg_colon(current_stat_info.file_name), type);
      set_exit_status(2);
      if (current_stat_info.had_trailing_slash)
        diff_then_skip(diff_dir);
      else
        diff_file();
      break;
  }
}

void verify_volume() {
  if (removed_prefixes_p()) {
    error(0, 0, "%s", "Archive contains file names with leading prefixes removed.");
    error(0, 0, "%s", "Verification may fail to locate original files.");
  }

  if (!diff_buffer) diff_init();

  // What was written must be on the device before it is read back.
  if (!archive_is_remote()) fsync(archive);

  if (!rewind_archive()) {
    seek_warn(archive_name_array[0]);
    return;
  }

  access_mode = ACCESS_READ;
  now_verifying = true;
  // The archive is read again from its first block, wherever the operation that wrote or read
  // it left the record buffer.
  record_start_block = 0;
  current_block = record_start;
  record_end = record_start + blocking_factor;
  hit_eof = false;
  flush_read();

  enum read_header status = read_next_header();
  for (;;) {
    if (status == HEADER_FAILURE) {
      int counter = 0;
      do {
        counter++;
        set_next_block_after(current_header);
        status = read_next_header();
      } while (status == HEADER_FAILURE);
      print_verify_failures(counter);
    }
    if (status == HEADER_END_OF_FILE) break;
    if (status == HEADER_ZERO_BLOCK) {
      set_next_block_after(current_header);
      status = read_next_header();
      if (ignore_zeros_option) continue;
      if (status == HEADER_ZERO_BLOCK) break;
      if (warning_enabled(WARN_ALONE_ZERO_BLOCK)) {
        char buf[UINTMAX_STRSIZE_BOUND];
        error(0, 0, "A lone zero block at %s",
              umaxtostr(static_cast<uintmax_t>(current_block_ordinal()), buf));
      }
      // The header after it is taken by the same rules.
      continue;
    }
    diff_archive();
    status = read_next_header();
  }
  zunk_stat_destroy(&current_stat_info);

  access_mode = ACCESS_WRITE;
  now_verifying = false;
}

int dumpdir_cmp(char const *a, char const *b) {
  while (*a) {
    size_t len = strlen(a) + 1;
    switch (*a) {
      case 'Y':
      case 'N':
        // Which names are to be dumped is no difference: only the names are.
        if (*b != 'Y' && *b != 'N') return 1;
        if (strcmp(a + 1, b + 1) != 0) return 1;
        break;
      case 'D':
        if (strcmp(a, b) != 0) return 1;
        break;
      case 'R':
      case 'T':
      case 'X':
        return *b;
      default:
        // Not a letter this program writes: the archived listing is damaged.
        return 1;
    }
    a += len;
    b += len;
  }
  return *b;
}
