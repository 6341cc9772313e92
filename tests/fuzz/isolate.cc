// One input per child process: shared coverage, scratch directories, the child's jail and limits.
#include "tests/fuzz/isolate.h"

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>

// The inline 8-bit counters of the coverage instrumentation; absent (null) in
// builds without it, such as the regression replay.
extern "C" {
extern uint8_t __start___sancov_cntrs[] __attribute__((weak));
extern uint8_t __stop___sancov_cntrs[] __attribute__((weak));
// The leak checker's entry, present only in builds with the address sanitizer.
int __lsan_do_recoverable_leak_check() __attribute__((weak));
}

namespace {

[[noreturn]] void fail(char const *what, std::string const &name) {
  fprintf(stderr, "fuzz isolation: %s %s: %s\n", what, name.c_str(), strerror(errno));
  abort();
}

// The child's counters come back through a shared mapping: copied there when the
// child ends and taken back by the parent. (Remapping the counters themselves
// as shared memory would also share whatever globals sit on their first and
// last pages.)
uint8_t *shared_counters;
size_t counter_count;

// Everything ends here in the child: exit() runs the program's own handlers
// first (registered later, run earlier) and then this one, before those of the
// fuzzing engine, which would take any exit for a failure.
void child_exit() {
  fflush(nullptr);
  // Memory that nothing reaches any more at the end of a run was lost on the way
  // (what globals still hold is not a leak): a failure like any other report.
  if (&__lsan_do_recoverable_leak_check && __lsan_do_recoverable_leak_check()) _exit(98);
  if (shared_counters) memcpy(shared_counters, __start___sancov_cntrs, counter_count);
  _exit(0);
}

// The scratch directory becomes the root. The leak checker needs /proc, so the
// child gets its own mount table with a read-only /proc in the jail: nothing
// written there can reach the system, and the mount goes with the child.
void enter_jail() {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    _exit(99);
  if ((mkdir("proc", 0555) != 0 && errno != EEXIST) ||
      mount("proc", "proc", "proc", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
    _exit(99);
  if (chroot(".") != 0) _exit(99);
}

void child_setup(isolation const &how) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Bounded output: a member that claims gigabytes must not fill the disk.
  struct rlimit fsize = {64 << 20, 64 << 20};
  setrlimit(RLIMIT_FSIZE, &fsize);
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);

  int in = open(how.stdin_file.empty() ? "/dev/null" : how.stdin_file.c_str(), O_RDONLY);
  std::string log = how.scratch + "/log";
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(99);
  close(in);
  close(out);

  if (chdir(how.scratch.c_str()) != 0) _exit(99);
  if (how.jail && geteuid() == 0) enter_jail();
  atexit(child_exit);
}

void show_log(std::string const &scratch) {
  std::string log = scratch + "/log";
  FILE *f = fopen(log.c_str(), "r");
  if (!f) return;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) fwrite(buffer, 1, n, stderr);
  fclose(f);
}

}  // namespace

void share_coverage_counters() {
  if (!__start___sancov_cntrs || !__stop___sancov_cntrs) return;
  counter_count = static_cast<size_t>(__stop___sancov_cntrs - __start___sancov_cntrs);
  void *shared =
      mmap(nullptr, counter_count, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) fail("cannot share", "coverage counters");
  shared_counters = static_cast<uint8_t *>(shared);
}

std::string make_scratch() {
  char const *tmp = getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/zunk-fuzz-XXXXXX";
  if (!mkdtemp(name.data())) fail("cannot make", name);
  return name;
}

namespace {
// Removes what is below the directory open as fd, never following a link.
void remove_below(int fd) {
  DIR *dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  while (struct dirent *entry = readdir(dir)) {
    char const *name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    if (unlinkat(fd, name, 0) == 0) continue;
    // A directory that the extraction left without write or search access.
    fchmodat(fd, name, 0700, AT_SYMLINK_NOFOLLOW);
    int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (sub >= 0) remove_below(sub);
    unlinkat(fd, name, AT_REMOVEDIR);
  }
  closedir(dir);
}
}  // namespace

void remove_tree(std::string const &path) {
  chmod(path.c_str(), 0700);
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd >= 0) remove_below(fd);
  if (rmdir(path.c_str()) != 0) fail("cannot remove", path);
}

void write_file(std::string const &path, void const *data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) fail("cannot create", path);
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) fail("cannot write", path);
  close(fd);
}

void run_isolated(isolation const &how, int (*main_function)(int, char **),
                  std::vector<std::string> const &args) {
  // The engine starts its memory-watching thread just before the first input: a
  // fork while that thread is still registering with the sanitizer runtime would
  // leave the child a held lock, and the child's leak check would wait on it for ever.
  static bool first = true;
  if (first) {
    usleep(300 * 1000);
    first = false;
  }
  fflush(nullptr);
  // A child that ends without passing its counters back reports no coverage.
  if (shared_counters) memset(shared_counters, 0, counter_count);
  pid_t pid = fork();
  if (pid < 0) fail("cannot fork for", how.scratch);
  if (pid == 0) {
    child_setup(how);
    std::vector<std::string> copies = args;
    std::vector<char *> argv;
    for (std::string &arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    exit(main_function(static_cast<int>(copies.size()), argv.data()));
  }
  int status;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) fail("cannot wait for", how.scratch);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (shared_counters) memcpy(__start___sancov_cntrs, shared_counters, counter_count);
    return;
  }
  show_log(how.scratch);
  if (WIFSIGNALED(status))
    fprintf(stderr, "fuzz isolation: the child died of signal %d\n", WTERMSIG(status));
  else
    fprintf(stderr, "fuzz isolation: the child failed with status %d\n", WEXITSTATUS(status));
  remove_tree(how.scratch);
  abort();
}
