// The remote tape server: works one local file or tape device for a remote archiver.
#include <argp.h>
#include <errno.h>
#include <error.h>
#include <fcntl.h>
#include <inttypes.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/mtio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/c_ctype.h"
#include "support/inttostr.h"
#include "support/progname.h"
#include "support/safe_io.h"
#include "support/version_etc.h"
#include "support/xalloc.h"

namespace {
int dbglev;
FILE *dbgout;

constexpr int DEBUG_FILE_OPTION = 256;

char const *const kovi_authors[] = {"The zunk developers", nullptr};

struct argp_option const options[] = {
    {"debug", 'd', "NUMBER", 0, "set debug level", 0},
    {"debug-file", DEBUG_FILE_OPTION, "FILE", 0, "set debug output file name", 0},
    {nullptr, 0, nullptr, 0, nullptr, 0}};

[[noreturn]] void cannot_open(char const *file) {
  error(1, errno, "cannot open %s", file);
  abort();
}

FILE *open_debug_file(char const *file) {
  FILE *f = fopen(file, "w");
  if (!f) cannot_open(file);
  return f;
}

error_t parse_opt(int key, char *arg, struct argp_state *state) {
  switch (key) {
    case 'd':
      // A C integer constant; the text is deliberately not checked.
      dbglev = static_cast<int>(strtol(arg, nullptr, 0));
      break;
    case DEBUG_FILE_OPTION:
      dbgout = open_debug_file(arg);
      break;
    case ARGP_KEY_FINI:
      if (dbglev) {
        if (!dbgout) dbgout = stderr;
      } else if (dbgout) {
        dbglev = 1;
      }
      break;
    default:
      (void)state;
      return ARGP_ERR_UNKNOWN;
  }
  return 0;
}

struct argp const kovi_argp = {
    options,  parse_opt,
    "[FILE]", "Manipulate a tape drive, accepting commands from a remote process",
    nullptr,  nullptr,
    nullptr};

void parse_command_line(int argc, char **argv) {
  int index;
  error_t err = argp_parse(&kovi_argp, argc, argv, ARGP_IN_ORDER, &index, nullptr);
  if (err) exit(1);
  switch (argc - index) {
    case 0:
      break;
    case 1:
      dbgout = open_debug_file(argv[index]);
      dbglev = 1;
      break;
    default:
      error(1, 0, "too many arguments");
  }
}

// ---------------------------------------------------------------------------
// Replies. Each is flushed at once: the client waits for it, and raw data that
// follows it must not overtake it.

void kovi_write(char const *text) {
  fputs(text, stdout);
  fflush(stdout);
  if (dbglev >= 10) {
    fprintf(dbgout, "S: %s", text);
    fflush(dbgout);
  }
}

void kovi_reply(uintmax_t value) {
  char number[UINTMAX_STRSIZE_BOUND];
  char text[UINTMAX_STRSIZE_BOUND + 2];
  snprintf(text, sizeof text, "A%s\n", umaxtostr(value, number));
  kovi_write(text);
}

void kovi_error_message(int code, char const *msg) {
  if (dbglev >= 10) fprintf(dbgout, "S: E%d\nS: %s\n", code, msg);
  if (dbglev >= 1) fprintf(dbgout, "error: %s\n", msg);
  if (dbgout) fflush(dbgout);
  printf("E%d\n%s\n", code, msg);
  fflush(stdout);
}

void kovi_error(int code) { kovi_error_message(code, strerror(code)); }

// ---------------------------------------------------------------------------
// Request lines.

int device_fd = -1;
char *input_buf_ptr;
size_t input_buf_size;
char *record_buffer_ptr;
size_t record_buffer_size;

// Removes the newline that ends a line, but not a newline that is the whole
// line: that one is left to be refused as a request.
void trimnl(char *line, size_t length) {
  if (length > 1 && line[length - 1] == '\n') line[length - 1] = '\0';
}

// The next request line, or null at the end of the input.
char *kovi_read() {
  errno = 0;
  ssize_t length = getline(&input_buf_ptr, &input_buf_size, stdin);
  if (length < 0) {
    if (errno == ENOMEM) xalloc_die();
    return nullptr;
  }
  if (dbglev >= 10) {
    fprintf(dbgout, "C: %s", input_buf_ptr);
    fflush(dbgout);
  }
  trimnl(input_buf_ptr, length);
  return input_buf_ptr;
}

// The second line of a two-line request; the client is gone when it is missing.
char *read_second_line() {
  char *line = kovi_read();
  if (!line) {
    if (dbglev >= 1) {
      fprintf(dbgout, "unexpected EOF");
      fflush(dbgout);
    }
    exit(1);
  }
  return line;
}

void prepare_record_buffer(size_t size) {
  if (size > record_buffer_size) {
    record_buffer_ptr = static_cast<char *>(xrealloc(record_buffer_ptr, size));
    record_buffer_size = size;
  }
}

// A count comes from the client before any data: the buffer grows only with the
// data that has arrived, so that a count alone cannot claim gigabytes.
bool read_request_data(size_t size) {
  size_t got = 0;
  while (got < size) {
    size_t want = std::min(size, std::max<size_t>(2 * got, 64 * 1024));
    prepare_record_buffer(want);
    size_t n = fread(record_buffer_ptr + got, 1, want - got, stdin);
    got += n;
    if (got < want) return false;
  }
  return true;
}

// A read of a regular file gives at most what is left of it, so the buffer needs
// no more; a tape's record may be as long as the count, which must then be met.
size_t read_size_bound(size_t size) {
  struct stat st;
  if (fstat(device_fd, &st) != 0) return 0;
  if (!S_ISREG(st.st_mode)) return size;
  off_t position = lseek(device_fd, 0, SEEK_CUR);
  if (position < 0 || position >= st.st_size) return 0;
  return std::min<uintmax_t>(size, st.st_size - position);
}

char const *skip_ws(char const *text) {
  while (c_isblank(static_cast<unsigned char>(*text))) text++;
  return text;
}

// ---------------------------------------------------------------------------
// Keywords.

struct keyword {
  char const *name;
  size_t length;
  int value;
};

#define KW(name, value) \
  { #name, sizeof #name - 1, value }

constexpr keyword open_flag_kw[] = {
    KW(APPEND, O_APPEND),     KW(CREAT, O_CREAT),         KW(DSYNC, O_DSYNC),
    KW(EXCL, O_EXCL),         KW(LARGEFILE, O_LARGEFILE), KW(NOCTTY, O_NOCTTY),
    KW(NONBLOCK, O_NONBLOCK), KW(RDONLY, O_RDONLY),       KW(RDWR, O_RDWR),
    KW(RSYNC, O_RSYNC),       KW(SYNC, O_SYNC),           KW(TRUNC, O_TRUNC),
    KW(WRONLY, O_WRONLY)};

constexpr keyword seek_whence_kw[] = {KW(SET, SEEK_SET), KW(CUR, SEEK_CUR), KW(END, SEEK_END)};

#undef KW

// Matches a keyword at the start of text, optionally behind prefix; on success
// stores its value and the position after it.
template <size_t N>
bool xlat_kw(char const *text, char const *prefix, keyword const (&table)[N], int *value,
             char const **end) {
  size_t prefix_length = strlen(prefix);
  if (strlen(text) > prefix_length && strncmp(text, prefix, prefix_length) == 0)
    text += prefix_length;
  for (keyword const &kw : table) {
    if (strncmp(text, kw.name, kw.length) == 0 &&
        !c_isalnum(static_cast<unsigned char>(text[kw.length]))) {
      *value = kw.value;
      *end = text + kw.length;
      return true;
    }
  }
  return false;
}

// A number in the flag line is taken as it stands: a client that sends only
// numbers (an older one) may carry bits such as its O_LARGEFILE that no
// keyword here names. Only a number that cannot be an int is refused.
bool decode_open_term(char const *term, int *value, char const **end) {
  if (c_isdigit(static_cast<unsigned char>(*term))) {
    char *after;
    errno = 0;
    unsigned long number = strtoul(term, &after, 10);
    *end = after;
    if (errno == ERANGE || number > static_cast<unsigned long>(INT_MAX)) return false;
    *value = static_cast<int>(number);
    return true;
  }
  return xlat_kw(term, "O_", open_flag_kw, value, end);
}

// Decodes "[NUMBER ]TERM[|TERM]...". The client sends its own numeric form of
// the flags first; the number means nothing here and is passed over when a
// flag name follows it.
bool decode_open_flag(char const *line, int *flags) {
  char const *cursor = skip_ws(line);

  if (c_isdigit(static_cast<unsigned char>(*cursor))) {
    char const *after = cursor;
    while (c_isdigit(static_cast<unsigned char>(*after))) after++;
    if (c_isblank(static_cast<unsigned char>(*after))) {
      char const *name = skip_ws(after);
      int value;
      char const *end;
      if (xlat_kw(name, "O_", open_flag_kw, &value, &end)) cursor = name;
    }
  }

  int result = 0;
  if (*skip_ws(cursor) != '\0') {
    for (;;) {
      int value;
      char const *end;
      if (!decode_open_term(skip_ws(cursor), &value, &end)) return false;
      result |= value;
      cursor = skip_ws(end);
      if (*cursor == '\0') break;
      if (*cursor != '|') return false;
      cursor++;
    }
  }
  *flags = result;
  return true;
}

// ---------------------------------------------------------------------------
// Numbers. The whole rest of the line must be the number.

enum class number_status { ok, trailing, range };

number_status decode_unsigned(char const *text, uintmax_t *value) {
  char *end;
  errno = 0;
  *value = strtoumax(text, &end, 10);
  if (*end) return number_status::trailing;
  if (errno == ERANGE || *value > SIZE_MAX) return number_status::range;
  return number_status::ok;
}

bool decode_size(char const *text, size_t *size) {
  uintmax_t value;
  switch (decode_unsigned(text, &value)) {
    case number_status::trailing:
      kovi_error_message(EINVAL, "Invalid byte count");
      return false;
    case number_status::range:
      kovi_error_message(EINVAL, "Byte count out of range");
      return false;
    case number_status::ok:
      break;
  }
  *size = value;
  return true;
}

// ---------------------------------------------------------------------------
// Requests.

void open_device(char const *rest) {
  char *name = xstrdup(rest);
  char const *mode_line = read_second_line();
  int flags;
  if (!decode_open_flag(mode_line, &flags)) {
    kovi_error_message(EINVAL, "invalid open mode");
  } else {
    if (device_fd >= 0) close(device_fd);
    device_fd = open(name, flags, 0666);
    if (device_fd >= 0) device_fd = fd_safer(device_fd);
    if (device_fd < 0)
      kovi_error(errno);
    else
      kovi_reply(0);
  }
  free(name);
}

void close_device() {
  if (close(device_fd) != 0) {
    kovi_error(errno);
    return;
  }
  device_fd = -1;
  kovi_reply(0);
}

void read_device(char const *rest) {
  size_t size;
  if (!decode_size(rest, &size)) return;
  size = read_size_bound(size);
  prepare_record_buffer(size);
  ssize_t status = safe_read(device_fd, record_buffer_ptr, size);
  if (status < 0) {
    kovi_error(errno);
    return;
  }
  kovi_reply(status);
  full_write(STDOUT_FILENO, record_buffer_ptr, status);
}

void write_device(char const *rest) {
  size_t size;
  if (!decode_size(rest, &size)) return;
  if (!read_request_data(size)) {
    if (feof(stdin))
      kovi_error_message(EIO, "Premature eof");
    else
      kovi_error(errno);
    return;
  }
  // A write that stopped early (a full volume) answers the count it wrote,
  // as write does: the client carries only the rest to its next volume.
  size_t written = full_write(device_fd, record_buffer_ptr, size);
  if (written == 0 && size != 0)
    kovi_error(errno);
  else
    kovi_reply(written);
}

bool decode_whence(char const *text, int *whence) {
  if (strlen(text) == 1) {
    switch (*text) {
      case '0':
        *whence = SEEK_SET;
        return true;
      case '1':
        *whence = SEEK_CUR;
        return true;
      case '2':
        *whence = SEEK_END;
        return true;
    }
    kovi_error_message(EINVAL, "Seek direction out of range");
    return false;
  }
  char const *end;
  if (!xlat_kw(text, "SEEK_", seek_whence_kw, whence, &end)) {
    kovi_error_message(EINVAL, "Invalid seek direction");
    return false;
  }
  return true;
}

void lseek_device(char const *rest) {
  uintmax_t value;
  switch (decode_unsigned(rest, &value)) {
    case number_status::trailing:
      kovi_error_message(EINVAL, "Invalid seek offset");
      return;
    case number_status::range:
      kovi_error_message(EINVAL, "Seek offset out of range");
      return;
    case number_status::ok:
      break;
  }
  // The text was read unsigned: "-N" wraps round to the negative offset.
  off_t offset = static_cast<off_t>(value);

  int whence;
  if (!decode_whence(read_second_line(), &whence)) return;
  off_t position = lseek(device_fd, offset, whence);
  if (position < 0)
    kovi_error(errno);
  else
    kovi_reply(position);
}

void iocop_device(char const *rest) {
  char *end;
  long code = strtol(rest, &end, 10);
  if (*end) {
    kovi_error_message(EINVAL, "Invalid operation code");
    return;
  }
  size_t count;
  if (!decode_size(read_second_line(), &count)) return;

  struct mtop operation;
  operation.mt_op = static_cast<short>(code);
  operation.mt_count = static_cast<int>(count);
  if (ioctl(device_fd, MTIOCTOP, &operation) < 0)
    kovi_error(errno);
  else
    kovi_reply(0);
}

void status_device(char const *rest) {
  if (*rest) {
    kovi_error_message(EINVAL, "Unexpected arguments");
    return;
  }
  struct mtget status;
  if (ioctl(device_fd, MTIOCGET, &status) < 0) {
    kovi_error(errno);
    return;
  }
  kovi_reply(sizeof status);
  full_write(STDOUT_FILENO, &status, sizeof status);
}

// Serves requests until the input ends or a close request was answered.
void serve() {
  while (char *line = kovi_read()) {
    char const *rest = line + 1;
    switch (*line) {
      case 'O':
        open_device(rest);
        break;
      case 'C':
        close_device();
        return;
      case 'R':
        read_device(rest);
        break;
      case 'W':
        write_device(rest);
        break;
      case 'L':
        lseek_device(rest);
        break;
      case 'I':
        iocop_device(rest);
        break;
      case 'S':
        status_device(rest);
        break;
      default:
        if (dbglev >= 1) fprintf(dbgout, "garbage input %s\n", line);
        kovi_error_message(EINVAL, "Garbage command");
        exit(1);
    }
  }
}
}  // namespace

// The server has no fatal-exit path of its own: it tells its client and stops.
void xalloc_die() {
  kovi_error_message(ENOMEM, strerror(ENOMEM));
  exit(1);
}

int main(int argc, char **argv) {
  set_program_name(argv[0]);
  xalloc_install_new_handler();
  argp_version_setup("kovi", kovi_authors);
  if (isatty(STDOUT_FILENO)) setlocale(LC_ALL, "");
  parse_command_line(argc, argv);

  serve();
  if (device_fd >= 0) close_device();
  free(input_buf_ptr);
  free(record_buffer_ptr);
  return 0;
}
