// The snapshot file of --listed-incremental: the directories of the last run, read and written.
#include "src/snapshot.h"

#include <errno.h>
#include <error.h>
#include <fcntl.h>
#include <inttypes.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "lib/paxerror.h"
#include "lib/paxexit.h"
#include "src/incremen.h"
#include "src/misc.h"
#include "src/names.h"
#include "src/settings.h"
#include "src/system.h"
#include "src/volume.h"
#include "support/c_ctype.h"
#include "support/inttostr.h"
#include "support/quotearg.h"
#include "support/safe_io.h"
#include "support/xalloc.h"

// Loads the directory records of an earlier run from the snapshot file, handing each to
// note_directory, and later writes the directory table back in format 2. read_directory_file opens
// the stream, picks a reader by the first line and leaves the stream open; write_directory_file
// reuses it, so it must run afterwards, and closes it. The readers also set newer_mtime_option,
// the reference time. In the line-based formats 0 and 1 a bad number is reported and reading goes
// on, while in format 2 a malformed field ends the run.
FILE *listed_incremental_stream;

namespace {

// Both written into the header and looked for when reading: a first line without this prefix is
// taken as format 0.
constexpr char PACKAGE_NAME[] = "YAX zunk";
constexpr char PACKAGE_VERSION[] = "1.23";
constexpr int SNAPSHOT_FORMAT_VERSION = 2;
constexpr uintmax_t BILLION = 1000000000;
constexpr mode_t MODE_RW = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

// Digits of the longest field, a leading '-' counted, plus the NUL.
constexpr size_t FIELD_BUFSIZE = 21;

[[noreturn]] void snapshot_fatal(int errnum, char const *message) {
  error(0, errnum, "%s", message);
  fatal_exit();
}

[[noreturn]] void snapshot_file_fatal(char const *message) {
  error(0, 0, "%s: %s", quotearg_colon(listed_incremental_option), message);
  fatal_exit();
}

// A broken header line makes every later field meaningless: the run ends with status 1.
[[noreturn]] void bad_snapshot_header() {
  error(0, 0, "%s", "Bad incremental file format");
  exit(1);
}

void report_line(long lineno, int errnum, char const *message) {
  error(0, errnum, "%s:%ld: %s", quotearg_colon(listed_incremental_option), lineno, message);
  set_exit_status(2);
}

// One unsigned number of a text line followed by a blank; -1 with a report when it is not.
template <typename T>
T read_line_number(char **strp, long lineno, char const *message) {
  char *ebuf;
  errno = 0;
  uintmax_t u = strtoumax(*strp, &ebuf, 10);
  bool ok = ebuf != *strp && (*ebuf == ' ' || *ebuf == '\t');
  // The cast there and back catches a number too wide for a narrower T: with 32 bits, 4294967296
  // comes back as 0.
  if (ok && (errno == ERANGE || static_cast<uintmax_t>(static_cast<T>(u)) != u)) ok = false;
  *strp = ebuf;
  if (!ok) {
    report_line(lineno, 0, message);
    return static_cast<T>(-1);
  }
  return static_cast<T>(u);
}

// The time line of formats 0 and 1.
void read_time_line(int version, char const *buf, long lineno) {
  // This earliest time stands until the whole line has parsed, so a bad line never leaves half a
  // time stamp behind.
  newer_mtime_option.tv_sec = INT64_MIN;
  newer_mtime_option.tv_nsec = -1;

  char *ebuf;
  errno = 0;
  uintmax_t u = strtoumax(buf, &ebuf, 10);
  // strtoumax accepts numbers up to UINTMAX_MAX, but the seconds are signed: 9223372036854775808
  // is refused here.
  if (!errno && static_cast<uintmax_t>(INT64_MAX) < u) errno = ERANGE;
  if (errno || buf == ebuf || *buf == '-') {
    report_line(lineno, errno, "Invalid time stamp");
    return;
  }
  time_t sec = static_cast<time_t>(u);
  long nsec = 0;
  // In "1700000000 5" ebuf stops at the blank and the nanoseconds start one byte later. A line
  // that ends in a newline straight after the seconds is invalid, since no digits follow; one cut
  // off there by the end of the file gets 0 nanoseconds.
  if (version == 1 && *ebuf) {
    char const *buf_ns = ebuf + 1;
    errno = 0;
    u = strtoumax(buf_ns, &ebuf, 10);
    if (!errno && BILLION <= u) errno = ERANGE;
    if (errno || buf_ns == ebuf || *buf_ns == '-') {
      report_line(lineno, errno, "Invalid time stamp");
      return;
    }
    nsec = static_cast<long>(u);
  }
  newer_mtime_option.tv_sec = sec;
  newer_mtime_option.tv_nsec = nsec;
}

[[noreturn]] void field_eof(FILE *fp) {
  if (ferror(fp)) snapshot_fatal(errno, "Read error in snapshot file");
  snapshot_fatal(0, "Unexpected EOF in snapshot file");
}

bool write_entry_processor(void *entry, void *data) {
  return write_directory_file_entry(static_cast<directory const *>(entry),
                                    static_cast<FILE *>(data));
}

// The length plus one takes in the string's NUL, which is the field terminator that the format 2
// readers look for.
void write_field(char const *s, FILE *fp) { fwrite(s, strlen(s) + 1, 1, fp); }

}  // namespace

// ---------------------------------------------------------------------------
// Reading.

void read_directory_file() {
  // Compare only reads the snapshot: it must leave the file as it found it, and make none.
  bool read_only = subcommand_option == DIFF_SUBCOMMAND;
  int flags = read_only ? O_RDONLY | O_CLOEXEC : O_RDWR | O_CREAT | O_CLOEXEC;
  // At level 0 the old records are dropped at once, so the getline below finds an empty file and
  // no directory is loaded.
  if (incremental_level == 0 && !read_only) flags |= O_TRUNC;
  // Opened for both reading and writing now: the file is rewritten at the end of the run
  // without opening it again, whatever directory the run is in by then.
  int fd = open(listed_incremental_option, flags, MODE_RW);
  if (fd < 0) {
    // Should open_error return, the stream is still null and write_directory_file does nothing.
    open_error(listed_incremental_option);
    return;
  }
  fd = fd_safer(fd);
  listed_incremental_stream = fdopen(fd, read_only ? "r" : "r+");
  if (!listed_incremental_stream) {
    open_error(listed_incremental_option);
    close(fd);
    return;
  }

  // The first name's directory change (a leading -C) must be in force: names in the file
  // were canonicalised there.
  name_from_list();
  blank_name_list();

  char *buf = nullptr;
  size_t bufsize = 0;
  if (getline(&buf, &bufsize, listed_incremental_stream) > 0) {
    uintmax_t version = 0;
    // For "YAX zunk-1.23-2" the code steps over the name and its dash, passes "1.23" up to the
    // next dash and reads 2. Without the prefix the version stays 0.
    if (strncmp(buf, PACKAGE_NAME, sizeof PACKAGE_NAME - 1) == 0) {
      char *ebuf = buf + sizeof PACKAGE_NAME - 1;
      if (*ebuf++ != '-') bad_snapshot_header();
      for (; *ebuf != '-'; ebuf++)
        if (!*ebuf) bad_snapshot_header();
      version = strtoumax(ebuf + 1, nullptr, 10);
    }

    switch (version) {
      case 0:
      case 1:
        // Format 0 has no header, so the line already read is its time line and has to be passed
        // on.
        read_incr_db_01(static_cast<int>(version), buf);
        break;
      case SNAPSHOT_FORMAT_VERSION:
        read_incr_db_2();
        break;
      default:
        error(0, 0, "Unsupported incremental format version: %" PRIuMAX, version);
        exit(1);
    }
  }

  if (ferror(listed_incremental_stream)) read_error(listed_incremental_option);
  free(buf);
}

void read_incr_db_01(int version, char const *initbuf) {
  char *buf = nullptr;
  size_t bufsize = 0;
  long lineno = 1;

  if (version == 1) {
    if (getline(&buf, &bufsize, listed_incremental_stream) <= 0) {
      read_error(listed_incremental_option);
      free(buf);
      return;
    }
    ++lineno;
  } else {
    // A copy of its own, because the getline calls below may reallocate buf while initbuf still
    // belongs to the caller, which frees it.
    buf = xstrdup(initbuf);
    bufsize = strlen(buf) + 1;
  }

  read_time_line(version, buf, lineno);

  ssize_t n;
  while ((n = getline(&buf, &bufsize, listed_incremental_stream)) > 0) {
    lineno++;
    // A leading '+' marks an NFS directory, and adding the flag to buf steps over it. A format 1
    // line such as "+1700000000 5 2049 131 ./a" is then read field by field; each call starts at
    // the blank where the last one stopped, which strtoumax skips.
    bool nfs = buf[0] == '+';
    char *strp = buf + nfs;
    if (buf[n - 1] == '\n') buf[n - 1] = '\0';

    struct timespec mtime = {0, 0};
    if (version == 1) {
      mtime.tv_sec =
          read_line_number<int64_t>(&strp, lineno, "Invalid modification time (seconds)");
      mtime.tv_nsec =
          read_line_number<long>(&strp, lineno, "Invalid modification time (nanoseconds)");
      // A field that failed to parse is -1 here and passes this test, so it is not reported twice.
      if (mtime.tv_nsec >= static_cast<long>(BILLION)) {
        report_line(lineno, 0, "Invalid modification time (nanoseconds)");
        mtime.tv_nsec = -1;
      }
    }
    dev_t dev = read_line_number<dev_t>(&strp, lineno, "Invalid device number");
    ino_t ino = read_line_number<ino_t>(&strp, lineno, "Invalid inode number");

    // The name follows the one blank after the inode.
    if (*strp) strp++;
    unquote_string(strp);
    // A record with a bad number is still noted, with -1 in that field. The last argument is null
    // because these formats hold no directory listing.
    note_directory(strp, mtime, dev, ino, nfs, false, nullptr);
  }
  free(buf);
}

void read_incr_db_2() {
  read_timespec(listed_incremental_stream, &newer_mtime_option);

  std::string name;
  std::string content;
  for (;;) {
    uintmax_t u;
    // No record count is stored. Only an end of file before this first field is a normal end; one
    // inside a record is fatal.
    if (!read_num(listed_incremental_stream, 1, &u)) return;  // the end of the file
    bool nfs = u != 0;

    struct timespec mtime;
    read_timespec(listed_incremental_stream, &mtime);

    if (!read_num(listed_incremental_stream, UINTMAX_MAX, &u)) break;
    dev_t dev = static_cast<dev_t>(u);
    if (!read_num(listed_incremental_stream, UINTMAX_MAX, &u)) break;
    ino_t ino = static_cast<ino_t>(u);

    size_t s;
    name.clear();
    if (read_obstack(listed_incremental_stream, name, &s)) break;

    // The listing keeps the NUL of each entry and of the empty field that ends it: entries ab and
    // cd give ab, NUL, cd, NUL, NUL. One more NUL must then close the record.
    content.clear();
    while (read_obstack(listed_incremental_stream, content, &s) == 0 && s > 1) continue;
    if (getc(listed_incremental_stream) != 0) snapshot_file_fatal("Missing record terminator");

    note_directory(name.c_str(), mtime, dev, ino, nfs, false, content.c_str());
  }
  snapshot_file_fatal("Unexpected EOF in snapshot file");
}

int read_obstack(FILE *fp, std::string &stk, size_t *pcount) {
  int c;
  size_t i = 0;
  for (c = getc(fp); c != EOF && c != 0; c = getc(fp), i++) stk += static_cast<char>(c);
  // Added even when EOF cut the field short, so callers must check the returned byte.
  stk += '\0';
  *pcount = i;
  return c;
}

// The first byte comes from the caller because read_timespec must look at it for a minus sign
// before choosing a reader.
bool read_unsigned_num(int c, FILE *fp, uintmax_t max_val, uintmax_t *pval) {
  char buf[FIELD_BUFSIZE];
  size_t i;
  for (i = 0; c_isdigit(c); i++) {
    // The buffer takes 20 digits and the NUL, just enough for 18446744073709551615, the largest
    // 64-bit value.
    if (i == sizeof buf - 1) snapshot_fatal(0, "Field too long while reading snapshot file");
    buf[i] = static_cast<char>(c);
    c = getc(fp);
  }
  if (c == EOF) {
    if (i == 0 && !ferror(fp)) return false;
    field_eof(fp);
  }
  buf[i] = '\0';
  errno = 0;
  char *ep;
  *pval = strtoumax(buf, &ep, 10);
  // A nonzero c means that something other than the NUL followed the digits; i is 0 for an empty
  // field.
  if (c || i == 0 || errno || max_val < *pval)
    snapshot_fatal(0, "Unexpected field value in snapshot file");
  return true;
}

bool read_num(FILE *fp, uintmax_t max_val, uintmax_t *pval) {
  return read_unsigned_num(getc(fp), fp, max_val, pval);
}

bool read_negative_num(FILE *fp, intmax_t min_val, intmax_t *pval) {
  char buf[FIELD_BUFSIZE];
  buf[0] = '-';
  size_t i;
  int c;
  for (i = 1; c_isdigit(c = getc(fp)); i++) {
    if (i == sizeof buf - 1) snapshot_fatal(0, "Field too long while reading snapshot file");
    buf[i] = static_cast<char>(c);
  }
  if (c == EOF) field_eof(fp);
  buf[i] = '\0';
  errno = 0;
  char *ep;
  *pval = strtoimax(buf, &ep, 10);
  // The minus sign fills slot 0, so i still at 1 means that no digit followed it.
  if (c || i == 1 || errno || *pval < min_val)
    snapshot_fatal(0, "Unexpected field value in snapshot file");
  return true;
}

void read_timespec(FILE *fp, struct timespec *pval) {
  int c = getc(fp);
  bool ok;
  // Only the seconds may be negative, for times before 1970; the nanoseconds are always read as
  // unsigned.
  if (c == '-') {
    intmax_t i;
    ok = read_negative_num(fp, INT64_MIN, &i);
    if (ok) pval->tv_sec = static_cast<time_t>(i);
  } else {
    uintmax_t u;
    ok = read_unsigned_num(c, fp, INT64_MAX, &u);
    if (ok) pval->tv_sec = static_cast<time_t>(u);
  }
  if (ok) {
    uintmax_t u;
    if (read_num(fp, BILLION - 1, &u)) {
      pval->tv_nsec = static_cast<long>(u);
      return;
    }
  }
  snapshot_file_fatal("Unexpected EOF in snapshot file");
}

// ---------------------------------------------------------------------------
// Writing.

bool write_directory_file_entry(directory const *dir, FILE *fp) {
  // Directories without DIRF_FOUND are left out and so are missing from the next run's snapshot.
  // The order of the fields must match read_incr_db_2.
  if (dir->flags & DIRF_FOUND) {
    char buf[UINTMAX_STRSIZE_BOUND];
    write_field(dir->flags & DIRF_NFS ? "1" : "0", fp);
    write_field(imaxtostr(dir->mtime.tv_sec, buf), fp);
    // A time that could not be read from an old-format file keeps nanoseconds -1; written
    // as they are they would make a file that no later run can read.
    long nsec = dir->mtime.tv_nsec;
    if (nsec < 0 || static_cast<uintmax_t>(nsec) >= BILLION) nsec = 0;
    write_field(umaxtostr(nsec, buf), fp);
    write_field(umaxtostr(dir->device, buf), fp);
    write_field(umaxtostr(dir->inode, buf), fp);
    write_field(dir->name, fp);
    if (dir->dump) {
      dumpdir_iter *itr;
      for (char const *p = dumpdir_first(dir->dump, 0, &itr); p; p = dumpdir_next(itr))
        write_field(p, fp);
      // The iterator that dumpdir_first hands out is released here, once the loop has run to its
      // end.
      free(itr);
    }
    // The first NUL is the empty field that ends the listing, the second the record terminator.
    // Both are written without a listing too, as the reader expects them.
    fwrite("\0\0", 2, 1, fp);
  }
  return !ferror(fp);
}

void write_directory_file() {
  FILE *fp = listed_incremental_stream;
  if (!fp) return;

  // C requires a positioning call between reading and writing on one stream, and the header must
  // land at byte 0.
  if (fseeko(fp, 0, SEEK_SET) != 0) seek_error(listed_incremental_option);
  // Without the cut, a new snapshot shorter than the old one would be followed by stale records.
  if (sys_truncate(fileno(fp)) != 0) truncate_error(listed_incremental_option);

  fprintf(fp, "%s-%s-%d\n", PACKAGE_NAME, PACKAGE_VERSION, SNAPSHOT_FORMAT_VERSION);
  char buf[UINTMAX_STRSIZE_BOUND];
  // The start of this run becomes the reference time that the next run reads into
  // newer_mtime_option.
  write_field(imaxtostr(start_time.tv_sec, buf), fp);
  write_field(umaxtostr(start_time.tv_nsec, buf), fp);

  if (!ferror(fp)) directory_table_do_for_each(write_entry_processor, fp);

  if (ferror(fp)) write_error(listed_incremental_option);
  // Buffered data may reach the file only now, so a write failure can first show up here.
  if (fclose(fp) != 0) close_error(listed_incremental_option);
  // Cleared so that a second call returns at once and does not touch a closed stream.
  listed_incremental_stream = nullptr;
}
