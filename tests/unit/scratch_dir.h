// A temporary directory for file-system tests, removed with everything in it at the end.
#ifndef TESTS_UNIT_SCRATCH_DIR_H
#define TESTS_UNIT_SCRATCH_DIR_H

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// Removes everything below the directory open on fd, whatever the depth (names
// are taken relative to each level, so no path grows past the system's limit);
// fd is closed.
inline void remove_below(int fd) {
  DIR *d = fdopendir(fd);
  if (!d) {
    close(fd);
    return;
  }
  while (struct dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (unlinkat(fd, name.c_str(), 0) == 0) continue;
    int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (sub >= 0) {
      fchmod(sub, 0755);
      remove_below(sub);
    }
    unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    rewinddir(d);
  }
  closedir(d);
}

class scratch_dir {
 public:
  scratch_dir() {
    std::string tmpl = std::filesystem::temp_directory_path() / "zunk-unit-XXXXXX";
    if (!mkdtemp(tmpl.data())) abort();
    // Canonical, so that tests may compare it with names the system builds.
    path_ = std::filesystem::canonical(tmpl);
  }
  ~scratch_dir() {
    int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) remove_below(fd);
    rmdir(path_.c_str());
  }
  scratch_dir(scratch_dir const &) = delete;
  scratch_dir &operator=(scratch_dir const &) = delete;

  std::string const &path() const { return path_; }
  std::string operator/(std::string const &name) const { return path_ + "/" + name; }

  // Creates a file holding text.
  void file(std::string const &name, std::string const &text = "") const {
    int fd = open((*this / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) abort();
    close(fd);
  }
  void dir(std::string const &name) const {
    if (mkdir((*this / name).c_str(), 0755) != 0) abort();
  }
  void link(std::string const &target, std::string const &name) const {
    if (symlink(target.c_str(), (*this / name).c_str()) != 0) abort();
  }
  bool exists(std::string const &name) const {
    struct stat st;
    return lstat((*this / name).c_str(), &st) == 0;
  }

 private:
  std::string path_;
};

// Changes the working directory for a scope and goes back at its end.
class working_dir {
 public:
  explicit working_dir(std::string const &dir) : saved_(std::filesystem::current_path()) {
    if (chdir(dir.c_str()) != 0) abort();
  }
  ~working_dir() {
    if (chdir(saved_.c_str()) != 0) abort();
  }
  working_dir(working_dir const &) = delete;
  working_dir &operator=(working_dir const &) = delete;

 private:
  std::string saved_;
};

#endif
