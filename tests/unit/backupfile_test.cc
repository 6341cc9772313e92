// Backup names: simple, numbered and existing-numbered, long names cut to fit, backup type words.
#include "support/backupfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/unit/scratch_dir.h"

namespace {
// Checks backup names against files made in a scratch directory, since the next number depends on
// which backups exist, and then the mapping of type words to methods. The helper copies the
// returned name and frees it, so that tests compare plain strings. The suffix and VERSION_CONTROL
// belong to the whole process, so tests that change them restore or clear them before they end.
std::string backup_name(std::string const &file, backup_method type) {
  char *n = find_backup_file_name(file.c_str(), type);
  std::string s = n;
  free(n);
  return s;
}

// None of the decoys counts as a numbered backup, so the "existing" method falls back to the
// simple name, while the numbered method starts at 1.
TEST(BackupFile, NoNumberedBackupsYet) {
  scratch_dir s;
  s.file("name");
  s.file("name.~x~");   // not a number
  s.file("name.~0~");   // numbers start at 1
  s.file("name.~1");    // no closing tilde
  s.file("other.~4~");  // another file's backup
  std::string f = s / "name";
  EXPECT_EQ(backup_name(f, simple_backups), f + "~");
  EXPECT_EQ(backup_name(f, numbered_existing_backups), f + "~");
  EXPECT_EQ(backup_name(f, numbered_backups), f + ".~1~");
}

// The highest number counts, whatever the order of creation, and gaps are not filled: 1 and 9 lead
// to 10. Numbers must compare by value, since 2, 10 and 9 compared as text would make 9 the
// highest and give 10 instead of 11.
TEST(BackupFile, NextNumberAfterTheHighest) {
  struct {
    std::vector<char const *> present;
    char const *next;
  } const cases[] = {
      {{"name.~1~"}, ".~2~"},
      {{"name.~1~", "name.~9~"}, ".~10~"},
      {{"name.~9~", "name.~1~"}, ".~10~"},
      {{"name.~2~", "name.~10~", "name.~9~"}, ".~11~"},
      {{"name.~99~"}, ".~100~"},
      {{"name.~129~", "name.~13~"}, ".~130~"},
  };
  for (auto const &c : cases) {
    scratch_dir s;
    s.file("name");
    for (auto p : c.present) s.file(p);
    std::string f = s / "name";
    SCOPED_TRACE(c.next);
    EXPECT_EQ(backup_name(f, numbered_existing_backups), f + c.next);
    EXPECT_EQ(backup_name(f, numbered_backups), f + c.next);
    EXPECT_EQ(backup_name(f, simple_backups), f + "~");
  }
}

TEST(BackupFile, SimpleSuffixIsTheSetting) {
  scratch_dir s;
  char const *saved = simple_backup_suffix;
  simple_backup_suffix = ".orig";
  EXPECT_EQ(backup_name(s / "f", simple_backups), s / "f.orig");
  simple_backup_suffix = saved;
}

TEST(BackupFile, LongNamesAreCutToFit) {
  scratch_dir s;
  long name_max = pathconf(s.path().c_str(), _PC_NAME_MAX);
  // pathconf gives -1 both for an error and for no limit, and the names below need a real limit
  // for their lengths.
  if (name_max <= 0 || name_max > 1000) GTEST_SKIP() << "no usable name limit";
  std::string base(name_max, 'n');
  std::string got = backup_name(s / base, simple_backups);
  // With a limit of 255, the name keeps 254 of its bytes and the tilde takes the last place.
  EXPECT_EQ(got, s / (base.substr(0, name_max - 1) + "~"));

  // One byte short of the limit: the suffix fits as it is.
  std::string shorter(name_max - 1, 'n');
  EXPECT_EQ(backup_name(s / shorter, simple_backups), s / (shorter + "~"));

  // A numbered suffix that does not fit is cut after the file's own name.
  std::string mid(name_max - 2, 'm');
  // With a limit of 255, the name has 253 bytes and ".~1~" would make 257. The result is the whole
  // name and a lone tilde, 254 bytes.
  EXPECT_EQ(backup_name(s / mid, numbered_backups), s / (mid + "~"));
}

TEST(BackupFile, TypeWords) {
  struct {
    char const *word;
    backup_method type;
  } const cases[] = {
      {"none", no_backups},
      {"off", no_backups},
      {"simple", simple_backups},
      {"never", simple_backups},
      {"existing", numbered_existing_backups},
      {"nil", numbered_existing_backups},
      {"numbered", numbered_backups},
      {"t", numbered_backups},
      {"nu", numbered_backups},
      {"si", simple_backups},
      {"ex", numbered_existing_backups},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(get_version("--backup", c.word), c.type);
    EXPECT_EQ(xget_version("--backup", c.word), c.type);
  }
  // A missing word and an empty one both mean the default, not an ambiguous abbreviation.
  EXPECT_EQ(get_version("--backup", nullptr), numbered_existing_backups);
  EXPECT_EQ(get_version("--backup", ""), numbered_existing_backups);
}

TEST(BackupFile, VersionControlVariable) {
  char const *saved = getenv("VERSION_CONTROL");
  // Copied at once, because the setenv and unsetenv calls below may invalidate the pointer from
  // getenv.
  std::string saved_value = saved ? saved : "";
  unsetenv("VERSION_CONTROL");
  EXPECT_EQ(xget_version("--backup", nullptr), numbered_existing_backups);
  // An empty variable counts like an unset one.
  setenv("VERSION_CONTROL", "", 1);
  EXPECT_EQ(xget_version("--backup", ""), numbered_existing_backups);
  setenv("VERSION_CONTROL", "nil", 1);
  EXPECT_EQ(xget_version("--backup", nullptr), numbered_existing_backups);
  setenv("VERSION_CONTROL", "never", 1);
  EXPECT_EQ(xget_version("--backup", nullptr), simple_backups);
  setenv("VERSION_CONTROL", "numb", 1);
  EXPECT_EQ(xget_version("--backup", nullptr), numbered_backups);
  // An argument wins over the variable.
  EXPECT_EQ(xget_version("--backup", "off"), no_backups);
  // Unset and empty are different states of the environment, so a variable that was not there is
  // removed again.
  if (saved)
    setenv("VERSION_CONTROL", saved_value.c_str(), 1);
  else
    unsetenv("VERSION_CONTROL");
}

// Each statement runs in a child process, whose exit does not end the test. The dots in the
// patterns stand for the quotation marks, whichever kind is printed.
TEST(BackupFileDeathTest, BadWordsEndTheProgram) {
  EXPECT_EXIT(get_version("--backup", "bogus"), testing::ExitedWithCode(EXIT_FAILURE),
              "invalid argument .bogus. for .--backup.");
  EXPECT_EXIT(get_version("--backup", "n"), testing::ExitedWithCode(EXIT_FAILURE),
              "ambiguous argument .n. for .--backup.");
  // Set in the parent, since the child inherits the environment; the message must then name the
  // variable as the source of the word, not the option.
  setenv("VERSION_CONTROL", "bogus", 1);
  EXPECT_EXIT(xget_version("--backup", nullptr), testing::ExitedWithCode(EXIT_FAILURE),
              "invalid argument .bogus. for .\\$VERSION_CONTROL.");
  unsetenv("VERSION_CONTROL");
}
}  // namespace
