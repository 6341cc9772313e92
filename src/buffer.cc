// The record buffer through which every archive byte passes, and the opening and closing of the
// archive.
#include "src/buffer.h"

#include <error.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mtio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/paxerror.h"
#include "lib/paxexit.h"
#include "lib/rtapelib.h"
#include "src/batch.h"
#include "src/checkpoint.h"
#include "src/compare.h"
#include "src/header.h"
#include "src/misc.h"
#include "src/settings.h"
#include "src/suffix.h"
#include "src/system.h"
#include "src/volume.h"
#include "src/xheader.h"
#include "support/safe_io.h"
#include "support/xalloc.h"

void *record_buffer[2];
union block *record_buffer_aligned[2];
int record_index;
union block *record_start;
union block *record_end;
union block *current_block;
off_t record_start_block;
off_t records_read;
off_t records_written;
bool hit_eof;
bool read_full_records;
int read_error_count;
int access_mode;
bool time_to_start_writing;
union block *output_start;
int archive;
pid_t child_pid;
bool seekable_archive;
bool write_archive_to_stdout;
zunk_stat_info dummy;
double bytes_written;
double prev_written;
bool archive_through_pipe;
bool archive_closed_cleanly;
bool archive_end_reached;

void (*flush_read_ptr)();
void (*flush_write_ptr)(size_t level);

namespace {

// Failed reads of one record tolerated before the run gives up.
constexpr int READ_ERROR_MAX = 10;

[[noreturn]] void fatal(char const *message) {
  error(0, 0, "%s", message);
  fatal_exit();
}

char const *current_archive_name() { return *archive_name_cursor; }

bool is_stdio_name(char const *name) { return strcmp(name, "-") == 0; }

// The listing goes to standard error when the archive itself takes standard output,
// also when an index file was named but could not be opened.
void listing_off_stdout() {
  if (stdlis == stdout) stdlis = stderr;
}

// The buffer holds nothing yet: the first block request reads the first record.
void start_empty() { record_end = record_start; }

bool archive_is_dev() {
  // The server's device is not ours to examine.
  if (archive_is_remote()) return false;
  struct stat st;
  if (fstat(archive, &st) != 0) {
    stat_diag(current_archive_name());
    return false;
  }
  return S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode);
}

// Moves the archive back one record so that append and update can write over
// the end of the old archive, which lies inside the last record read.
void backspace_output() {
  struct mtop operation;
  operation.mt_op = MTBSR;
  operation.mt_count = 1;
  if (archive_ioctl(MTIOCTOP, &operation) >= 0) return;
  if (errno == EIO && archive_ioctl(MTIOCTOP, &operation) >= 0) return;

  // Not a tape: position the file instead, at the start of the record last
  // read, which is shorter than a record at the end of the archive.
  off_t position = archive_lseek(0, SEEK_CUR);
  position -= static_cast<off_t>(record_bytes_read);
  if (position < 0) position = 0;
  if (archive_lseek(position, SEEK_SET) != position) {
    error(0, 0, "%s", "Cannot backspace archive file; it may be unreadable without -i");
    // The old members of this record must not survive in front of the new ones.
    if (record_start != output_start)
      memset(record_start->buffer, 0, output_start->buffer - record_start->buffer);
  }
}

// Pipes deliver records in pieces: they are always read to whole records.
bool archive_is_pipe() {
  struct stat st;
  return fstat(archive, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// The archive is the pipe to the compression child.
void open_compression_child(int mode) {
  switch (mode) {
    case ACCESS_READ:
      child_pid = sys_child_open_for_uncompress();
      read_full_records = true;
      start_empty();
      break;
    case ACCESS_WRITE:
      child_pid = sys_child_open_for_compress();
      if (is_stdio_name(archive_name_array[0])) listing_off_stdout();
      break;
    default:
      // The option decoder refuses to update through a compression program.
      abort();
  }
}

int open_flags_for_verify(int mode) {
  return O_RDWR | O_CREAT | (mode == ACCESS_WRITE ? O_TRUNC : 0);
}

// Standard input cannot be read twice, so a compressed one is not handed to
// a decompressor behind the user's back: the user is told which option to give.
void check_stdin_compression() {
  bool shortfile;
  enum compress_type type = check_compressed_archive(&shortfile);
  if (type != CT_PLAIN && type != CT_UNKNOWN) {
    error(0, 0, "Archive is compressed. Use %s option", magic[type].option);
    fatal_exit();
  }
  if (shortfile) {
    error(0, 0, "%s", "This does not look like a zunk archive");
    set_exit_status(2);
  }
}

void open_stdio(int mode) {
  read_full_records = true;
  if (verify_option) fatal("Cannot verify stdin/stdout archive");
  switch (mode) {
    case ACCESS_READ:
      archive = STDIN_FILENO;
      check_stdin_compression();
      break;
    case ACCESS_WRITE:
      archive = STDOUT_FILENO;
      listing_off_stdout();
      break;
    case ACCESS_UPDATE:
      archive = STDIN_FILENO;
      write_archive_to_stdout = true;
      start_empty();
      listing_off_stdout();
      break;
  }
}

// Opens a named archive; returns whether a backup of it was made.
bool open_named(int mode) {
  char const *name = archive_name_array[0];
  bool backed_up = false;

  // Creating replaces the archive: keep the old one first when asked, and
  // leave it untouched when that fails.
  if (mode == ACCESS_WRITE && backup_option) {
    if (!maybe_backup_file(name, true)) fatal_exit();
    backed_up = true;
  }

  if (verify_option) {
    archive = archive_open(name, open_flags_for_verify(mode), 0666);
    if (mode != ACCESS_WRITE) start_empty();
    return backed_up;
  }

  switch (mode) {
    case ACCESS_READ:
      if (open_compressed_archive() >= 0) guess_seekable_archive();
      break;
    case ACCESS_WRITE:
      archive = archive_open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
      break;
    case ACCESS_UPDATE:
      archive = archive_open(name, O_RDWR | O_CREAT, 0666);
      if (archive >= 0) {
        enum compress_type type = check_compressed_archive(nullptr);
        if (type != CT_PLAIN && type != CT_UNKNOWN) fatal("Cannot update compressed archives");
      }
      break;
  }
  return backed_up;
}

void _open_archive(int mode) {
  if (record_size == 0) fatal("Invalid value for record_size");
  if (archive_names == 0) fatal("No archive name given");

  zunk_stat_destroy(&current_stat_info);
  assign_string(&save_name, nullptr);
  assign_string(&real_s_name, nullptr);
  record_index = 0;
  init_buffer();

  access_mode = mode == ACCESS_UPDATE ? ACCESS_READ : mode;
  read_full_records = read_full_records_option;
  records_read = 0;
  archive_end_reached = false;

  bool backed_up = false;
  if (use_compress_program_option) {
    open_compression_child(mode);
  } else if (is_stdio_name(archive_name_array[0])) {
    open_stdio(mode);
  } else {
    backed_up = open_named(mode);
  }

  if (archive < 0 || (!archive_is_remote() && !sys_get_archive_stat())) {
    int saved_errno = errno;
    if (backed_up) undo_last_backup();
    errno = saved_errno;
    open_fatal(archive_name_array[0]);
  }

  sys_detect_dev_null_output();
  sys_save_archive_dev_ino();
  archive_through_pipe = child_pid != 0 || archive_is_pipe();
  if (mode == ACCESS_READ && archive_through_pipe) read_full_records = true;
  batch_start(mode);

  if (mode == ACCESS_READ)
    find_next_block();
  else
    records_written = 0;
}

// The writer of a pipe still has the rest of its last record (or more zero
// blocks) to hand over after the end of the archive: closing the pipe now
// would fail it with a broken pipe, so the rest is read and dropped.
void discard_rest_of_pipe() {
  if (!archive_end_reached || hit_eof || !archive_is_pipe()) return;
  while (archive_read(record_start->buffer, record_size) > 0) continue;
}

}  // namespace

// The archive's own input and output.
bool archive_is_remote() { return archive >= KOVI_BIAS; }
ssize_t archive_read(void *buf, size_t size) {
  if (archive_is_remote()) return kovi_read__(archive - KOVI_BIAS, buf, size);
  return batch_active() ? batch_read(buf, size) : safe_read(archive, buf, size);
}
size_t archive_write(void const *buf, size_t size) {
  if (archive_is_remote()) return kovi_write__(archive - KOVI_BIAS, buf, size);
  return batch_active() ? batch_write(buf, size) : full_write(archive, buf, size);
}
off_t archive_lseek(off_t offset, int whence) {
  if (archive_is_remote()) return kovi_lseek__(archive - KOVI_BIAS, offset, whence);
  return batch_active() ? batch_lseek(offset, whence) : lseek(archive, offset, whence);
}
int archive_close() {
  return archive_is_remote() ? kovi_close__(archive - KOVI_BIAS) : close(archive);
}
int archive_ioctl(unsigned long request, void *argument) {
  return archive_is_remote() ? kovi_ioctl__(archive - KOVI_BIAS, request, argument)
                             : ioctl(archive, request, argument);
}
int archive_open(char const *name, int flags, mode_t mode) {
  if (kovi_is_remote_name(name)) return kovi_open__(name, flags, KOVI_BIAS, rsh_command_option);
  // Commands started during the run (--to-command, checkpoint and volume
  // scripts) get no way to the archive; a compressor gets it as its standard
  // input or output, which the duplication opens for it.
  return open(name, flags | O_CLOEXEC, mode);
}

size_t record_bytes_read;

// Fills the rest of a record that the first read left short, when the archive
// delivers records in pieces; a partial block at the end is dropped.
void short_read(size_t got) {
  size_t left = record_size - got;
  char *more = record_start->buffer + got;
  ssize_t status = static_cast<ssize_t>(got);

  if (left && left % BLOCKSIZE == 0 && got != 0 && verbose_option && record_start_block == 0 &&
      archive_is_dev()) {
    unsigned long rsize = got / BLOCKSIZE;
    error(0, 0, rsize == 1 ? "Record size = %lu block" : "Record size = %lu blocks", rsize);
  }

  while (left % BLOCKSIZE != 0 || (left && status && read_full_records)) {
    if (status)
      while ((status = archive_read(more, left)) < 0) archive_read_error();
    if (status == 0) break;
    if (!read_full_records) {
      unsigned long rest = record_size - left;
      error(0, 0,
            rest == 1 ? "Unaligned block (%lu byte) in archive"
                      : "Unaligned block (%lu bytes) in archive",
            rest);
      fatal_exit();
    }
    left -= status;
    more += status;
  }

  record_bytes_read = record_size - left;
  record_end = record_start + (record_size - left) / BLOCKSIZE;
  // The read that finds the end of the archive brings no record.
  if (left != record_size) records_read++;
}

void archive_read_error() {
  read_error(current_archive_name());
  if (record_start_block == 0) fatal("At beginning of tape, quitting now");
  // Each record gets its own allowance of retries.
  if (read_error_count++ > READ_ERROR_MAX) fatal("Too many errors, quitting");
}

// Writes the current record and counts it; 0 with ENOSPC once the tape
// length is reached. Every write hook goes through here, so records and bytes
// are counted in one place whichever hook is installed.
size_t _flush_write() {
  size_t status;
  checkpoint_run(true);
  if (tape_length_option && tape_length_option <= bytes_written) {
    errno = ENOSPC;
    return 0;
  }
  if (dev_null_output)
    status = record_size;
  else
    status = sys_write_archive_buffer();
  if (status != 0) {
    records_written++;
    bytes_written += status;
  }
  return status;
}

void copy_record_to_stdout() {
  if (write_archive_to_stdout && record_start_block != 0) {
    archive = STDOUT_FILENO;
    size_t status = sys_write_archive_buffer();
    archive = STDIN_FILENO;
    if (status != record_size) archive_write_error(status);
  }
}

void copy_rest_to_stdout() {
  while (!hit_eof) {
    // Each record goes out whole: the part a short record did not fill goes
    // as zeros, not as what an earlier record left in the buffer.
    union block *full_end = record_start + blocking_factor;
    memset(record_end->buffer, 0, (full_end - record_end) * BLOCKSIZE);
    current_block = record_end;
    find_next_block();
  }
}

void simple_flush_read() {
  checkpoint_run(false);
  read_error_count = 0;
  copy_record_to_stdout();

  for (;;) {
    ssize_t status = read_archive_record();
    if (status == static_cast<ssize_t>(record_size)) {
      records_read++;
      return;
    }
    if (status < 0) {
      archive_read_error();
      continue;
    }
    short_read(status);
    return;
  }
}

void simple_flush_write(size_t) {
  size_t status = _flush_write();
  if (status != record_size) archive_write_error(status);
}

void flush_read() { flush_read_ptr(); }

void flush_write() { flush_write_ptr(record_size); }

void flush_archive() {
  size_t buffer_level = (current_block - record_start) * BLOCKSIZE;
  record_start_block += record_end - record_start;
  current_block = record_start;
  record_end = record_start + blocking_factor;

  if (access_mode == ACCESS_READ && time_to_start_writing) {
    access_mode = ACCESS_WRITE;
    time_to_start_writing = false;
    backspace_output();
  }

  if (access_mode == ACCESS_READ)
    flush_read();
  else
    flush_write_ptr(buffer_level);
}

union block *find_next_block() {
  if (current_block == record_end) {
    if (hit_eof) return nullptr;
    flush_archive();
    if (current_block == record_end) {
      hit_eof = true;
      return nullptr;
    }
  }
  return current_block;
}

void set_next_block_after(union block *block) {
  while (block >= current_block) current_block++;
  // Callers never pass a block beyond the current record.
  if (current_block > record_end) abort();
}

size_t available_space_after(union block *pointer) { return record_end->buffer - pointer->buffer; }

off_t current_block_ordinal() { return record_start_block + (current_block - record_start); }

off_t seek_archive(off_t size) {
  off_t start = current_block_ordinal();
  off_t rest = (blocking_factor - (current_block - record_start)) * static_cast<off_t>(BLOCKSIZE);
  if (size <= rest) return 0;

  off_t nrec = static_cast<off_t>(static_cast<uintmax_t>(size - rest) / record_size);
  if (nrec == 0) return 0;
  off_t offset = archive_lseek(nrec * static_cast<off_t>(record_size), SEEK_CUR);
  if (offset < 0) return offset;
  if (offset % static_cast<off_t>(record_size) != 0)
    fatal("kovilseek not stopped at a record boundary");

  off_t skipped = offset / static_cast<off_t>(BLOCKSIZE) - start;
  records_read += skipped / blocking_factor;
  // The next flush adds the blocks of the current record, whatever its length,
  // so that the record read next starts exactly at the block sought to.
  record_start_block = offset / static_cast<off_t>(BLOCKSIZE) - (record_end - record_start);
  current_block = record_end;
  return skipped;
}

void reset_eof() {
  if (hit_eof) {
    hit_eof = false;
    current_block = record_start;
    record_end = record_start + blocking_factor;
    access_mode = ACCESS_WRITE;
  } else {
    // The old end lies in a record that may have come short: the new material
    // continues in it up to a whole record, over zeros rather than over what
    // an earlier record left in the buffer.
    union block *full_end = record_start + blocking_factor;
    memset(record_end->buffer, 0, (full_end - record_end) * BLOCKSIZE);
    record_end = full_end;
  }
}

void clear_read_error_count() { read_error_count = 0; }

void open_archive(int mode) {
  flush_read_ptr = yax_flush_read;
  flush_write_ptr = yax_flush_write;
  _open_archive(mode);
  switch (mode) {
    case ACCESS_READ:
      if (volume_label_option) match_volume_label();
      break;
    case ACCESS_WRITE:
      records_written = 0;
      if (volume_label_option) write_volume_label();
      break;
    default:
      break;
  }
  set_volume_start_time();
}

void close_archive() {
  // A compressor that died of SIGPIPE lost part of what was written; only a
  // reader may stop its decompressor that way.
  bool whole_archive_passed = hit_eof || time_to_start_writing || access_mode == ACCESS_WRITE;
  if (time_to_start_writing || access_mode == ACCESS_WRITE) {
    flush_archive();
    // A volume switch may have carried data into the fresh record, and
    // writing that may fill the next volume too.
    while (current_block > record_start) flush_archive();
  } else {
    discard_rest_of_pipe();
  }
  batch_stop();

  compute_duration();
  if (verify_option) verify_volume();

  archive_closed_cleanly = archive_close() == 0;
  if (!archive_closed_cleanly) close_error(current_archive_name());
  if (!sys_wait_for_child(child_pid, whole_archive_passed)) archive_closed_cleanly = false;
  child_pid = 0;

  zunk_stat_destroy(&current_stat_info);
  assign_string(&save_name, nullptr);
  assign_string(&real_s_name, nullptr);
  for (int i = 0; i < 2; i++) {
    free(record_buffer[i]);
    record_buffer[i] = nullptr;
    record_buffer_aligned[i] = nullptr;
  }
}

void buffer_write_global_xheader() { xheader_write_global(&dummy.xheader); }

ssize_t read_archive_record() {
  ssize_t status = archive_read(record_start->buffer, record_size);
  record_bytes_read = status < 0 ? 0 : static_cast<size_t>(status);
  return status;
}

void init_buffer() {
  if (!record_buffer_aligned[record_index])
    record_buffer_aligned[record_index] =
        static_cast<union block *>(page_aligned_alloc(&record_buffer[record_index], record_size));
  record_start = current_block = record_buffer_aligned[record_index];
  record_end = record_start + blocking_factor;
}

void guess_seekable_archive() {
  if (seek_option != -1) {
    seekable_archive = seek_option != 0;
    return;
  }
  struct stat st;
  seekable_archive = !multi_volume_option && !use_compress_program_option &&
                     fstat(archive, &st) == 0 && S_ISREG(st.st_mode);
}

void archive_write_error(size_t count) {
  if (totals_option) {
    int e = errno;
    print_total_stats();
    errno = e;
  }
  write_fatal_details(current_archive_name(), static_cast<ssize_t>(count), record_size);
}
