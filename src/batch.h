// Batched transfers: the archive moved in runs of whole records, and member files read and written
// in large chunks, wherever nothing can see where one record ends and the next begins.
#ifndef SRC_BATCH_H
#define SRC_BATCH_H

#include <sys/types.h>

#include <cstddef>

// Decides, once the archive is open, whether its records may go in batches:
// a local regular file or pipe, read or written straight through (not
// updated), with no volumes, tape length, checkpoints, verification or file
// removal, all of which watch the records one at a time.
void batch_start(int mode);
// At the close: writes out what is staged (a failure ends the run as a
// failed record write would), and puts a regular file read ahead back where
// the reading stopped.
void batch_stop();
bool batch_active();

// The archive descriptor's read, write and seek while batching. A read hands
// out the staged bytes as one read(2) of the archive would: a whole record
// from a regular file unless it ends, what arrived from a pipe. A write
// stages the record and answers its size; when writing the batch out fails
// it answers what one write of that record would have: the bytes of it that
// reached the archive, with errno set. A seek first settles the staging, so
// offsets are those of the records read or written.
ssize_t batch_read(void *buf, size_t size);
size_t batch_write(void const *buf, size_t size);
off_t batch_lseek(off_t offset, int whence);

// A member file read in large chunks, never past the bytes still announced
// for the member. read answers what one read(2) of that size would: fewer
// bytes only at the end of the file or before an error, -1 on an error with
// nothing read.
class file_reader {
 public:
  file_reader(int fd, off_t limit) : fd_(fd), limit_(limit) {}
  ssize_t read(char *buf, size_t size);

 private:
  int fd_;
  off_t limit_;      // bytes not yet read from the file
  size_t pos_ = 0;   // next byte of the chunk to hand out
  size_t len_ = 0;   // bytes in the chunk
  bool error_ = false;
  int errno_ = 0;
};

// A member file written in large chunks. put answers false when writing
// failed, with failed_count of failed_wanted bytes of the piece that would
// have failed on its own written (errno set), as one write per piece reports.
class file_writer {
 public:
  file_writer(int fd, bool chunked) : fd_(fd), chunked_(chunked) {}
  bool put(char const *buf, size_t size);
  bool finish();
  size_t failed_count = 0;
  size_t failed_wanted = 0;

 private:
  bool flush();
  int fd_;
  bool chunked_;
  size_t len_ = 0;
  size_t pieces_ = 0;  // pieces staged, their lengths in the shared list
};

#endif
