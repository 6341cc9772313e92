// Writing member headers into the record buffer, long names and links, padding and the end of the
// archive.
#ifndef SRC_HEADER_WRITE_H
#define SRC_HEADER_WRITE_H

#include <sys/types.h>

#include <cstddef>
#include <ctime>

struct zunk_stat_info;
union block;

// The width of the name and linkname fields.
inline constexpr size_t NAME_FIELD_SIZE = 100;
// The width of the ustar prefix field.
inline constexpr size_t PREFIX_FIELD_SIZE = 155;

// The longest name or link target the header fields of the archive format hold without help:
// 100 bytes, 99 in oldyax, whose last name byte is always NUL.
size_t name_field_limit();

// A zeroed header block carrying the member's name and attributes, not yet finished; null when
// the name cannot be stored or a value does not fit (reported, exit status 2). The caller sets
// the type flag and anything else, then calls finish_header.
union block *start_header(zunk_stat_info *st);

// Lists the member when verbose, writes its pending extended header in front of it, checksums
// the header and marks it used. block_ordinal is shown with --block-number; -1 means the
// current one.
void finish_header(zunk_stat_info *st, union block *header, off_t block_ordinal);

// Writes the member's pending extended header (or, when global, a global one) and returns
// where the prepared header block now lies.
union block *write_extended(bool global, zunk_stat_info *st, union block *header);

// A zeroed header for the archiver's own records (long-name records, extended headers).
union block *start_private_header(char const *name, size_t size, time_t t);

// Records a link target too long for the linkname field. False when the format cannot hold it
// (reported, exit status 2): the member must then be skipped.
bool write_long_link(zunk_stat_info *st);
// Whether a posix header gives the name a "path" record of its own: a name
// the name field cannot hold, or one that is not plain ASCII.
bool posix_name_needs_path_record(char const *name);

// A member's data goes into the archive through these two, size_left bytes of it still to
// come. The remaining size is announced (mv_size_left) before the block is taken, on every
// path: a volume that ends at this block is continued with exactly that many bytes, and a
// reader, announcing the same count before the same block, finds it so.
union block *next_member_block(off_t size_left);
// The next piece of the member's data: the blocks up to the end of the record, or fewer
// when the member ends first. *size gets the bytes of the piece; when they end inside a
// block, the rest of that block is already zeroed.
union block *next_member_piece(off_t size_left, size_t *size);

// Writes zero blocks covering size bytes, so that a member keeps the size its header announced.
void pad_archive(off_t size);

// Writes the end-of-archive marker: a zero block, then zeros to the end of the record.
void write_eot();

// Whether the create driver has to read the file's data at all.
bool file_dumpable_p(zunk_stat_info const *st);

// Copies text into the next blocks of the record buffer, up to the record end at a
// time, zeroing the rest of the last block, and marks them used; the bytes that went
// into the record it ended in. Even an empty text takes the next block first, which
// writes out a full record. No size is announced: this is no member's data.
size_t write_text_to_blocks(char const *text, size_t size);

#endif
