// The listing line of a member, the volume-label line and the time-stamp text.
#include "src/listing.h"

#include <errno.h>
#include <error.h>
#include <sys/sysmacros.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "lib/paxerror.h"
#include "lib/paxexit.h"
#include "src/buffer.h"
#include "src/list.h"
#include "src/misc.h"
#include "src/settings.h"
#include "src/volume.h"
#include "support/inttostr.h"
#include "support/quotearg.h"

// Turns a decoded member into one line on stdlis: the bare name, or at higher verbosity the mode,
// owners, size, time and name in aligned columns. print_header first puts out the volume label
// line, once, for a POSIX archive that has a label; simple_print_header leaves that step out.
// print_volume_label fills a scratch member and sends it down the same path. The column widths and
// volume_label_printed persist between lines, so what a call prints depends on the calls before
// it.
bool volume_label_printed;
int listing_errno;

namespace {
// Column widths grow to the widest seen so far in the run and never shrink.
int ugswidth = 19;
// 16 is the length of a stamp in the form YYYY-MM-DD HH:MM, so ordinary times leave this width
// alone.
int datewidth = 16;

// Picks the letter from the header's type byte, not from st_mode. Two cases do more than that: an
// unexpected long name header sets exit status 2, and a volume header marks the label as printed,
// which keeps print_header from adding another label line.
char type_letter(zunk_stat_info const *st, char typeflag) {
  switch (typeflag) {
    case AREGTYPE:
    case REGTYPE:
    case YAXTYPE_SPARSE: {
      // A regular member whose name ends in a slash is listed as a directory: "src/" gives d,
      // "src" gives -. The len test covers a missing or empty name, where name[len - 1] would read
      // out of bounds.
      char const *name = st->orig_file_name ? st->orig_file_name : st->file_name;
      size_t len = name ? strlen(name) : 0;
      return len && name[len - 1] == '/' ? 'd' : '-';
    }
    case LNKTYPE:
      return 'h';
    case SYMTYPE:
      return 'l';
    case CHRTYPE:
      return 'c';
    case BLKTYPE:
      return 'b';
    case DIRTYPE:
    case YAXTYPE_DUMPDIR:
      return 'd';
    case FIFOTYPE:
      return 'p';
    case CONTTYPE:
      return 'C';
    case YAXTYPE_LONGLINK:
    case YAXTYPE_LONGNAME:
      error(0, 0, "%s", "Unexpected long name header");
      set_exit_status(2);
      return 'L';
    case YAXTYPE_MULTIVOL:
      return 'M';
    case YAXTYPE_VOLHDR:
      volume_label_printed = true;
      return 'V';
    default:
      return '?';
  }
}

// The owner column: the name, quoted like member names in slot n because it
// comes from the archive, or the id written into buf: the extended header's
// record when there was one (the field then holds 0 or a truncated value),
// else the header field.
char const *owner_text(char *buf, size_t size, char const *name, char const *field,
                       size_t width, bool user, int n, uintmax_t const *record) {
  if (name && *name && current_format != V7_FORMAT && !numeric_owner_option)
    return quotearg_n(n, name);
  if (record) {
    snprintf(buf, size, "%ju", *record);
    return buf;
  }
  // A result of -1 means the field gave no usable number; the id is then taken from
  // uid_from_header or gid_from_header and printed signed.
  intmax_t u = from_header(field, width, nullptr, 0, UINTMAX_MAX, false, false);
  if (u != -1) {
    snprintf(buf, size, "%ju", static_cast<uintmax_t>(u));
  } else {
    long id = user ? uid_from_header(field, width) : gid_from_header(field, width);
    snprintf(buf, size, "%ld", id);
  }
  return buf;
}

void print_block_prefix(off_t block_ordinal) {
  char buf[UINTMAX_STRSIZE_BOUND];
  fprintf(stdlis, "block %s: ", umaxtostr(static_cast<uintmax_t>(block_ordinal), buf));
}

// Ends the line begun by print_verbose_line. Each case must write its own newline, or the next
// member would run on in the same line.
void print_line_end(zunk_stat_info const *st, union block const *blk) {
  switch (blk->header.typeflag) {
    case LNKTYPE:
      fprintf(stdlis, " link to %s\n", quotearg(st->link_name));
      break;
    case SYMTYPE:
      fprintf(stdlis, " -> %s\n", quotearg(st->link_name));
      break;
    case YAXTYPE_LONGLINK:
      fputs("--Long Link--\n", stdlis);
      break;
    case YAXTYPE_LONGNAME:
      fputs("--Long Name--\n", stdlis);
      break;
    // The offset is read from the raw header block, as st has no field for it.
    case YAXTYPE_MULTIVOL: {
      char buf[UINTMAX_STRSIZE_BOUND];
      fprintf(stdlis, "--Continued at byte %s--\n",
              umaxtostr(uintmax_from_header(blk->yax_header.continuation_offset,
                                            sizeof blk->yax_header.continuation_offset),
                        buf));
      break;
    }
    case YAXTYPE_VOLHDR:
      fputs("--Volume Header--\n", stdlis);
      break;
    case AREGTYPE:
    case REGTYPE:
    case CHRTYPE:
    case BLKTYPE:
    case DIRTYPE:
    case FIFOTYPE:
    case CONTTYPE:
    case YAXTYPE_DUMPDIR:
    case YAXTYPE_SPARSE:
      putc('\n', stdlis);
      break;
    default: {
      // The type byte is made into a string of one character, since quote needs a terminated
      // string.
      char type[2] = {blk->header.typeflag, '\0'};
      fprintf(stdlis, " unknown file type %s\n", quote(type));
    }
  }
}

void print_verbose_line(zunk_stat_info *st, union block *blk, char const *name) {
  char modes[11];
  modes[0] = type_letter(st, blk->header.typeflag);
  pax_decode_mode(st->stat.st_mode, modes + 1);

  // The stamp lives in zunktime's static buffer, so zunktime must not be called again before the
  // line is printed.
  char const *time_stamp = zunktime(st->mtime, false);
  int time_stamp_len = static_cast<int>(strlen(time_stamp));
  if (datewidth < time_stamp_len) datewidth = time_stamp_len;

  char uform[UINTMAX_STRSIZE_BOUND];
  char gform[UINTMAX_STRSIZE_BOUND];
  // Slots 1 and 2: the member name below takes slot 0.
  uintmax_t uid = st->stat.st_uid, gid = st->stat.st_gid;
  char const *user = owner_text(uform, sizeof uform, st->uname, blk->header.uid,
                                sizeof blk->header.uid, true, 1, st->uid_from_record ? &uid : nullptr);
  char const *group = owner_text(gform, sizeof gform, st->gname, blk->header.gid,
                                 sizeof blk->header.gid, false, 2, st->gid_from_record ? &gid : nullptr);

  // Room for two full numbers: a device member shows "major,minor" here in place of a size.
  char size[2 * UINTMAX_STRSIZE_BOUND];
  switch (blk->header.typeflag) {
    case CHRTYPE:
    case BLKTYPE:
      snprintf(size, sizeof size, "%ju,%ju", static_cast<uintmax_t>(major(st->stat.st_rdev)),
               static_cast<uintmax_t>(minor(st->stat.st_rdev)));
      break;
    default:
      snprintf(size, sizeof size, "%ju", static_cast<uintmax_t>(st->stat.st_size));
  }

  int ulen = static_cast<int>(strlen(user));
  int glen = static_cast<int>(strlen(group));
  // The 2 stands for the slash between the owners and the space before the size. With root, root
  // and 1234 the sum is 4 + 4 + 4 + 2 = 14, so the initial 19 stays and the size is right-aligned
  // in 19 - 4 - 4 - 2 = 9 columns. Widening first keeps that field at least as long as the size
  // text.
  int pad = ulen + glen + static_cast<int>(strlen(size)) + 2;
  if (pad > ugswidth) ugswidth = pad;

  fprintf(stdlis, "%s %s/%s %*s %-*s", modes, user, group, ugswidth - ulen - glen - 2, size,
          datewidth, time_stamp);
  // The name has to be written out before print_line_end runs, because quoting the link target
  // there reuses slot 0.
  fprintf(stdlis, " %s", quotearg(name));
  print_line_end(st, blk);
}
}  // namespace

char const *zunktime(struct timespec t, bool full_time) {
  static char buffer[37];
  time_t s = t.tv_sec;
  long ns = t.tv_nsec;
  if (s < 0 && ns) {
    s++;
    ns = 1000000000 - ns;
  }
  struct tm tmbuf;
  struct tm *tm = utc_option ? gmtime_r(&s, &tmbuf) : localtime_r(&s, &tmbuf);
  if (tm) {
    if (full_time) {
      snprintf(buffer, sizeof buffer, "%04ld-%02d-%02d %02d:%02d:%02d",
               static_cast<long>(tm->tm_year) + 1900, tm->tm_mon + 1, tm->tm_mday, tm->tm_hour,
               tm->tm_min, tm->tm_sec);
      // Appends nothing when ns is 0, otherwise a point and the digits without trailing zeros:
      // 120000000 gives ".12".
      code_ns_fraction(static_cast<int>(ns), buffer + strlen(buffer));
    } else {
      snprintf(buffer, sizeof buffer, "%04ld-%02d-%02d %02d:%02d",
               static_cast<long>(tm->tm_year) + 1900, tm->tm_mon + 1, tm->tm_mday, tm->tm_hour,
               tm->tm_min);
    }
    return buffer;
  }
  // Reached when the C library cannot break the time down, for instance when the year does not fit
  // an int. The seconds are then shown as a plain number; with full_time, -2 s plus 250000000 ns,
  // adjusted above to -1 and 750000000, reads -1.75.
  char digits[UINTMAX_STRSIZE_BOUND];
  char const *text = imaxtostr(static_cast<intmax_t>(s), digits);
  if (full_time) {
    snprintf(buffer, sizeof buffer, "%s", text);
    code_ns_fraction(static_cast<int>(ns), buffer + strlen(buffer));
  } else {
    snprintf(buffer, sizeof buffer, "%6s", text);
  }
  return buffer;
}

void simple_print_header(zunk_stat_info *st, union block *blk, off_t block_ordinal) {
  // Either setting falls back to the other name, so a record that holds just one of them still
  // gets a line with a name.
  char const *name = show_transformed_names_option
                         ? (st->file_name ? st->file_name : st->orig_file_name)
                         : (st->orig_file_name ? st->orig_file_name : st->file_name);
  if (block_number_option) {
    if (block_ordinal < 0) block_ordinal = current_block_ordinal();
    // Steps back over the long name and long link blocks that preceded the header: ordinal 12 with
    // 3 such blocks is shown as block 9.
    block_ordinal -= static_cast<off_t>(recent_long_name_blocks + recent_long_link_blocks);
    print_block_prefix(block_ordinal);
  }
  if (verbose_option <= 1)
    fprintf(stdlis, "%s\n", quotearg(name));
  else
    print_verbose_line(st, blk, name);
  // The first error is kept: a stream's error flag outlives it, its errno does not.
  if (fflush(stdlis) != 0 && listing_errno == 0) listing_errno = errno;
}

// The flag is set here as well as in type_letter, because at low verbosity the label line never
// passes through type_letter.
void print_header(zunk_stat_info *st, union block *blk, off_t block_ordinal) {
  if (current_format == POSIX_FORMAT && !volume_label_printed && volume_label) {
    print_volume_label();
    volume_label_printed = true;
  }
  simple_print_header(st, blk, block_ordinal);
}

void print_volume_label() {
  zunk_stat_info vstat;
  union block vblk;
  memset(&vblk, 0, sizeof vblk);
  vblk.header.typeflag = YAXTYPE_VOLHDR;
  // Lends the label line the time stored in the global header, if one has been read.
  if (recent_global_header)
    memcpy(vblk.header.mtime, recent_global_header->header.mtime, sizeof vblk.header.mtime);
  // Must precede assign_string, which frees the old pointer: this stack record starts out with
  // indeterminate ones.
  zunk_stat_init(&vstat);
  assign_string(&vstat.file_name, ".");
  int format;
  decode_header(&vblk, &vstat, &format, false);
  // Records of a global header may have named the scratch record; the line shows the label.
  assign_string(&vstat.orig_file_name, nullptr);
  // With orig_file_name null, both name choices in simple_print_header arrive at this label.
  assign_string(&vstat.file_name, volume_label);
  simple_print_header(&vstat, &vblk, 0);
  zunk_stat_destroy(&vstat);
}

void print_for_mkdir(char *dirname, size_t length, mode_t mode) {
  if (verbose_option <= 1) return;
  char modes[11];
  modes[0] = 'd';
  pax_decode_mode(mode, modes + 1);
  if (block_number_option) print_block_prefix(current_block_ordinal());
  // The text fills the owner, size and time columns, 19 + 1 + 16 = 36 at the initial widths, so
  // the directory name starts in the same column as member names.
  fprintf(stdlis, "%s %*s %.*s\n", modes, ugswidth + 1 + datewidth, "Creating directory:",
          static_cast<int>(length), quotearg(dirname));
}
