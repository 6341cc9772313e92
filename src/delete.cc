// Deleting members from an archive in place (--delete), or as a filter from
// standard input to standard output.
//
// The archive is read until the first member to delete (or the first extension
// header, whose member may be one); from that record on it is rewritten: a read
// position runs ahead, a write position follows behind, and the archive is moved
// between the two by spacing tape records or by seeking.
#include "src/delete.h"

#include <errno.h>
#include <error.h>
#include <sys/ioctl.h>
#include <sys/mtio.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "lib/paxerror.h"
#include "lib/paxexit.h"
#include "src/buffer.h"
#include "src/header.h"
#include "src/list.h"
#include "src/member.h"
#include "src/names.h"
#include "src/settings.h"
#include "src/system.h"
#include "src/xheader.h"
#include "support/xalloc.h"

off_t records_skipped;

namespace {

union block *new_record;  // the output record being assembled
int new_blocks;           // blocks of it already filled
bool acting_as_filter;    // the archive is "-": the new archive goes to standard output

// Moves the archive by count records. A tape spaces its records; anything else
// is sought. A record read short at the end of the data leaves the offset
// inside a record, while the record counters take it as whole: the offset is
// taken up to the record's end, so that writes land on record boundaries.
void move_archive(off_t count) {
  if (count == 0) return;

  struct mtop operation;
  operation.mt_op = count < 0 ? MTBSR : MTFSR;
  bool fits = count < 0 ? -count <= INT_MAX : count <= INT_MAX;
  if (fits) {
    operation.mt_count = static_cast<int>(count < 0 ? -count : count);
    if (archive_ioctl(MTIOCTOP, &operation) >= 0) return;
    if (errno == EIO && archive_ioctl(MTIOCTOP, &operation) >= 0) return;
  }

  off_t rsize = static_cast<off_t>(record_size);
  off_t position0 = archive_lseek(0, SEEK_CUR);
  if (position0 > 0 && position0 % rsize != 0) position0 += rsize - position0 % rsize;
  off_t increment;
  off_t position;
  if (position0 < 0 || __builtin_mul_overflow(rsize, count, &increment) ||
      __builtin_add_overflow(position0, increment, &position)) {
    seek_error_details(archive_name_array[0], position0);
    return;
  }
  if (position < 0) position = 0;
  if (archive_lseek(position, SEEK_SET) != position)
    seek_error_details(archive_name_array[0], position);
}

// Writes new_record at the write position (or to standard output); with
// move_back, returns to the read position afterwards.
void write_record(bool move_back) {
  union block *save_record = record_start;
  record_start = new_record;

  if (acting_as_filter) {
    archive = STDOUT_FILENO;
    flush_write();
    archive = STDIN_FILENO;
  } else {
    move_archive((records_written + records_skipped) - records_read);
    flush_write();
  }

  record_start = save_record;

  if (move_back && !acting_as_filter)
    move_archive(records_read - (records_written + records_skipped));

  new_blocks = 0;
}

void write_recent_blocks(union block const *blocks, size_t count) {
  for (size_t i = 0; i < count; i++) {
    new_record[new_blocks++] = blocks[i];
    if (new_blocks == blocking_factor) write_record(true);
  }
}

// An extended header member kept as it was read: its header block and data,
// the last block padded with zeros.
void write_recent_bytes(char const *data, size_t bytes) {
  size_t blocks = bytes / BLOCKSIZE;
  size_t rest = bytes % BLOCKSIZE;
  write_recent_blocks(reinterpret_cast<union block const *>(data), blocks);
  if (rest) {
    memcpy(new_record[new_blocks].buffer, data + blocks * BLOCKSIZE, rest);
    memset(new_record[new_blocks].buffer + rest, 0, BLOCKSIZE - rest);
    new_blocks++;
    if (new_blocks == blocking_factor) write_record(true);
  }
}

// The selection rule: counts the match and tells whether this occurrence goes.
bool selected_for_deletion(name_entry *name) {
  name->found_count++;
  return occurrence_option == 0 ? name->found_count != 0 : name->found_count == occurrence_option;
}

bool member_selected() {
  name_entry *name = name_scan(current_stat_info.file_name);
  return name && selected_for_deletion(name);
}

// Reads the next record when the cursor is at the end of the current one; false
// when the archive has no more.
bool advance_record() {
  if (current_block != record_end) return true;
  if (hit_eof) return false;
  flush_archive();
  if (current_block == record_end) {
    hit_eof = true;
    return false;
  }
  return true;
}

void report_unexpected_eof() {
  error(0, 0, "%s", "Unexpected EOF in archive");
  set_exit_status(2);
}

// Sparse members of the extension formats carry their map on in extension
// blocks after the header, which the size field does not count.
bool header_is_extended(union block const *header) {
  return header->header.typeflag == YAXTYPE_SPARSE && strcmp(header->header.magic, TMAGIC) != 0 &&
         header->yax_header.is_extended;
}

// Whole blocks of stored data after the member's header and extension blocks.
off_t member_data_blocks() {
  off_t size = current_stat_info.stat.st_size;
  // A member with pax sparse records announces the expanded size in them: what
  // is stored is what its header's size field says.
  zunk_stat_info const &st = current_stat_info;
  bool pax_sparse = st.xheader.size != 0 && (st.sparse_major != 0 || st.sparse_minor != 0 ||
                                             st.sparse_map_capacity != 0 || st.sparse_map);
  if (pax_sparse && current_header->header.typeflag != YAXTYPE_SPARSE)
    size = off_from_header(current_header->header.size);
  if (current_header->header.typeflag == LNKTYPE || size <= 0) return 0;
  return (size + BLOCKSIZE - 1) / BLOCKSIZE;
}

// Appends the current block to new_record and consumes it.
void keep_block() {
  new_record[new_blocks++] = *current_block++;
  if (new_blocks == blocking_factor) write_record(true);
}

// Passes over (or, with keep, copies) the sparse extension blocks after a
// member's header; false when the archive ends first.
bool pass_extension_blocks(bool extended, bool keep) {
  while (extended) {
    if (!advance_record()) return false;
    extended = current_block->sparse_header.is_extended;
    if (keep)
      keep_block();
    else
      current_block++;
  }
  return true;
}

// A long-name or long-link record as the reader kept it: its header block,
// then the text, whose last block the reader filled only up to the text's end.
void write_long_record(char *record, size_t blocks) {
  if (!blocks) return;
  union block const *header = reinterpret_cast<union block const *>(record);
  off_t size = off_from_header(header->header.size);
  size_t used = BLOCKSIZE + static_cast<size_t>(size);
  memset(record + used, 0, blocks * BLOCKSIZE - used);
  write_recent_blocks(header, blocks);
}

// What becomes of a member's blocks as the archive is walked: passed over
// during the search (data sought over where the archive allows), passed over
// while rewriting, or copied into the new archive.
enum class member_walk { search, drop, keep };

// Passes the data of a member during the search by seeking whole records where
// the archive allows it; returns the blocks left to pass by reading.
off_t seek_over_data(off_t blocks) {
  if (!seekable_archive) return blocks;
  off_t sought = seek_archive(blocks * BLOCKSIZE);
  if (sought < 0) {
    seekable_archive = false;
    return blocks;
  }
  return blocks - sought;
}

// Walks the current member, whose header the reader left under the cursor:
// its header, its sparse extension blocks and its data, one rule for every
// phase, so the search lands on the next header just as the copy does. False
// when the archive ends first.
bool walk_member(member_walk how) {
  bool keep = how == member_walk::keep;
  bool extended = header_is_extended(current_header);
  off_t blocks = member_data_blocks();
  if (keep)
    keep_block();
  else
    set_next_block_after(current_header);
  if (!pass_extension_blocks(extended, keep)) return false;
  if (how == member_walk::search) blocks = seek_over_data(blocks);

  while (blocks > 0) {
    if (!advance_record()) return false;
    off_t count = record_end - current_block;
    if (count > blocks) count = blocks;
    if (keep) {
      if (count > blocking_factor - new_blocks) count = blocking_factor - new_blocks;
      memcpy(new_record + new_blocks, current_block, count * BLOCKSIZE);
      new_blocks += count;
    }
    current_block += count;
    blocks -= count;
    if (keep && new_blocks == blocking_factor) write_record(true);
  }
  return true;
}

bool drop_member() { return walk_member(member_walk::drop); }

// Copies the current member: its extension records, header, extension blocks
// and data. Long names and a pax header may come together: all of them stay,
// in the order the reader takes them, so the member reads back as before.
bool keep_member() {
  write_long_record(recent_long_name, recent_long_name_blocks);
  write_long_record(recent_long_link, recent_long_link_blocks);
  if (current_stat_info.xheader.size)
    write_recent_bytes(current_stat_info.xheader.buffer, current_stat_info.xheader.size);
  return walk_member(member_walk::keep);
}

bool at_global_header() {
  union block *header = find_next_block();
  return header && header->header.typeflag == XGLTYPE && zunk_checksum(header) == HEADER_SUCCESS;
}

// Reads the archive up to the first member to delete or the first extension
// header; true when the search stopped there, false at the end of the archive.
bool search_first_change(bool *stopped_at_member) {
  enum read_header previous_status = HEADER_STILL_UNREAD;
  for (;;) {
    zunk_stat_destroy(&current_stat_info);
    enum read_header status = read_header(&current_header, &current_stat_info, read_header_x_raw);
    switch (status) {
      case HEADER_STILL_UNREAD:
        abort();

      case HEADER_SUCCESS:
        if (member_selected()) {
          *stopped_at_member = true;
          return true;
        }
        if (!walk_member(member_walk::search)) {
          // Nothing is written yet: the run may end here, as a reader's does.
          error(0, 0, "%s", "Unexpected EOF in archive");
          fatal_exit();
        }
        break;

      case HEADER_SUCCESS_EXTENDED:
        *stopped_at_member = false;
        return true;

      case HEADER_ZERO_BLOCK:
        if (!ignore_zeros_option) return false;
        set_next_block_after(current_header);
        break;

      case HEADER_END_OF_FILE:
        return false;

      case HEADER_FAILURE:
        set_next_block_after(current_header);
        report_bad_header(previous_status, false);
        break;
    }
    previous_status = status;
  }
}

// The copy loop: every member after the stop point is kept or dropped, until
// the end of the archive.
void rewrite_rest(bool drop_first) {
  if (drop_first && !drop_member()) {
    report_unexpected_eof();
    return;
  }
  for (;;) {
    if (at_global_header()) {
      // It stays in the rewritten archive and still applies to the members read after it.
      read_global_header(current_block, off_from_header(current_block->header.size),
                         write_recent_bytes);
      continue;
    }
    zunk_stat_destroy(&current_stat_info);
    enum read_header status = read_header(&current_header, &current_stat_info, read_header_auto);
    xheader_decode(&current_stat_info);

    if (status == HEADER_ZERO_BLOCK && ignore_zeros_option) {
      set_next_block_after(current_header);
      continue;
    }
    if (status == HEADER_ZERO_BLOCK || status == HEADER_END_OF_FILE) return;
    if (status == HEADER_FAILURE) {
      error(0, 0, "%s", "Deleting non-header from archive");
      set_exit_status(2);
      set_next_block_after(current_header);
      continue;
    }

    bool complete = member_selected() ? drop_member() : keep_member();
    if (!complete) {
      report_unexpected_eof();
      return;
    }
  }
}

// The end of the new archive: zero blocks to the end of the record, and one
// more record of them when that gave fewer than two.
void write_end_of_archive() {
  int total_zero_blocks = 0;
  do {
    int zero_blocks = blocking_factor - new_blocks;
    memset(new_record + new_blocks, 0, BLOCKSIZE * zero_blocks);
    total_zero_blocks += zero_blocks;
    new_blocks = blocking_factor;
    write_record(total_zero_blocks < 2);
  } while (total_zero_blocks < 2);
}

}  // namespace

void delete_archive_members() {
  name_gather();
  open_archive(ACCESS_UPDATE);
  acting_as_filter = strcmp(archive_name_array[0], "-") == 0;

  bool stopped_at_member = false;
  if (search_first_change(&stopped_at_member)) {
    records_skipped = records_read - 1;
    new_record = static_cast<union block *>(xmalloc(record_size));
    write_archive_to_stdout = false;
    new_blocks = current_block - record_start;
    if (new_blocks) memcpy(new_record, record_start, new_blocks * BLOCKSIZE);

    rewrite_rest(stopped_at_member);
    write_end_of_archive();

    if (!acting_as_filter && !archive_is_remote() && sys_truncate(archive) != 0)
      truncate_warn(archive_name_array[0]);
    free(new_record);
    new_record = nullptr;
  } else {
    // Nothing was rewritten: the totals count no bytes deleted.
    records_skipped = records_read;
    if (acting_as_filter) copy_rest_to_stdout();
  }

  close_archive();
  names_notfound();
}
