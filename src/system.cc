// System functions around the archive and the child processes the archiver starts.
#include "src/system.h"

#include <error.h>
#include <fcntl.h>
#include <sys/mtio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/paxerror.h"
#include "lib/paxexit.h"
#include "lib/rtapelib.h"
#include "src/buffer.h"
#include "src/extract.h"
#include "src/frames.h"
#include "src/header.h"
#include "src/misc.h"
#include "src/settings.h"
#include "src/zunk.h"
#include "support/dirname.h"
#include "support/inttostr.h"
#include "support/progname.h"
#include "support/safe_io.h"
#include "support/version_etc.h"
#include "support/xalloc.h"

struct stat archive_stat;
dev_t ar_dev;
ino_t ar_ino;
bool dev_null_output;

bool sys_get_archive_stat() { return fstat(archive, &archive_stat) == 0; }

void sys_save_archive_dev_ino() {
  if (!archive_is_remote() && S_ISREG(archive_stat.st_mode)) {
    ar_dev = archive_stat.st_dev;
    ar_ino = archive_stat.st_ino;
  } else {
    ar_dev = 0;
  }
}

bool sys_file_is_archive(zunk_stat_info const *p) {
  return ar_dev && p->stat.st_dev == ar_dev && p->stat.st_ino == ar_ino;
}

void sys_detect_dev_null_output() {
  static char const dev_null[] = "/dev/null";
  struct stat dev_null_stat;
  dev_null_output =
      strcmp(archive_name_array[0], dev_null) == 0 ||
      (!archive_is_remote() && S_ISCHR(archive_stat.st_mode) && stat(dev_null, &dev_null_stat) == 0 &&
       archive_stat.st_dev == dev_null_stat.st_dev && archive_stat.st_ino == dev_null_stat.st_ino);
}

size_t sys_write_archive_buffer() { return archive_write(record_start->buffer, record_size); }

// ---------------------------------------------------------------------------
// Child processes.

pid_t global_pid = -1;
struct sigaction pipe_handler;

namespace {

constexpr int PREAD = 0;   // the pipe end a process reads from
constexpr int PWRITE = 1;  // the end it writes to

// Output still buffered in the parent's streams must not be written a
// second time when a child ends through exit.
pid_t fork_child() {
  fflush(nullptr);
  return xfork();
}

// The finishing work that the parent registered for a fatal end (extraction's
// delayed attributes) is not a child's own. A command child keeps the program's
// name: its messages are the archiver's.
void become_command_child() {
  fatal_exit_hook = nullptr;
  // The mask cleared to restore archived modes is no setting of the user's:
  // the commands run here get the user's own back.
  if (current_umask != newdir_umask) umask(newdir_umask);
}

// A compression child speaks under its own name, so that its messages tell
// which process failed.
void become_child(char const *name) {
  set_program_name(name);
  become_command_child();
}

// The archiver's end of a compression pipe is closed in every command it runs
// later: a command's background process holding it would keep the compressor
// from the end of its input, or the decompressor from its broken pipe, and
// the close would wait for that process.
void keep_from_commands(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

void set_sigpipe(void (*handler)(int), struct sigaction *saved) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = handler;
  sigaction(SIGPIPE, &action, saved);
}

// waitpid, repeated when a signal interrupts it.
pid_t wait_child(pid_t pid, int *status) {
  pid_t result;
  while ((result = waitpid(pid, status, 0)) == -1 && errno == EINTR) continue;
  return result;
}

// Ends this child as the grandchild ended: by the same signal, or with the
// same exit status.
[[noreturn]] void wait_for_grandchild(pid_t pid) {
  int wait_status = 0;
  int exit_code = 0;
  if (wait_child(pid, &wait_status) == -1) {
    waitpid_error(use_compress_program_option);
  } else if (WIFSIGNALED(wait_status)) {
    raise(WTERMSIG(wait_status));
  } else {
    exit_code = WEXITSTATUS(wait_status);
  }
  _exit(exit_code);
}

// A known program is told by its base name, however it was chosen.
bool program_is(char const *name) {
  return strcmp(last_component(use_compress_program_option), name) == 0;
}

// The zero fill of an archive padded to whole records follows the compressed
// stream. Decompressors that would take it for damage or warn about it are
// told to ignore what follows the stream: a .lzma file holds one stream only,
// and bzip2 still reads every stream, quiet only about the rest. xz, gzip,
// lzip, lzop and compress take the fill silently; zstd cannot be told, and
// gets its input without the fill instead.
char const *decompress_tail_option() {
  if (program_is("lzma")) return "--single-stream";
  if (program_is("bzip2")) return "-q";
  return nullptr;
}

// Starts the compressor, or the decompressor when argument is "-d".
[[noreturn]] void exec_compressor(char const *argument) {
  char const *program = use_compress_program_option;
  char const *tail = argument ? decompress_tail_option() : nullptr;
  // The program is looked up on the search path and given no shell: it is the
  // user's own choice, and nothing from the archive reaches its arguments.
  execlp(program, program, argument, tail, static_cast<char *>(nullptr));
  exec_fatal(program);
}

// Creates the archive in the compressing child, keeping a backup first when
// asked; a failure puts the backup back.
int child_create_archive(char const *name, bool backed_up) {
  int fd = creat(name, 0666);
  if (fd < 0) {
    int e = errno;
    if (backed_up) undo_last_backup();
    errno = e;
    open_fatal(name);
  }
  return fd;
}

// Writes the first size bytes of the record.
void write_record_or_die(size_t size) {
  size_t status = archive_write(record_start->buffer, size);
  if (status != size)
    write_fatal_details(archive_name_array[0], static_cast<ssize_t>(status), size);
}

// Only a device needs the last record whole. Anywhere else the zeros would
// follow the compressed data into the decompressor when the archive is read
// back, and some decompressors take them for a damaged stream. A remote
// archive is a tape when the server can work a tape request on it.
bool archive_needs_whole_records() {
  if (archive_is_remote()) {
    struct mtop operation;
    operation.mt_op = MTNOP;
    operation.mt_count = 1;
    return archive_ioctl(MTIOCTOP, &operation) >= 0;
  }
  struct stat st;
  return fstat(archive, &st) != 0 || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
}

// Moves the compressed data from standard input to the archive in whole
// records, so that a device sees only full-size writes; on a device the last
// record is padded with zeros.
void copy_compressed_to_archive() {
  for (;;) {
    size_t length = 0;
    char *cursor = record_start->buffer;
    while (length < record_size) {
      ssize_t status = safe_read(STDIN_FILENO, cursor, record_size - length);
      if (status < 0) read_fatal(use_compress_program_option);
      if (status == 0) break;
      length += status;
      cursor += status;
    }
    if (length == record_size) {
      write_record_or_die(record_size);
      continue;
    }
    if (length > 0) {
      if (!archive_needs_whole_records()) {
        write_record_or_die(length);
        return;
      }
      memset(cursor, 0, record_size - length);
      write_record_or_die(record_size);
    }
    return;
  }
}

bool write_to_decompressor(char const *cursor, size_t left) {
  while (left > 0) {
    size_t piece = left < BLOCKSIZE ? left : BLOCKSIZE;
    if (full_write(STDOUT_FILENO, cursor, piece) != piece) write_error(use_compress_program_option);
    cursor += piece;
    left -= piece;
  }
  return true;
}

// zstd takes zeros after its last frame for a damaged stream, and has no
// option to ignore them: its input is followed frame by frame instead.
bool decompressor_needs_frames() { return program_is("zstd"); }

// A regular file read by such a decompressor goes through the copying child
// only when it may end in fill: a stream whose last byte is not zero has none.
bool may_end_in_fill(int fd) {
  struct stat st;
  char last;
  return fstat(fd, &st) == 0 && st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 &&
         last == 0;
}

// Moves the archive's bytes, record by record, into the decompressor.
void copy_archive_to_decompressor() {
  frame_scan scan;
  bool by_frames = decompressor_needs_frames();
  // The child counts no blocks: every read is one of the first record, and the
  // first failure ends the child.
  record_start_block = 0;
  for (;;) {
    clear_read_error_count();
    ssize_t status;
    while ((status = archive_read(record_start->buffer, record_size)) < 0) archive_read_error();
    if (status == 0) return;
    if (by_frames)
      frame_scan_feed(&scan, record_start->buffer, status, write_to_decompressor);
    else
      write_to_decompressor(record_start->buffer, status);
  }
}

// Environment of the children: set with overwrite, the rest inherited. The
// values come from the archive and the command line and go into the
// environment only, never into a command text.
bool set_var(char const *name, char const *value) { return setenv(name, value, 1) == 0; }
bool set_var_signed(char const *name, intmax_t value) {
  char buf[UINTMAX_STRSIZE_BOUND];
  return set_var(name, imaxtostr(value, buf));
}

char const *current_format_name() {
  return archive_format_string(current_format != DEFAULT_FORMAT ? current_format : archive_format);
}

// The --to-command cannot run without its description: a failure to set it
// is memory exhaustion.
void must_set(char const *name, char const *value) {
  if (!set_var(name, value)) xalloc_die();
}
void must_set_signed(char const *name, intmax_t value) {
  if (!set_var_signed(name, value)) xalloc_die();
}
void must_set_or_unset(char const *name, char const *value) {
  if (value && *value)
    must_set(name, value);
  else
    unsetenv(name);
}
void must_set_time(char const *name, struct timespec t) {
  char buf[TIMESPEC_STRSIZE_BOUND];
  must_set(name, code_timespec(t, buf));
}

// The member record holds only the permission bits of the header's mode
// field; a command, which is given regular members ("f"), is told the whole
// mode, with the file type bits.
mode_t whole_mode(int type, zunk_stat_info const *st) {
  mode_t mode = st->stat.st_mode;
  return type == 'f' && !(mode & S_IFMT) ? mode | S_IFREG : mode;
}

void stat_to_env(char const *name, int type, zunk_stat_info const *st) {
  must_set("ZUNK_VERSION", package_version);
  must_set("ZUNK_ARCHIVE", *archive_name_cursor);
  must_set_signed("ZUNK_VOLUME", archive_name_cursor - archive_name_array + 1);
  must_set_signed("ZUNK_BLOCKING_FACTOR", blocking_factor);
  must_set("ZUNK_FORMAT", current_format_name());
  char type_text[2] = {static_cast<char>(type), '\0'};
  must_set("ZUNK_FILETYPE", type_text);
  char mode_text[sizeof "0" + (sizeof(unsigned long) * 8 + 2) / 3];
  snprintf(mode_text, sizeof mode_text, "0%lo", static_cast<unsigned long>(whole_mode(type, st)));
  must_set("ZUNK_MODE", mode_text);
  must_set("ZUNK_FILENAME", name);
  must_set("ZUNK_REALNAME", st->file_name);
  must_set_or_unset("ZUNK_UNAME", st->uname);
  must_set_or_unset("ZUNK_GNAME", st->gname);
  must_set_time("ZUNK_ATIME", st->atime);
  must_set_time("ZUNK_MTIME", st->mtime);
  must_set_time("ZUNK_CTIME", st->ctime);
  must_set_signed("ZUNK_SIZE", st->stat.st_size);
  must_set_signed("ZUNK_UID", st->stat.st_uid);
  must_set_signed("ZUNK_GID", st->stat.st_gid);

  if (type == 'b' || type == 'c') {
    must_set_signed("ZUNK_MINOR", minor(st->stat.st_rdev));
    must_set_signed("ZUNK_MAJOR", major(st->stat.st_rdev));
  } else {
    unsetenv("ZUNK_MINOR");
    unsetenv("ZUNK_MAJOR");
  }
  if (type == 'h' || type == 'l')
    must_set_or_unset("ZUNK_LINKNAME", st->link_name);
  else
    unsetenv("ZUNK_LINKNAME");
}

// The scripts run without the variables they could not be given.
void script_env(char const *archive_name) {
  set_var("ZUNK_VERSION", package_version);
  set_var("ZUNK_ARCHIVE", archive_name);
}
void script_env_tail() {
  set_var_signed("ZUNK_BLOCKING_FACTOR", blocking_factor);
  set_var("ZUNK_SUBCOMMAND", subcommand_string(subcommand_option));
  set_var("ZUNK_FORMAT", current_format_name());
}

[[noreturn]] void exec_shell_command(char const *command, char const *report_name) {
  execl("/bin/sh", "/bin/sh", "-c", command, static_cast<char *>(nullptr));
  exec_fatal(report_name);
}

}  // namespace

pid_t sys_child_open_for_compress() {
  char const *name = archive_name_array[0];
  int parent_pipe[2];
  xpipe(parent_pipe);
  pid_t child = fork_child();
  if (child != 0) {
    archive = parent_pipe[PWRITE];
    xclose(parent_pipe[PREAD]);
    keep_from_commands(archive);
    return child;
  }

  become_child("zunk (child)");
  set_sigpipe(SIG_DFL, nullptr);
  xdup2(parent_pipe[PREAD], STDIN_FILENO);
  xclose(parent_pipe[PWRITE]);

  bool is_stdout = strcmp(name, "-") == 0;
  if (!kovi_is_remote_name(name) && is_regular_file(name)) {
    // The compressor can write the file itself: no copying process is needed.
    bool backed_up = false;
    if (backup_option) {
      if (!maybe_backup_file(name, true)) fatal_exit();
      backed_up = true;
    }
    if (!is_stdout) xdup2(child_create_archive(name, backed_up), STDOUT_FILENO);
    exec_compressor(nullptr);
  }

  // A device or a remote archive takes whole records: a grandchild compresses
  // and this child copies its output in records.
  int child_pipe[2];
  xpipe(child_pipe);
  pid_t grandchild = fork_child();
  if (grandchild == 0) {
    become_child("zunk (grandchild)");
    xdup2(child_pipe[PWRITE], STDOUT_FILENO);
    xclose(child_pipe[PREAD]);
    exec_compressor(nullptr);
  }

  xdup2(child_pipe[PREAD], STDIN_FILENO);
  xclose(child_pipe[PWRITE]);
  if (is_stdout) {
    archive = STDOUT_FILENO;
  } else {
    // Truncated like the local creat: a shorter archive must not keep the old tail.
    archive = archive_open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (archive < 0) open_fatal(name);
  }
  copy_compressed_to_archive();
  wait_for_grandchild(grandchild);
}

pid_t sys_child_open_for_uncompress() {
  char const *name = archive_name_array[0];
  int parent_pipe[2];
  xpipe(parent_pipe);
  pid_t child = fork_child();
  if (child != 0) {
    archive = parent_pipe[PREAD];
    xclose(parent_pipe[PWRITE]);
    keep_from_commands(archive);
    return child;
  }

  become_child("zunk (child)");
  set_sigpipe(SIG_DFL, nullptr);
  xdup2(parent_pipe[PWRITE], STDOUT_FILENO);
  xclose(parent_pipe[PREAD]);

  bool is_stdin = strcmp(name, "-") == 0;
  if (!is_stdin && !kovi_is_remote_name(name) && is_regular_file(name)) {
    int fd = open(name, O_RDONLY, 0666);
    if (fd < 0) open_fatal(name);
    if (!decompressor_needs_frames() || !may_end_in_fill(fd)) {
      xdup2(fd, STDIN_FILENO);
      exec_compressor("-d");
    }
    close(fd);
  }

  int child_pipe[2];
  xpipe(child_pipe);
  pid_t grandchild = fork_child();
  if (grandchild == 0) {
    become_child("zunk (grandchild)");
    xdup2(child_pipe[PREAD], STDIN_FILENO);
    xclose(child_pipe[PWRITE]);
    exec_compressor("-d");
  }

  xdup2(child_pipe[PWRITE], STDOUT_FILENO);
  xclose(child_pipe[PREAD]);
  if (is_stdin) {
    archive = STDIN_FILENO;
  } else {
    archive = archive_open(name, O_RDONLY, 0666);
    if (archive < 0) open_fatal(name);
  }
  copy_archive_to_decompressor();
  xclose(STDOUT_FILENO);
  wait_for_grandchild(grandchild);
}

bool sys_wait_for_child(pid_t pid, bool eof) {
  if (pid == 0) return true;
  int wait_status;
  if (wait_child(pid, &wait_status) == -1) {
    waitpid_error(use_compress_program_option);
    return false;
  }
  if (WIFSIGNALED(wait_status)) {
    int sig = WTERMSIG(wait_status);
    // The archiver closed the pipe before the end of the data: the
    // decompressor's last writes had nowhere to go.
    if (sig == SIGPIPE && !eof) return true;
    error(0, 0, "Child died with signal %d", sig);
    fatal_exit();
  }
  if (WEXITSTATUS(wait_status) != 0) {
    error(0, 0, "Child returned status %d", WEXITSTATUS(wait_status));
    fatal_exit();
  }
  return true;
}

int sys_exec_command(char const *file_name, int typechar, zunk_stat_info const *st) {
  int p[2];
  xpipe(p);
  set_sigpipe(SIG_IGN, &pipe_handler);
  global_pid = fork_child();
  if (global_pid != 0) {
    xclose(p[PREAD]);
    // A checkpoint command started while this member is fed must not hold
    // the command's input open, or the command would never see its end.
    keep_from_commands(p[PWRITE]);
    return p[PWRITE];
  }

  become_command_child();
  xdup2(p[PREAD], STDIN_FILENO);
  xclose(p[PWRITE]);
  stat_to_env(file_name, typechar, st);
  exec_shell_command(to_command_option, file_name);
}

void sys_wait_command() {
  if (global_pid < 0) return;
  sigaction(SIGPIPE, &pipe_handler, nullptr);

  int status;
  if (wait_child(global_pid, &status) == -1) {
    global_pid = -1;
    waitpid_error(to_command_option);
    return;
  }
  unsigned long pid = static_cast<unsigned long>(global_pid);
  if (WIFEXITED(status)) {
    if (!ignore_command_error_option && WEXITSTATUS(status)) {
      error(0, 0, "%lu: Child returned status %d", pid, WEXITSTATUS(status));
      set_exit_status(2);
    }
  } else if (WIFSIGNALED(status)) {
    error(0, 0, "%lu: Child terminated on signal %d", pid, WTERMSIG(status));
  } else {
    error(0, 0, "%lu: Child terminated on unknown reason", pid);
    set_exit_status(2);
  }
  global_pid = -1;
}

int sys_exec_info_script(char const **archive_name, int volume_number) {
  int p[2];
  xpipe(p);
  struct sigaction saved_handler;
  set_sigpipe(SIG_IGN, &saved_handler);

  pid_t pid = fork_child();
  if (pid == 0) {
    become_command_child();
    script_env(*archive_name);
    set_var_signed("ZUNK_VOLUME", volume_number);
    script_env_tail();
    set_var_signed("ZUNK_FD", p[PWRITE]);
    xclose(p[PREAD]);
    exec_shell_command(info_script_option, info_script_option);
  }

  xclose(p[PWRITE]);
  FILE *fp = fdopen(p[PREAD], "r");
  if (!fp) xalloc_die();
  char *line = nullptr;
  size_t size = 0;
  ssize_t length = getline(&line, &size, fp);
  fclose(fp);
  if (length < 0) length = 0;
  if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';

  int status;
  if (wait_child(pid, &status) == -1) {
    sigaction(SIGPIPE, &saved_handler, nullptr);
    waitpid_error(info_script_option);
    free(line);
    return -1;
  }
  sigaction(SIGPIPE, &saved_handler, nullptr);

  if (WIFSIGNALED(status)) {
    free(line);
    return -1;
  }
  int exit_code = WEXITSTATUS(status);
  // The list entry itself takes the new name, which the next open uses; the
  // old text may belong to argv, so it is not released.
  if (exit_code == 0 && length > 0)
    *archive_name = line;
  else
    free(line);
  return exit_code;
}

void sys_exec_checkpoint_script(char const *script_name, char const *archive_name,
                                int checkpoint_number) {
  pid_t pid = fork_child();
  if (pid == 0) {
    become_command_child();
    script_env(archive_name);
    set_var_signed("ZUNK_CHECKPOINT", checkpoint_number);
    script_env_tail();
    exec_shell_command(script_name, script_name);
  }
  int status;
  if (wait_child(pid, &status) == -1) waitpid_error(script_name);
}

void sys_spawn_shell() {
  char const *shell = getenv("SHELL");
  if (!shell) shell = "/bin/sh";
  pid_t pid = fork_child();
  if (pid == 0) {
    become_command_child();
    execlp(shell, "-sh", "-i", static_cast<char *>(nullptr));
    exec_fatal(shell);
  }
  int status;
  if (wait_child(pid, &status) == -1) waitpid_error(shell);
}

bool sys_compare_uid(struct stat const *a, struct stat const *b) { return a->st_uid == b->st_uid; }
bool sys_compare_gid(struct stat const *a, struct stat const *b) { return a->st_gid == b->st_gid; }
bool sys_compare_links(struct stat const *a, struct stat const *b) {
  return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

int sys_truncate(int fd) {
  off_t pos = lseek(fd, 0, SEEK_CUR);
  return pos < 0 ? -1 : ftruncate(fd, pos);
}

bool is_regular_file(char const *name) {
  struct stat st;
  if (stat(name, &st) == 0) return S_ISREG(st.st_mode);
  return errno == ENOENT;
}

void xdup2(int from, int to) {
  if (from == to) return;
  if (close(to) != 0 && errno != EBADF) {
    error(0, errno, "%s", "Cannot close");
    fatal_exit();
  }
  // F_DUPFD takes the lowest free number not below to: to itself, now closed.
  int fd = fcntl(from, F_DUPFD, to);
  if (fd < 0) {
    error(0, errno, "%s", "Cannot dup");
    fatal_exit();
  }
  if (fd != to) abort();
  xclose(from);
}

void xclose(int fd) {
  if (close(fd) != 0) close_error("(pipe)");
}
