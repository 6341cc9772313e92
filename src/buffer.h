// The record buffer through which every archive byte passes, and the opening and closing of the
// archive.
#ifndef SRC_BUFFER_H
#define SRC_BUFFER_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "src/member.h"

union block;

// A remote archive descriptor is its connection slot plus this bias.
constexpr int KOVI_BIAS = 0x40000000;

extern void *record_buffer[2];                 // the two buffers as allocated
extern union block *record_buffer_aligned[2];  // their page-aligned starts
extern int record_index;                       // the current one; the second serves volume switches
extern union block *record_start;              // first block of the current record
extern union block *record_end;                // one past its last valid block
extern union block *current_block;             // next unused block
extern off_t record_start_block;               // archive-wide ordinal of record_start
extern off_t records_read;
extern off_t records_written;
extern bool hit_eof;
extern bool read_full_records;
extern int read_error_count;
extern int access_mode;  // ACCESS_READ or ACCESS_WRITE (update starts reading)
extern bool time_to_start_writing;
extern union block *output_start;
extern int archive;  // descriptor, or a remote handle at or above KOVI_BIAS
extern pid_t child_pid;
extern bool seekable_archive;
extern bool write_archive_to_stdout;
extern zunk_stat_info dummy;  // collects volume and global-header keywords
extern double bytes_written;
extern double prev_written;
// The archive goes through a compression child or into a pipe: a record
// handed over is not yet written, and a child's failure shows only at close.
extern bool archive_through_pipe;
// The last close_archive closed the archive and waited for its child without
// a failure.
extern bool archive_closed_cleanly;
// The read loop came to the end of the archive (not to a stop of its own, as
// with --occurrence): a pipe is read to its end before it is closed.
extern bool archive_end_reached;

// The record hooks: the write hook is given the bytes of the record in use.
extern void (*flush_read_ptr)();
extern void (*flush_write_ptr)(size_t level);
void simple_flush_read();
void simple_flush_write(size_t level);

void open_archive(int mode);
void close_archive();

// The next unused block, reading or writing a record when needed; none at
// the end of the archive.
union block *find_next_block();
// Marks every block up to and including this one as used.
void set_next_block_after(union block *block);
size_t available_space_after(union block *pointer);
off_t current_block_ordinal();

void flush_archive();
void flush_read();
void flush_write();

// Skips whole records of member data by seeking: the blocks skipped, 0 when
// nothing could be skipped that way, negative when the seek failed.
off_t seek_archive(off_t size);

void reset_eof();
void clear_read_error_count();
// Writes the pending pax global header collected in dummy.
void buffer_write_global_xheader();

// Every operation on the archive descriptor goes through these. A handle at or
// above KOVI_BIAS is a remote connection, worked by the remote tape client.
// While batching (batch_active), a local archive is read, written and sought
// through the batch stage. A compression child never batches: batching starts
// only once the archive is open, after the child was started.
bool archive_is_remote();
// A host:file name opens a connection. The flags go as they are: a create must
// truncate the remote file as creat does a local one, or the old file's tail
// stays behind the new archive.
int archive_open(char const *name, int flags, mode_t mode);
int archive_close();
ssize_t archive_read(void *buf, size_t size);
size_t archive_write(void const *buf, size_t size);  // the bytes written
off_t archive_lseek(off_t offset, int whence);
int archive_ioctl(unsigned long request, void *argument);

// The pieces that the multi-volume hooks build on. _flush_write writes the
// current record and counts it (records_written, bytes_written) when anything
// was written, so the hooks must not count again; it returns 0 with ENOSPC
// once the tape length is reached.
size_t _flush_write();
// Completes a record whose first read gave got bytes.
void short_read(size_t got);
// Bytes the reads of the last record brought, a dropped partial block
// included: how far to move back to write that record again, and how much of
// a short first record a compression signature may be matched against.
extern size_t record_bytes_read;
// Reports a failed read and ends the run when it is the first record or the
// twelfth failure of this one.
void archive_read_error();

// What a volume switch needs of the record buffer.
// Reads up to record_size bytes into record_start, noting record_bytes_read.
ssize_t read_archive_record();
// Makes the buffer of record_index the current record, allocating it on first use.
void init_buffer();
void guess_seekable_archive();
// Ends the run on a failed write of the current record (totals first with --totals).
[[noreturn]] void archive_write_error(size_t count);
// Delete on standard input passes each record read on to standard output.
void copy_record_to_stdout();
// When it deletes nothing, the rest of the archive follows unchanged, each
// record as the next one is read; a last record read short goes out completed
// with zeros.
void copy_rest_to_stdout();

#endif
