// Reading a whole directory into one buffer of NUL-terminated names.
#include "support/savedir.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/unit/scratch_dir.h"

namespace {
// The names of the buffer in order, and the buffer's total length with its final NUL.
std::vector<std::string> names_of(char const *buffer, size_t *total = nullptr) {
  std::vector<std::string> names;
  char const *p = buffer;
  for (; *p; p += strlen(p) + 1) names.emplace_back(p);
  if (total) *total = p - buffer + 1;
  return names;
}

TEST(Savedir, EmptyDirectoryGivesOneNul) {
  scratch_dir s;
  char *names = savedir(s.path().c_str());
  ASSERT_NE(names, nullptr);
  size_t total;
  EXPECT_TRUE(names_of(names, &total).empty());
  EXPECT_EQ(total, 1u);
  free(names);
}

TEST(Savedir, DotNamesOtherThanDotAndDotDotAreKept) {
  scratch_dir s;
  s.file(".hidden");
  char *names = savedir(s.path().c_str());
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(0, memcmp(names, ".hidden\0\0", 9));
  free(names);
}

TEST(Savedir, NamesFillingTheFirstBufferExactly) {
  // 8 names of 63 bytes with their NULs take exactly 512 bytes: the buffer
  // must grow before the final NUL is stored (the sanitizer build sees it).
  scratch_dir s;
  std::vector<std::string> want;
  for (char c = 'a'; c < 'a' + 8; c++) want.push_back(std::string(63, c));
  for (auto const &n : want) s.file(n);

  char *names = savedir(s.path().c_str());
  ASSERT_NE(names, nullptr);
  size_t total;
  auto got = names_of(names, &total);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(total, 513u);
  free(names);
}

TEST(Savedir, DescriptorVersionClosesTheDescriptor) {
  scratch_dir s;
  s.file("one");
  int fd = open(s.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  char *names = fdsavedir(fd);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names_of(names), std::vector<std::string>{"one"});
  free(names);
  errno = 0;
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(Savedir, DescriptorVersionClosesTheDescriptorItCannotRead) {
  scratch_dir s;
  s.file("plain");
  int fd = open((s / "plain").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  errno = 0;
  EXPECT_EQ(fdsavedir(fd), nullptr);
  EXPECT_EQ(errno, ENOTDIR);
  errno = 0;
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(Savedir, MissingDirectoryFailsWithErrno) {
  scratch_dir s;
  errno = 0;
  EXPECT_EQ(savedir((s / "missing").c_str()), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(savedirstream(nullptr), nullptr);
}
}  // namespace
