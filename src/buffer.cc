// The record buffer through which every archive byte passes, and the opening and closing of the
// archive.
#include "src/buffer.h"

#include <cstdlib>

#include "src/header.h"
#include "src/settings.h"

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

void (*flush_read_ptr)();
void (*flush_write_ptr)(size_t level);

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

void flush_read() { flush_read_ptr(); }

void flush_write() { flush_write_ptr(record_size); }

void flush_archive() {
  size_t buffer_level = (current_block - record_start) * BLOCKSIZE;
  record_start_block += record_end - record_start;
  current_block = record_start;
  record_end = record_start + blocking_factor;
  if (access_mode == ACCESS_READ)
    flush_read();
  else
    flush_write_ptr(buffer_level);
}
