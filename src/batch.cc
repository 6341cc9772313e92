// Batched transfers: one system call moves many records of the archive, or a large chunk of a
// member file, where the records cannot be seen one by one anyway. Each record costs a read and a
// write otherwise, and for large members the calls, not the bytes, are what takes the time.
#include "src/batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "src/buffer.h"
#include "src/misc.h"
#include "src/settings.h"
#include "support/safe_io.h"
#include "support/xalloc.h"

namespace {

// About this many bytes go in one call.
constexpr size_t BATCH_BYTES = 1 << 20;

bool active;
bool writing;
bool from_pipe;        // a pipe cannot be put back to where the reading stopped
char *stage;           // records staged for the archive
size_t stage_size;     // a whole number of records
size_t stage_pos;      // reading: next byte to hand out
size_t stage_len;      // bytes staged

char *chunk;  // the member file chunk, shared by the reader and the writer
std::vector<size_t> piece_sizes;

char *chunk_buffer() {
  if (!chunk) chunk = static_cast<char *>(xmalloc(BATCH_BYTES));
  return chunk;
}

// Writes the staged records; on failure answers the emulated result of the
// record that would have failed alone: the bytes of it written.
bool write_stage(size_t *record_part) {
  if (stage_len == 0) return true;
  errno = 0;
  size_t n = full_write(archive, stage, stage_len);
  size_t staged = stage_len;
  stage_len = 0;
  if (n == staged) return true;
  int e = errno;
  *record_part = n % record_size;
  errno = e;
  return false;
}

}  // namespace

bool batch_active() { return active; }

void batch_start(int mode) {
  active = false;
  stage_len = stage_pos = 0;
  if (mode != ACCESS_READ && mode != ACCESS_WRITE) return;
  if (multi_volume_option || tape_length_option || checkpoint_option || verify_option ||
      remove_files_option || write_archive_to_stdout)
    return;
  if (archive < 0 || archive_is_remote()) return;
  struct stat st;
  if (fstat(archive, &st) != 0) return;
  from_pipe = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  if (!from_pipe && !S_ISREG(st.st_mode)) return;

  size_t records = std::max<size_t>(1, BATCH_BYTES / record_size);
  if (stage_size != records * record_size) {
    free(stage);
    stage_size = records * record_size;
    stage = static_cast<char *>(xmalloc(stage_size));
  }
  writing = mode == ACCESS_WRITE;
  active = true;
  posix_fadvise(archive, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void batch_stop() {
  if (!active) return;
  active = false;
  if (writing) {
    size_t part;
    if (!write_stage(&part)) archive_write_error(part);
  } else if (!from_pipe && stage_pos < stage_len) {
    // Leave the descriptor where the archive's reading ended, for whoever
    // shares it (a script reading archives one after another from its input).
    lseek(archive, -static_cast<off_t>(stage_len - stage_pos), SEEK_CUR);
  }
  stage_len = stage_pos = 0;
}

// The stage holds whole records as a regular file hands them out, so each
// request is served by one refill at most, as the read it replaces: what a
// pipe had, or a whole record of a file unless the file ends.
ssize_t batch_read(void *buf, size_t size) {
  if (stage_pos == stage_len) {
    ssize_t n = safe_read(archive, stage, stage_size);
    if (n <= 0) return n;
    stage_pos = 0;
    stage_len = static_cast<size_t>(n);
  }
  size_t k = std::min(size, stage_len - stage_pos);
  memcpy(buf, stage + stage_pos, k);
  stage_pos += k;
  return static_cast<ssize_t>(k);
}

size_t batch_write(void const *buf, size_t size) {
  if (stage_len + size > stage_size) {
    size_t part;
    if (!write_stage(&part)) return part;
  }
  if (size > stage_size) return full_write(archive, buf, size);
  memcpy(stage + stage_len, buf, size);
  stage_len += size;
  return size;
}

off_t batch_lseek(off_t offset, int whence) {
  if (writing) {
    size_t part;
    if (!write_stage(&part)) return -1;
    return lseek(archive, offset, whence);
  }
  size_t rest = stage_len - stage_pos;
  if (whence == SEEK_CUR) {
    // A skip within what is staged costs no read.
    if (offset >= 0 && static_cast<size_t>(offset) <= rest) {
      off_t physical = lseek(archive, 0, SEEK_CUR);
      if (physical < 0) return physical;
      stage_pos += static_cast<size_t>(offset);
      return physical - static_cast<off_t>(stage_len - stage_pos);
    }
    offset -= static_cast<off_t>(rest);
  }
  stage_pos = stage_len = 0;
  return lseek(archive, offset, whence);
}

ssize_t file_reader::read(char *buf, size_t size) {
  char *c = chunk_buffer();
  size_t done = 0;
  while (done < size) {
    if (pos_ == len_) {
      if (error_) {
        if (done) break;
        error_ = false;
        errno = errno_;
        return -1;
      }
      size_t want = static_cast<size_t>(std::min<off_t>(limit_, BATCH_BYTES));
      if (want == 0) break;
      ssize_t n = safe_read(fd_, c, want);
      if (n < 0) {
        error_ = true;
        errno_ = errno;
        continue;
      }
      if (n == 0) break;
      pos_ = 0;
      len_ = static_cast<size_t>(n);
      limit_ -= n;
    }
    size_t k = std::min(size - done, len_ - pos_);
    memcpy(buf + done, c + pos_, k);
    pos_ += k;
    done += k;
  }
  return static_cast<ssize_t>(done);
}

bool file_writer::put(char const *buf, size_t size) {
  if (!chunked_) {
    errno = 0;
    size_t n = full_write(fd_, buf, size);
    if (n == size) return true;
    failed_count = n;
    failed_wanted = size;
    return false;
  }
  if (len_ + size > BATCH_BYTES && !flush()) return false;
  if (size > BATCH_BYTES) {
    chunked_ = false;
    bool ok = put(buf, size);
    chunked_ = true;
    return ok;
  }
  memcpy(chunk_buffer() + len_, buf, size);
  len_ += size;
  if (pieces_ == piece_sizes.size()) piece_sizes.push_back(0);
  piece_sizes[pieces_++] = size;
  return true;
}

bool file_writer::finish() { return !chunked_ || flush(); }

bool file_writer::flush() {
  if (len_ == 0) return true;
  errno = 0;
  size_t n = full_write(fd_, chunk_buffer(), len_);
  bool ok = n == len_;
  if (!ok) {
    // Name the piece the write stopped in, as if each had gone alone.
    int e = errno;
    size_t start = 0;
    for (size_t i = 0; i < pieces_; i++) {
      if (n < start + piece_sizes[i]) {
        failed_count = n - start;
        failed_wanted = piece_sizes[i];
        break;
      }
      start += piece_sizes[i];
    }
    errno = e;
  }
  len_ = 0;
  pieces_ = 0;
  return ok;
}
