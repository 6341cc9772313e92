// The remote tape client: archives named [user@]host:file, worked through a remote shell and kovi.
#include "lib/rtapelib.h"

#include <error.h>
#include <fcntl.h>
#include <netdb.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <sys/mtio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/dirname.h"
#include "support/inttostr.h"
#include "support/safe_io.h"
#include "support/xalloc.h"

char const *kovi_dev_name__;
bool force_local_option;
char const *kovi_command = ZUNK_DEFAULT_KOVI_COMMAND;

namespace {

constexpr int MAXUNIT = 4;
constexpr char DEFAULT_RSH[] = "/usr/bin/rsh";

// A reply line holds at most 63 characters before its newline.
constexpr size_t COMMAND_BUFFER_SIZE = 64;

// Pipe descriptor pairs per slot: replies come in on element 0 of from_remote,
// requests go out on element 1 of to_remote; the other ends belong to the
// remote shell.
int from_remote[MAXUNIT][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
int to_remote[MAXUNIT][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};

int &reply_fd(int slot) { return from_remote[slot][0]; }
int &request_fd(int slot) { return to_remote[slot][1]; }

void _kovi_shutdown(int slot, int error_number) {
  close(reply_fd(slot));
  close(request_fd(slot));
  reply_fd(slot) = -1;
  request_fd(slot) = -1;
  errno = error_number;
}

// Writes to the request pipe with SIGPIPE ignored, so that a server that went
// away makes a short write instead of ending the archiver.
size_t write_to_remote(int slot, void const *buffer, size_t length) {
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);
  size_t written = full_write(request_fd(slot), buffer, length);
  int saved_errno = errno;
  sigaction(SIGPIPE, &previous, nullptr);
  errno = saved_errno;
  return written;
}

bool do_command(int slot, std::string const &request) {
  if (write_to_remote(slot, request.data(), request.size()) != request.size()) {
    _kovi_shutdown(slot, EIO);
    return false;
  }
  return true;
}

bool read_reply_byte(int slot, char *c) { return safe_read(reply_fd(slot), c, 1) == 1; }

// The message line of a failure reply carries nothing the client needs.
void discard_reply_line(int slot) {
  char c;
  while (read_reply_byte(slot, &c) && c != '\n') continue;
}

// Reads one reply line into buffer; the text after the letter A, or null with
// errno set.
char *get_status_string(int slot, char (&buffer)[COMMAND_BUFFER_SIZE]) {
  size_t i;
  for (i = 0; i < COMMAND_BUFFER_SIZE; i++) {
    if (!read_reply_byte(slot, &buffer[i])) {
      _kovi_shutdown(slot, EIO);
      return nullptr;
    }
    if (buffer[i] == '\n') break;
  }
  if (i == COMMAND_BUFFER_SIZE) {
    _kovi_shutdown(slot, EIO);
    return nullptr;
  }
  buffer[i] = '\0';

  char *cursor = buffer;
  while (*cursor == ' ') cursor++;

  switch (*cursor) {
    case 'A':
      return cursor + 1;
    case 'E':
    case 'F': {
      int error_number = static_cast<int>(strtol(cursor + 1, nullptr, 10));
      discard_reply_line(slot);
      if (*cursor == 'F')
        _kovi_shutdown(slot, error_number);
      else
        errno = error_number;
      return nullptr;
    }
    default:
      _kovi_shutdown(slot, EIO);
      return nullptr;
  }
}

long get_status(int slot) {
  char buffer[COMMAND_BUFFER_SIZE];
  char const *status = get_status_string(slot, buffer);
  if (!status) return -1;
  long result = strtol(status, nullptr, 10);
  if (result < 0) {
    errno = EIO;
    return -1;
  }
  return result;
}

off_t get_status_off(int slot) {
  char buffer[COMMAND_BUFFER_SIZE];
  char const *status = get_status_string(slot, buffer);
  if (!status) return -1;

  while (*status == ' ' || *status == '\t') status++;
  bool negative = *status == '-';
  if (*status == '-' || *status == '+') status++;

  // Accumulated as a negative number, whose range is the wider one.
  off_t count = 0;
  constexpr off_t lowest = INT64_MIN;
  for (; '0' <= *status && *status <= '9'; status++) {
    int digit = *status - '0';
    if (count < (lowest + digit) / 10) {
      errno = EIO;
      return -1;
    }
    count = count * 10 - digit;
  }
  if (!negative) {
    if (count == lowest) {
      errno = EIO;
      return -1;
    }
    count = -count;
  }
  return count;
}

// The flags as a number of this platform, then by name for the server.
std::string encode_oflag(int oflag) {
  char number[UINTMAX_STRSIZE_BOUND];
  std::string line = imaxtostr(oflag, number);
  line += ' ';

  switch (oflag & O_ACCMODE) {
    case O_RDONLY:
      line += "O_RDONLY";
      break;
    case O_WRONLY:
      line += "O_WRONLY";
      break;
    case O_RDWR:
      line += "O_RDWR";
      break;
    default:
      abort();
  }

  static constexpr struct {
    int flag;
    char const *name;
  } names[] = {{O_APPEND, "|O_APPEND"},     {O_CREAT, "|O_CREAT"},         {O_DSYNC, "|O_DSYNC"},
               {O_EXCL, "|O_EXCL"},         {O_LARGEFILE, "|O_LARGEFILE"}, {O_NOCTTY, "|O_NOCTTY"},
               {O_NONBLOCK, "|O_NONBLOCK"}, {O_RSYNC, "|O_RSYNC"},         {O_SYNC, "|O_SYNC"},
               {O_TRUNC, "|O_TRUNC"}};
  // Some of these share bits or are 0 on some platforms: a name is sent only
  // when every bit of its flag is set.
  for (auto const &entry : names)
    if (entry.flag != 0 && (oflag & entry.flag) == entry.flag) line += entry.name;
  return line;
}

int lowest_free_slot() {
  for (int slot = 0; slot < MAXUNIT; slot++)
    if (reply_fd(slot) == -1 && request_fd(slot) == -1) return slot;
  return -1;
}

struct remote_name {
  char *copy;        // owns the texts below
  char const *user;  // null when none
  char const *host;
  char const *file;
};

// Splits [user@]host:file in one pass; false (errno ENOENT) when the name
// holds a newline, which the protocol cannot carry.
bool split_remote_name(char const *file_name, remote_name *parts) {
  char *copy = xstrdup(file_name);
  char *host = copy;
  char *user = nullptr;
  char *file = nullptr;

  for (char *cursor = copy; *cursor; cursor++) {
    switch (*cursor) {
      case '\n':
        free(copy);
        errno = ENOENT;
        return false;
      case '@':
        if (!user) {
          user = host;
          *cursor = '\0';
          host = cursor + 1;
        }
        break;
      case ':':
        if (!file) {
          *cursor = '\0';
          file = cursor + 1;
        }
        break;
    }
  }

  parts->copy = copy;
  parts->user = user && *user ? user : nullptr;
  parts->host = host;
  parts->file = file ? file : host + strlen(host);
  return true;
}

// A host or user that starts with '-' would reach the remote shell as an
// option of its own (-oProxyCommand=... and the like).
bool safe_for_remote_shell(remote_name const &parts) {
  return parts.host[0] != '-' && !(parts.user && parts.user[0] == '-');
}

void check_host_resolves(char const *host) {
  struct addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *result;
  if (getaddrinfo(host, nullptr, &hints, &result) != 0) {
    error(0, 0, "Cannot connect to %s: resolve failed", host);
    exit(128);
  }
  freeaddrinfo(result);
}

// The remote shell's side: the request pipe on its standard input, the reply
// pipe on its standard output. Never returns.
[[noreturn]] void run_remote_shell(int slot, char const *shell, remote_name const &parts) {
  // What the archiver buffered for its standard output is not the child's to
  // write: error() would flush it, and after dup2 into the request stream.
  __fpurge(stdout);
  if (dup2(to_remote[slot][0], STDIN_FILENO) < 0 || dup2(from_remote[slot][1], STDOUT_FILENO) < 0) {
    error(0, errno, "Cannot execute remote shell");
    _exit(128);
  }
  for (int fd :
       {to_remote[slot][0], to_remote[slot][1], from_remote[slot][0], from_remote[slot][1]})
    if (fd > STDOUT_FILENO) close(fd);

  // The group goes first: once the user id is given up, it could no longer be.
  if (setgid(getgid()) != 0 || setuid(getuid()) != 0) {
    error(0, errno, "Cannot execute remote shell");
    _exit(128);
  }

  char const *argv[6];
  int argc = 0;
  argv[argc++] = last_component(shell);
  argv[argc++] = parts.host;
  if (parts.user) {
    argv[argc++] = "-l";
    argv[argc++] = parts.user;
  }
  argv[argc++] = kovi_command;
  argv[argc] = nullptr;
  execvp(shell, const_cast<char *const *>(argv));
  error(0, errno, "Cannot execute remote shell");
  _exit(128);
}

void close_pipe(int (&ends)[2]) {
  for (int &fd : ends) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// Makes both pipes of the slot and starts the remote shell on their far ends.
bool start_remote_shell(int slot, char const *shell, remote_name const &parts) {
  // Close-on-exec keeps these pipes out of every other child (a later remote
  // shell holding this request pipe would keep its server from seeing the end
  // of its input); the shell's own copies on 0 and 1 are made by dup2.
  if (pipe2(to_remote[slot], O_CLOEXEC) != 0) {
    to_remote[slot][0] = to_remote[slot][1] = -1;
    return false;
  }
  if (pipe2(from_remote[slot], O_CLOEXEC) != 0) {
    int saved_errno = errno;
    from_remote[slot][0] = from_remote[slot][1] = -1;
    close_pipe(to_remote[slot]);
    errno = saved_errno;
    return false;
  }

  pid_t pid = fork();
  if (pid < 0) {
    int saved_errno = errno;
    close_pipe(to_remote[slot]);
    close_pipe(from_remote[slot]);
    errno = saved_errno;
    return false;
  }
  if (pid == 0) run_remote_shell(slot, shell, parts);

  close(to_remote[slot][0]);
  close(from_remote[slot][1]);
  to_remote[slot][0] = from_remote[slot][1] = -1;
  return true;
}

}  // namespace

bool kovi_is_remote_name(char const *name) {
  kovi_dev_name__ = strchr(name, ':');
  if (force_local_option) return false;
  return kovi_dev_name__ && kovi_dev_name__ > name &&
         memchr(name, '/', kovi_dev_name__ - name) == nullptr;
}

int kovi_open__(char const *file_name, int oflag, int bias, char const *remote_shell) {
  int slot = lowest_free_slot();
  if (slot < 0) {
    errno = EMFILE;
    return -1;
  }

  remote_name parts;
  if (!split_remote_name(file_name, &parts)) return -1;
  if (!safe_for_remote_shell(parts)) {
    free(parts.copy);
    errno = EINVAL;
    return -1;
  }
  check_host_resolves(parts.host);

  char const *shell = remote_shell ? remote_shell : DEFAULT_RSH;
  if (!start_remote_shell(slot, shell, parts)) {
    int saved_errno = errno;
    free(parts.copy);
    errno = saved_errno;
    return -1;
  }

  std::string request;
  request.reserve(strlen(parts.file) + 1000);
  request += 'O';
  request += parts.file;
  request += '\n';
  request += encode_oflag(oflag);
  request += '\n';
  free(parts.copy);

  if (!do_command(slot, request) || get_status(slot) < 0) {
    int saved_errno = errno;
    _kovi_shutdown(slot, saved_errno);
    return -1;
  }
  return slot + bias;
}

int kovi_close__(int slot) {
  if (!do_command(slot, "C\n")) return -1;
  long status = get_status(slot);
  _kovi_shutdown(slot, errno);
  return static_cast<int>(status);
}

ssize_t kovi_read__(int slot, void *buffer, size_t length) {
  char number[UINTMAX_STRSIZE_BOUND];
  if (!do_command(slot, std::string("R") + umaxtostr(length, number) + '\n')) return -1;

  long status = get_status(slot);
  if (status < 0) return -1;
  size_t count = static_cast<size_t>(status);
  // The data of a larger reply would be taken for the next reply lines.
  if (count > length) {
    _kovi_shutdown(slot, EIO);
    return -1;
  }

  char *cursor = static_cast<char *>(buffer);
  for (size_t got = 0; got < count;) {
    ssize_t n = safe_read(reply_fd(slot), cursor + got, count - got);
    if (n <= 0) {
      _kovi_shutdown(slot, EIO);
      return -1;
    }
    got += n;
  }
  return static_cast<ssize_t>(count);
}

size_t kovi_write__(int slot, void const *buffer, size_t length) {
  char number[UINTMAX_STRSIZE_BOUND];
  if (!do_command(slot, std::string("W") + umaxtostr(length, number) + '\n')) return 0;

  size_t written = write_to_remote(slot, buffer, length);
  if (written != length) {
    _kovi_shutdown(slot, EIO);
    return written;
  }

  long status = get_status(slot);
  if (status < 0) return 0;
  // A smaller count is a write that stopped early, as at the end of a volume:
  // the connection stays for the close. More than was sent is no answer.
  if (static_cast<size_t>(status) <= length) return static_cast<size_t>(status);
  _kovi_shutdown(slot, EIO);
  return 0;
}

off_t kovi_lseek__(int slot, off_t offset, int whence) {
  if (whence < 0 || whence > 2) abort();
  char number[UINTMAX_STRSIZE_BOUND];
  std::string request = std::string("L") + offtostr(offset, number) + '\n';
  request += static_cast<char>('0' + whence);
  request += '\n';
  if (!do_command(slot, request)) return -1;
  return get_status_off(slot);
}

int kovi_ioctl__(int slot, unsigned long request, void *argument) {
  char number[UINTMAX_STRSIZE_BOUND];
  switch (request) {
    case MTIOCTOP: {
      auto const *operation = static_cast<struct mtop const *>(argument);
      std::string text = std::string("I") + imaxtostr(operation->mt_op, number) + '\n';
      text += imaxtostr(operation->mt_count, number);
      text += '\n';
      if (!do_command(slot, text)) return -1;
      return static_cast<int>(get_status(slot));
    }

    case MTIOCGET: {
      if (!do_command(slot, "S\n")) return -1;
      long status = get_status(slot);
      if (status < 0) return -1;
      // The record is the server platform's: only one laid out like ours can
      // be taken in. Anything larger would run past the caller's record.
      if (static_cast<size_t>(status) > sizeof(struct mtget)) {
        _kovi_shutdown(slot, EOVERFLOW);
        return -1;
      }
      memset(argument, 0, sizeof(struct mtget));
      char *cursor = static_cast<char *>(argument);
      for (long got = 0; got < status;) {
        ssize_t n = safe_read(reply_fd(slot), cursor + got, status - got);
        if (n <= 0) {
          _kovi_shutdown(slot, EIO);
          return -1;
        }
        got += n;
      }
      return 0;
    }

    default:
      errno = EOPNOTSUPP;
      return -1;
  }
}
