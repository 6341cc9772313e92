// Sparse members: the data regions of files with holes, their maps in each archive layout, and
// the writing, extracting, skipping and comparing of their data region by region.
#ifndef SRC_SPARSE_H
#define SRC_SPARSE_H

#include <sys/types.h>

#include <cstddef>

#include "src/create.h"
#include "src/member.h"

// Whether the member just decoded is sparse in its format; false for formats without sparse
// members. Reads the member's header block (current_header).
bool sparse_member_p(zunk_stat_info *st);

// Settles the real and archived sizes of a member found sparse.
bool sparse_fixup_header(zunk_stat_info *st);

// Archives the open file fd as a sparse member: its map and its data regions. Answers
// dump_status_not_implemented, having written nothing, when the format has no sparse layout.
enum dump_status sparse_dump_file(int fd, zunk_stat_info *st);

// Restores a sparse member into fd; *size receives the member bytes left unread, which the
// caller passes over.
enum dump_status sparse_extract_file(int fd, zunk_stat_info *st, off_t *size);

// Passes over a sparse member's map and data.
enum dump_status sparse_skip_file(zunk_stat_info *st);

// Compares a sparse member with the file open on fd, reporting differences; the member's data
// is consumed whatever the outcome.
bool sparse_diff_file(int fd, zunk_stat_info *st);

// Appends one region to the member's map, growing it when full.
void sparse_add_map(zunk_stat_info *st, sparse_map_entry const *sp);

// Entries allocated at most when a map's entry count is read: the count comes from the archive,
// so a huge one must not decide the allocation; the map grows as entries actually arrive.
constexpr size_t SPARSE_MAP_PREALLOCATION = 1024;

// Grows the member's map when it is full, so that one more entry fits.
void sparse_map_make_room(zunk_stat_info *st);

// Whether every byte of the buffer is zero (an empty buffer is).
bool zero_block_p(char const *buffer, size_t size);

// The text of a map as the 1.0 layout stores it in front of the data: the entry count, then
// each entry's offset and byte count, one decimal number per line.
size_t sparse_map_text_length(zunk_stat_info const *st);

#endif
