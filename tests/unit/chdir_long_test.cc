// Saving the working directory and changing into directories longer than the path limit.
#include "support/chdir_long.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "support/save_cwd.h"
#include "tests/unit/scratch_dir.h"

namespace {
// Builds a chain of directories under base whose absolute name is longer than
// the system's own limit; answers that name.
std::string deep_tree(std::string const &base, size_t min_length) {
  // Each level adds 201 characters, a slash and a name below the usual 255-character component
  // limit. With a 20-character base and a minimum of 4196, the loop ends after 21 levels at 4241.
  // Going down one relative step at a time is needed because the full name would soon be refused
  // by mkdir and chdir.
  std::string component(200, 'd');
  std::string path = base;
  working_dir w(base);
  while (path.size() <= min_length) {
    if (mkdir(component.c_str(), 0755) != 0 || chdir(component.c_str()) != 0) abort();
    path += "/" + component;
  }
  return path;
}

std::string cwd() {
  // With a null buffer and size 0 the C library allocates as much as the name needs, so names
  // beyond PATH_MAX come back whole.
  char *c = getcwd(nullptr, 0);
  std::string s = c ? c : "<getcwd failed>";
  free(c);
  return s;
}

TEST(ChdirLong, ReachesANameLongerThanPathMax) {
  scratch_dir s;
  std::string deep = deep_tree(s.path(), PATH_MAX + 100);
  ASSERT_GT(deep.size(), static_cast<size_t>(PATH_MAX));
  errno = 0;
  // Plain chdir has to fail here, or the success of chdir_long below would prove nothing about
  // long names.
  ASSERT_EQ(chdir(deep.c_str()), -1);
  ASSERT_EQ(errno, ENAMETOOLONG);

  working_dir back(s.path());
  ASSERT_EQ(chdir_long(deep.c_str()), 0);
  EXPECT_EQ(cwd(), deep);

  // Relative, with doubled slashes between the pieces.
  ASSERT_EQ(chdir(s.path().c_str()), 0);
  std::string rel = deep.substr(s.path().size() + 1);
  // The search resumes at i + 2 to step over both slashes. In "d/d" the slash at 1 becomes two, at
  // 1 and 2; resuming at 2 would find the second one again and never end.
  for (size_t i = rel.find('/'); i != std::string::npos; i = rel.find('/', i + 2))
    rel.insert(i, "/");
  ASSERT_GT(rel.size(), static_cast<size_t>(PATH_MAX));
  ASSERT_EQ(chdir_long(rel.c_str()), 0);
  EXPECT_EQ(cwd(), deep);
}

TEST(ChdirLong, ShortNamesBehaveLikeChdir) {
  scratch_dir s;
  s.file("f");
  working_dir back(s.path());
  errno = 0;
  EXPECT_EQ(chdir_long((s / "missing").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(chdir_long((s / "f").c_str()), -1);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(chdir_long(s.path().c_str()), 0);
  EXPECT_EQ(cwd(), s.path());
}

TEST(ChdirLong, ShortNameWithAComponentTooLong) {
  // 300 characters fit in PATH_MAX but not in one component, so the error comes from the component
  // alone.
  std::string name(300, 'y');
  errno = 0;
  EXPECT_EQ(chdir_long(name.c_str()), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(ChdirLong, ComponentTooLongForOnePiece) {
  // No slash follows the first one, so there is nowhere to cut the name.
  std::string name = "/" + std::string(5000, 'x');
  errno = 0;
  EXPECT_EQ(chdir_long(name.c_str()), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(SaveCwd, RestoresTheDirectoryByDescriptor) {
  scratch_dir s;
  s.dir("a");
  s.dir("b");
  working_dir back(s / "a");
  saved_cwd saved;
  ASSERT_EQ(save_cwd(&saved), 0);
  EXPECT_GE(saved.desc, 3);
  EXPECT_EQ(saved.name, nullptr);
  // Renamed meanwhile: the descriptor still finds it.
  ASSERT_EQ(rename((s / "a").c_str(), (s / "c").c_str()), 0);
  ASSERT_EQ(chdir((s / "b").c_str()), 0);
  ASSERT_EQ(restore_cwd(&saved), 0);
  EXPECT_EQ(cwd(), s / "c");
  free_cwd(&saved);
  ASSERT_EQ(chdir(s.path().c_str()), 0);
}

TEST(SaveCwd, KeepsTheDescriptorOffStandardInput) {
  int saved_stdin = dup(0);
  ASSERT_GE(saved_stdin, 0);
  // The lowest free number goes to the next descriptor opened, so closing 0 makes save_cwd likely
  // to get it. Results are kept in locals until standard input is back.
  close(0);
  saved_cwd saved;
  int r = save_cwd(&saved);
  int desc = saved.desc;
  bool zero_free = fcntl(0, F_GETFD) == -1;
  free_cwd(&saved);
  dup2(saved_stdin, 0);
  close(saved_stdin);
  EXPECT_EQ(r, 0);
  EXPECT_GE(desc, 3);
  EXPECT_TRUE(zero_free);
}

TEST(SaveCwd, RestoresALongNameWithoutDescriptor) {
  scratch_dir s;
  std::string deep = deep_tree(s.path(), PATH_MAX + 100);
  working_dir back(s.path());
  saved_cwd saved;
  // Without a descriptor, restore_cwd has only the name to go by.
  saved.desc = -1;
  saved.name = strdup(deep.c_str());
  ASSERT_EQ(restore_cwd(&saved), 0);
  EXPECT_EQ(cwd(), deep);
  free_cwd(&saved);
}
}  // namespace
