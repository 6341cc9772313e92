// Reading members: headers and the extra header members before them, and the read loop.
#include "src/list.h"

#include <errno.h>
#include <error.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/paxerror.h"
#include "lib/paxexit.h"
#include "lib/paxnames.h"
#include "src/buffer.h"
#include "src/dumpdir.h"
#include "src/incremen.h"
#include "src/listing.h"
#include "src/names.h"
#include "src/settings.h"
#include "src/sparse.h"
#include "src/transform.h"
#include "src/volume.h"
#include "src/warning.h"
#include "src/xheader.h"
#include "src/zunk.h"
#include "support/dirname.h"
#include "support/inttostr.h"
#include "support/quotearg.h"
#include "support/xalloc.h"

// The long-name record claimed by the latest member header, or null when that name came from the
// header fields. The text starts BLOCKSIZE bytes in, behind the record's own header block, which
// the block count includes.
char *recent_long_name;
size_t recent_long_name_blocks;
char *recent_long_link;
size_t recent_long_link_blocks;
// Copy of the header block of the last global header read; allocated on first use, then
// overwritten in place.
union block *recent_global_header;

namespace {
// Long-name and long-link records read but not yet claimed by a member header.
char *next_long_name;
// A record waits here until the next ordinary header takes it; the pointer and its count are then
// cleared together.
size_t next_long_name_blocks;
char *next_long_link;
size_t next_long_link_blocks;

// Reads the data of a long-name or long-link record into one buffer behind a
// copy of its header block; returns the buffer and its block count. The buffer
// grows with the data actually read, never to the declared size at once: a
// damaged or crafted size field must not claim the memory before the archive
// shows the data.
void read_long_record(union block *header, off_t size, char **pbuffer, size_t *pblocks) {
  // An invalid or huge size field must not overflow the block count.
  if (size < 0 || static_cast<uintmax_t>(size) > SIZE_MAX - 2 * BLOCKSIZE) xalloc_die();
  size_t n = static_cast<size_t>(size);
  // With 512-byte blocks a size of 700 rounds to 1024, so *pblocks becomes 1 + 2 = 3, the header
  // block included.
  size_t rounded = (n + BLOCKSIZE - 1) / BLOCKSIZE * BLOCKSIZE;
  // A second record of the same kind before a member header replaces the first one.
  free(*pbuffer);
  // Just enough for the header copy and a closing NUL; the loop grows it as data arrives.
  size_t capacity = BLOCKSIZE + 1;
  char *buffer = xcharalloc(capacity);
  *pblocks = 1 + rounded / BLOCKSIZE;

  set_next_block_after(header);
  memcpy(buffer, header, BLOCKSIZE);
  size_t used = BLOCKSIZE;
  size_t left = n;
  while (left > 0) {
    union block *data_block = find_next_block();
    if (!data_block) {
      // Not fatal here: the text read so far is still terminated and handed back.
      error(0, 0, "%s", "Unexpected EOF in archive");
      set_exit_status(2);
      break;
    }
    // Take what the buffer offers, but not the padding beyond the declared size. The growth test
    // uses <= so that one byte stays free for the NUL.
    size_t written = available_space_after(data_block);
    if (written > left) written = left;
    while (capacity - used <= written) buffer = static_cast<char *>(x2realloc(buffer, &capacity));
    memcpy(buffer + used, data_block->buffer, written);
    left -= written;
    used += written;
    // The pointer must be to the last byte copied. One past it would already lie in the following
    // block when written is a multiple of BLOCKSIZE, and that block would be skipped.
    set_next_block_after(reinterpret_cast<union block *>(data_block->buffer + written - 1));
  }
  buffer[used] = '\0';
  // The last block stays whole for the writers that copy the record back.
  size_t whole = (used + BLOCKSIZE - 1) / BLOCKSIZE * BLOCKSIZE;
  // For 700 bytes of data, used is 1212 and whole is 1536. When used is already a multiple of
  // BLOCKSIZE nothing grows, because the NUL has made capacity larger than used.
  if (capacity < whole) buffer = static_cast<char *>(xrealloc(buffer, whole));
  *pbuffer = buffer;
}


// The member's own name: a pending long name, or the prefix and name fields.
char *take_member_name(union block const *header) {
  free(recent_long_name);
  // The buffer moves from pending to recent, which now owns it. Clearing the pending pointer keeps
  // the name from being applied to the following member too, and from being freed twice. The
  // caller gets a separate copy to free.
  if (next_long_name) {
    recent_long_name = next_long_name;
    recent_long_name_blocks = next_long_name_blocks;
    next_long_name = nullptr;
    next_long_name_blocks = 0;
    return xstrdup(recent_long_name + BLOCKSIZE);
  }
  recent_long_name = nullptr;
  recent_long_name_blocks = 0;
  posix_header const *h = &header->header;
  // Room for both fields at full length, the slash between them and a NUL.
  char namebuf[sizeof h->prefix + 1 + sizeof h->name + 1];
  char *np = namebuf;
  // The prefix counts only under the POSIX magic, since other formats use those bytes for other
  // data. Prefix "usr/share" and name "doc" give "usr/share/doc".
  if (h->prefix[0] && strcmp(h->magic, TMAGIC) == 0) {
    size_t len = strnlen(h->prefix, sizeof h->prefix);
    memcpy(np, h->prefix, len);
    np += len;
    *np++ = '/';
  }
  // A name that fills its field has no NUL, so the length is bounded by the field size.
  size_t len = strnlen(h->name, sizeof h->name);
  memcpy(np, h->name, len);
  np[len] = '\0';
  return xstrdup(namebuf);
}

// Works as take_member_name does, for the link target. read_header calls it for every ordinary
// header, so a pending long link goes to the next member even if that is not a link.
char *take_link_name(union block const *header) {
  free(recent_long_link);
  if (next_long_link) {
    recent_long_link = next_long_link;
    recent_long_link_blocks = next_long_link_blocks;
    next_long_link = nullptr;
    next_long_link_blocks = 0;
    return xstrdup(recent_long_link + BLOCKSIZE);
  }
  recent_long_link = nullptr;
  recent_long_link_blocks = 0;
  return field_copy(header->header.linkname, sizeof header->header.linkname);
}

// Carries the kind of name through the void pointer of the transformation callback to
// decode_xform.
struct strip_data {
  int type;
};

// Prefix removal and --strip-components after the transformations.
char const *decode_xform(char const *file_name, void *data) {
  int type = static_cast<strip_data *>(data)->type;
  // A symlink target is kept as it stands: it is resolved from where the link lies, so cutting
  // leading parts would make it point elsewhere.
  if (type == XFORM_SYMLINK) return file_name;
  file_name = safer_name_suffix(file_name, type == XFORM_LINK, absolute_names_option);
  if (strip_name_components) {
    // An answer of -1 is replaced by the whole length, so the result is an empty string: "abc"
    // gives 3 and leaves "". The result points into file_name and is not a new allocation.
    ptrdiff_t prefix_len = stripped_prefix_len(file_name, strip_name_components);
    if (prefix_len == -1) prefix_len = static_cast<ptrdiff_t>(strlen(file_name));
    file_name += prefix_len;
  }
  return file_name;
}

// The format must hold exactly one %s, because the number is passed as text.
void note_block_number(char const *format, off_t block) {
  char buf[UINTMAX_STRSIZE_BOUND];
  fprintf(stdlis, format, umaxtostr(static_cast<uintmax_t>(block), buf));
}

// A negative nanosecond count, which no valid time has, marks the option as not given.
bool newer_threshold_set() { return newer_mtime_option.tv_nsec >= 0; }

// Strictly older: with a threshold of 100 s and 5 ns, a time of 100 s and 4 ns is older, and 100 s
// and 5 ns is not.
bool older_than_threshold(struct timespec t) {
  return t.tv_sec < newer_mtime_option.tv_sec ||
         (t.tv_sec == newer_mtime_option.tv_sec && t.tv_nsec < newer_mtime_option.tv_nsec);
}

bool name_selected(char const *name) {
  if (!name_match(name)) return false;
  if (newer_threshold_set()) {
    // Selection runs before decode_header, so the time is taken straight from the header field, in
    // whole seconds.
    current_stat_info.mtime.tv_sec = time_from_header(current_header->header.mtime);
    current_stat_info.mtime.tv_nsec = 0;
    if (older_than_threshold(current_stat_info.mtime)) return false;
  }
  return !excluded_name(name);
}

// Whether a member just read goes to the action. It is chosen by its real
// name, which a pax "path" record gives when the header holds only a
// shortened one, and before any transformation.
bool member_selected() {
  char *path = xheader_member_path(&current_stat_info);
  if (!path) return name_selected(current_stat_info.file_name);
  // read_header has already stripped the header's own name, so the pax path is stripped too and
  // both kinds are matched in the same form.
  strip_trailing_slashes(path);
  bool selected = name_selected(path);
  free(path);
  return selected;
}

void skip_unselected() {
  char type = current_header->header.typeflag;
  if (type == YAXTYPE_VOLHDR || type == YAXTYPE_MULTIVOL) return;
  if (show_omitted_dirs_option && type == DIRTYPE)
    error(0, 0, "%s: Omitting", quotearg_colon(current_stat_info.file_name));
  // Decoding must come before the skip, because skip_member needs is_sparse and the final size.
  // Owner lookups are left out, as nothing is created from this member.
  decode_header(current_header, &current_stat_info, &current_format, false);
  // Its renames may move directories that are extracted.
  hold_unextracted_renames();
  skip_member();
}
}  // namespace

// Returns the next header of interest. In automatic mode long-name, long-link and pax records are
// absorbed on the way and the loop goes on to the member they describe. A returned header is not
// stepped over: the caller must do that, or the next call finds the same block again.
enum read_header read_header(union block **return_block, zunk_stat_info *info,
                             enum read_header_mode mode) {
  for (;;) {
    union block *header = find_next_block();
    *return_block = header;
    if (!header) return HEADER_END_OF_FILE;

    enum read_header status = zunk_checksum(header);
    if (status != HEADER_SUCCESS) return status;

    char type = header->header.typeflag;
    // A hard link has no data of its own, so its size field is ignored.
    info->stat.st_size = type == LNKTYPE ? 0 : off_from_header(header->header.size);

    switch (type) {
      case YAXTYPE_LONGNAME:
      case YAXTYPE_LONGLINK:
      case XHDTYPE:
      case XHDTYPE_ALT:
      case XGLTYPE:
        // In raw mode the record's data is still unread, and the caller has to deal with it.
        if (mode == read_header_x_raw) return HEADER_SUCCESS_EXTENDED;
        break;
      default: {
        char *name = take_member_name(header);
        // Copied before the stripping, which edits name in place, so orig_file_name keeps any
        // trailing slash.
        info->orig_file_name = xstrdup(name);
        info->had_trailing_slash = strip_trailing_slashes(name);
        info->file_name = name;
        info->link_name = take_link_name(header);
        return HEADER_SUCCESS;
      }
    }

    if (type == YAXTYPE_LONGNAME)
      read_long_record(header, info->stat.st_size, &next_long_name, &next_long_name_blocks);
    else if (type == YAXTYPE_LONGLINK)
      read_long_record(header, info->stat.st_size, &next_long_link, &next_long_link_blocks);
    else if (type == XGLTYPE) {
      read_global_header(header, off_from_header(header->header.size));
      if (mode == read_header_x_global) return HEADER_SUCCESS_EXTENDED;
    } else {
      // Only collected here; decode_header applies the records later. They stay with info, so it
      // must be cleared before the next member, as read_and does.
      xheader_read(&info->xheader, header, off_from_header(header->header.size));
    }
  }
}

// Needs a header that read_header has returned together with the same stat_info, which already
// holds the size and names. The order matters: plain header fields come first, then the pax
// records, then the sparse map, and last the name transformations, which must work on the final
// names.
void decode_header(union block *header, zunk_stat_info *stat_info, int *format_pointer,
                   bool do_user_group) {
  uint32_t hbits;
  uint32_t mode = mode_from_header(header->header.mode, sizeof header->header.mode, &hbits);
  int format = header_format(header, hbits, stat_info->xheader.size != 0);
  *format_pointer = format;

  stat_info->stat.st_mode = mode;
  stat_info->mtime.tv_sec = time_from_header(header->header.mtime);
  stat_info->mtime.tv_nsec = 0;
  free(stat_info->uname);
  // An empty field gives null, which sends the owner lookup below to the numeric id.
  stat_info->uname = header->header.uname[0]
                         ? field_copy(header->header.uname, sizeof header->header.uname)
                         : nullptr;
  free(stat_info->gname);
  stat_info->gname = header->header.gname[0]
                         ? field_copy(header->header.gname, sizeof header->header.gname)
                         : nullptr;

  if (format == OLDYAX_FORMAT && incremental_option) {
    stat_info->atime.tv_sec = time_from_header(header->yax_header.atime);
    stat_info->ctime.tv_sec = time_from_header(header->yax_header.ctime);
    stat_info->atime.tv_nsec = stat_info->ctime.tv_nsec = 0;
  } else if (format == STAR_FORMAT) {
    stat_info->atime.tv_sec = time_from_header(header->star_header.atime);
    stat_info->ctime.tv_sec = time_from_header(header->star_header.ctime);
    stat_info->atime.tv_nsec = stat_info->ctime.tv_nsec = 0;
  } else {
    // These headers supply no access or change time to use, so both begin as the start time of the
    // run.
    stat_info->atime = stat_info->ctime = start_time;
  }

  if (format == V7_FORMAT) {
    // This format has neither owner names nor device numbers, so the numeric ids are used whatever
    // do_user_group says.
    stat_info->stat.st_uid = uid_from_header(header->header.uid, sizeof header->header.uid);
    stat_info->stat.st_gid = gid_from_header(header->header.gid, sizeof header->header.gid);
    stat_info->stat.st_rdev = 0;
  } else {
    if (do_user_group) {
      // The name wins over the number, since ids can differ between systems. The number is used on
      // request, without a name, or when the name is unknown here.
      if (numeric_owner_option || !stat_info->uname ||
          !uname_to_uid(stat_info->uname, &stat_info->stat.st_uid))
        stat_info->stat.st_uid = uid_from_header(header->header.uid, sizeof header->header.uid);
      if (numeric_owner_option || !stat_info->gname ||
          !gname_to_gid(stat_info->gname, &stat_info->stat.st_gid))
        stat_info->stat.st_gid = gid_from_header(header->header.gid, sizeof header->header.gid);
    }
    switch (header->header.typeflag) {
      case BLKTYPE:
      case CHRTYPE:
        stat_info->stat.st_rdev =
            makedev(major_from_header(header->header.devmajor, sizeof header->header.devmajor),
                    minor_from_header(header->header.devminor, sizeof header->header.devminor));
        break;
      default:
        stat_info->stat.st_rdev = 0;
    }
  }

  // Set before xheader_decode, so that this line cannot overwrite anything the pax records put
  // there.
  stat_info->archived_size = stat_info->stat.st_size;
  xheader_decode(stat_info);

  if (sparse_member_p(stat_info)) {
    sparse_fixup_header(stat_info);
    stat_info->is_sparse = true;
  } else {
    stat_info->is_sparse = false;
    // A dump directory shows itself by its type letter in the two YAX formats, or by a listing
    // that is already in stat_info once the pax records are decoded.
    if (((format == YAX_FORMAT || format == OLDYAX_FORMAT) &&
         header->header.typeflag == YAXTYPE_DUMPDIR) ||
        stat_info->dumpdir)
      stat_info->is_dumpdir = true;
  }

  // A hard link target gets a transformation of its own kind, because it names another member
  // whose name is transformed as well.
  transform_member_name(&stat_info->file_name, XFORM_REGFILE);
  switch (header->header.typeflag) {
    case LNKTYPE:
      transform_member_name(&stat_info->link_name, XFORM_LINK);
      break;
    case SYMTYPE:
      transform_member_name(&stat_info->link_name, XFORM_SYMLINK);
      break;
  }
}

bool transform_member_name(char **pinput, int type) {
  // Lives on the stack, which is enough because the callback only needs it during this call.
  strip_data data = {type};
  return transform_name_fp(pinput, type, decode_xform, &data);
}

// Moves from the current header to the next one. The member must have been decoded, since
// is_sparse and the size decide how far to go.
void skip_member() {
  if (current_stat_info.skipped) return;
  // Saved before the position moves, so the later test does not depend on the header block still
  // being in the buffer.
  char save_typeflag = current_header->header.typeflag;
  set_next_block_after(current_header);
  if (current_stat_info.is_sparse) {
    // Its data's bookkeeping starts after the extension blocks of its map, in the sparse reader.
    sparse_skip_file(&current_stat_info);
    return;
  }
  mv_begin(&current_stat_info);
  // A directory's size field does not stand for data to pass over.
  if (save_typeflag != DIRTYPE) skip_file(current_stat_info.stat.st_size);
  mv_end();
}

void skip_file(off_t size) {
  // A seek covers as many whole blocks as it can and the loop reads past the rest. If seeking
  // fails, it is turned off so that later members do not try it again.
  if (seekable_archive) {
    off_t nblk = seek_archive(size);
    if (nblk >= 0)
      size -= nblk * static_cast<off_t>(BLOCKSIZE);
    else
      seekable_archive = false;
  }
  mv_size_left(size);
  // The last block counts in full: with 512-byte blocks, 1300 bytes take three rounds, leaving
  // 788, 276 and then -236.
  while (size > 0) {
    union block *x = find_next_block();
    if (!x) {
      error(0, 0, "%s", "Unexpected EOF in archive");
      fatal_exit();
    }
    set_next_block_after(x);
    size -= BLOCKSIZE;
    mv_size_left(size);
  }
}

// Takes the status before the failure, not the failure itself. When the very first block is bad
// both messages appear, through the fall-through.
void report_bad_header(enum read_header previous, bool note_block) {
  switch (previous) {
    case HEADER_STILL_UNREAD:
      error(0, 0, "%s", "This does not look like a zunk archive");
      set_exit_status(2);
      [[fallthrough]];
    case HEADER_SUCCESS:
    case HEADER_SUCCESS_EXTENDED:
    case HEADER_ZERO_BLOCK:
      if (note_block && block_number_option)
        note_block_number("block %s: ",
                          current_block_ordinal() - static_cast<off_t>(recent_long_name_blocks +
                                                                       recent_long_link_blocks));
      error(0, 0, "%s", "Skipping to next header");
      set_exit_status(2);
      break;
    case HEADER_END_OF_FILE:
    case HEADER_FAILURE:
      // A run of bad blocks is reported once.
      break;
  }
}

// Runs the action on each selected member until the archive ends or all names are found. The
// action must leave the position at the next header, as list_archive does through skip_member.
void read_and(void (*do_something)()) {
  enum read_header status = HEADER_STILL_UNREAD;
  enum read_header prev_status;
  bool done = false;

  name_gather();
  open_archive(ACCESS_READ);
  do {
    prev_status = status;
    // Frees the names and pax records of the last member, so that none of them reach the next one.
    zunk_stat_destroy(&current_stat_info);
    status = read_header(&current_header, &current_stat_info, read_header_auto);
    switch (status) {
      case HEADER_STILL_UNREAD:
      case HEADER_SUCCESS_EXTENDED:
        // Cannot happen in automatic mode: read_header returns extended records only in its raw
        // and global modes, and does not return the unread status.
        abort();

      case HEADER_SUCCESS:
        // Volume headers and continued members go to the action even when their names are not
        // selected.
        if (member_selected())
          do_something();
        else if (current_header->header.typeflag == YAXTYPE_VOLHDR ||
                 current_header->header.typeflag == YAXTYPE_MULTIVOL)
          do_something();
        else
          skip_unselected();
        break;

      case HEADER_ZERO_BLOCK:
        if (block_number_option)
          note_block_number("block %s: ** Block of NULs **\n", current_block_ordinal());
        set_next_block_after(current_header);
        if (!ignore_zeros_option) {
          // An archive ends with two zero blocks, so the next one is checked. Anything else there
          // brings at most a warning, and reading stops in either case.
          status = read_header(&current_header, &current_stat_info, read_header_auto);
          if (status != HEADER_ZERO_BLOCK && warning_enabled(WARN_ALONE_ZERO_BLOCK)) {
            char buf[UINTMAX_STRSIZE_BOUND];
            error(0, 0, "A lone zero block at %s",
                  umaxtostr(static_cast<uintmax_t>(current_block_ordinal()), buf));
          }
          done = true;
          break;
        }
        // Zero blocks leave no trace in the status: a bad block, zeros and another bad block count
        // as one run and are reported once.
        status = prev_status;
        break;

      case HEADER_END_OF_FILE:
        if (block_number_option)
          note_block_number("block %s: ** End of File **\n", current_block_ordinal());
        done = true;
        break;

      case HEADER_FAILURE:
        // Step over the bad block first, or the next round would read it again without end.
        set_next_block_after(current_header);
        report_bad_header(prev_status, true);
        break;
    }
  } while (!done && !all_names_found(&current_stat_info));
  // Stays false when the loop stopped early because all names were found.
  archive_end_reached = done;
  close_archive();
  names_notfound();
}

void list_archive() {
  // Taken before decoding, so the number printed is that of the header even if later steps move
  // the position.
  off_t block_ordinal = current_block_ordinal();
  decode_header(current_header, &current_stat_info, &current_format, false);
  if (verbose_option) print_header(&current_stat_info, current_header, block_ordinal);
  if (incremental_option && verbose_option > 2 && is_dumpdir(&current_stat_info))
    list_dumpdir(current_stat_info.dumpdir, dumpdir_size(current_stat_info.dumpdir));
  skip_member();
}

// Looks only at the first member. The names given are matched against the volume label instead of
// member names, and names_notfound then reports those without a match.
void test_archive_label() {
  name_gather();
  open_archive(ACCESS_READ);
  if (read_header(&current_header, &current_stat_info, read_header_auto) == HEADER_SUCCESS) {
    decode_header(current_header, &current_stat_info, &current_format, false);
    if (current_header->header.typeflag == YAXTYPE_VOLHDR) {
      free(volume_label);
      volume_label = field_copy(current_header->header.name, sizeof current_header->header.name);
    }
    // The label may also have been set by something other than a volume header, so this test does
    // not depend on the type.
    if (volume_label) {
      bool accepted = name_match(volume_label);
      if (!accepted && multi_volume_option) {
        // The label of one volume of a set can carry a volume suffix, so a failed match is tried
        // again without it. The shortened copy is freed here.
        char *s = drop_volume_label_suffix(volume_label);
        if (s) {
          accepted = name_match(s);
          free(s);
        }
      }
      if (accepted && verbose_option) print_volume_label();
    }
  }
  close_archive();
  names_notfound();
}

void read_global_header(union block *header, off_t size,
                        void (*keep)(char const *text, size_t size)) {
  if (!recent_global_header)
    recent_global_header = static_cast<union block *>(xmalloc(sizeof *recent_global_header));
  // The header is copied before xheader_read moves on through the archive.
  memcpy(recent_global_header, header, sizeof *recent_global_header);
  struct xheader xhdr = {};
  xheader_read(&xhdr, header, size);
  xheader_decode_global(&xhdr);
  // The text belongs to xhdr and is released just below, so keep must copy whatever it wants to
  // hold on to.
  if (keep) keep(xhdr.buffer, xhdr.size);
  xheader_destroy(&xhdr);
}
