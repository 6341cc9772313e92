// The archiver's common routines: unquoting, time-stamp text, prefixes, name buffers,
// removal under each mode, backups and the table of -C directories.
#include "src/misc.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "lib/paxexit.h"
#include "src/settings.h"
#include "support/backupfile.h"
#include "tests/unit/scratch_dir.h"

namespace {
std::string own(char *p) {
  // The string is copied before the buffer is freed, so the result may be used freely. Null
  // becomes a visible text because building a std::string from a null pointer is undefined; a
  // comparison then fails with "<null>" instead.
  std::string s = p ? p : "<null>";
  free(p);
  return s;
}

// With a null buffer and size 0, glibc's getcwd allocates as much as the path needs, which is why
// the result goes through own.
std::string cwd() { return own(getcwd(nullptr, 0)); }

TEST(Misc, AssignString) {
  // The pointer has to hold null or heap text before the first call. The last call sets it back to
  // null, so the test has nothing left to free.
  char *s = nullptr;
  assign_string(&s, "one");
  EXPECT_STREQ(s, "one");
  assign_string(&s, "two");
  EXPECT_STREQ(s, "two");
  assign_string(&s, nullptr);
  EXPECT_EQ(s, nullptr);
}

TEST(Misc, UnquoteString) {
  struct {
    std::string in;
    std::string out;
    bool ok;
  } const cases[] = {
      {"plain", "plain", true},
      {"\\101", "A", true},
      {"a\\\\b", "a\\b", true},
      {"\\a\\b\\f\\n\\r\\t\\v\\?", "\a\b\f\n\r\t\v\177", true},
      {"\\1019", "A9", true},  // three digits at most
      {"\\18x", std::string("\001") + "8x", true},
      {"\\777", "\377", true},    // truncated to 8 bits
      {"x\\q", "x\\q", false},    // unknown escapes stay
      {"end\\", "end\\", false},  // a final lone backslash too
      {"\\q\\n", "\\q\n", false},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.in);
    // Unquoting edits the text in place, so each row works on a writable copy.
    std::string buf = c.in;
    EXPECT_EQ(unquote_string(buf.data()), c.ok);
    // The std::string keeps its old length after the text shrinks, so the comparison goes through
    // c_str() and stops at the new terminator. For \101 the four bytes become "A" and a NUL, with
    // old bytes left behind them.
    EXPECT_EQ(std::string(buf.c_str()), c.out);
  }
  // A NUL byte ends the text for every later reader.
  std::string nul = "ab\\0cd";
  EXPECT_TRUE(unquote_string(nul.data()));
  EXPECT_STREQ(nul.c_str(), "ab");
  // The escape \0 ends at the "c", which is no octal digit, so it yields one NUL byte. The text
  // after it is still moved up: the buffer holds a, b, NUL, c, d.
  EXPECT_EQ(nul.substr(0, 5), std::string("ab\0cd", 5));
}

TEST(Misc, ZapSlashes) {
  EXPECT_EQ(zap_slashes(nullptr), nullptr);
  struct {
    char const *in;
    char const *out;
  } const cases[] = {{"", ""},     {"/", "/"},        {"///", "/"},
                     {"a//", "a"}, {"/a/b/", "/a/b"}, {"a", "a"}};
  // Trailing slashes are cut in place, but a name made of slashes alone keeps one: "///" becomes
  // "/", since an empty name would no longer mean the root.
  for (auto const &c : cases) {
    std::string buf = c.in;
    EXPECT_STREQ(zap_slashes(buf.data()), c.out) << c.in;
  }
}

TEST(Misc, NormalizeFilename) {
  scratch_dir s;
  working_dir w(s.path());
  // None of these directories exists, so the name is settled from its text: "." drops out, "b/.."
  // cancels, the slashes at the end go, and the working directory is put in front.
  EXPECT_EQ(own(normalize_filename("a/./b/../c//")), s / "a/c");
  EXPECT_EQ(own(normalize_filename("/")), "/");
  // An empty name stays empty and does not turn into the working directory.
  EXPECT_EQ(own(normalize_filename("")), "");
}

// A link is archived as itself: its own name is the one to remove and to tell apart from its
// target. Only the directories leading to it are resolved; a last "." or ".." still is, and with
// -h the whole name is, since the target was archived under it.
TEST(Misc, NormalizeFilenameKeepsALinkAsTheLastComponent) {
  // The target "outside" is never created, so d/out also covers a dangling link. Link texts are
  // relative to the directory holding the link: "f" in d/fl means d/f.
  scratch_dir s;
  working_dir w(s.path());
  s.dir("d");
  s.dir("d/sub");
  s.file("d/f");
  s.link("f", "d/fl");
  s.link("d", "dl");
  s.link("../outside", "d/out");
  struct {
    char const *name;
    std::string plain;
    std::string dereferenced;
  } const cases[] = {
      {"d/fl", s / "d/fl", s / "d/f"},
      {"dl", s / "dl", s / "d"},
      {"dl/", s / "dl", s / "d"},
      {"dl//fl", s / "d/fl", s / "d/f"},
      {"d/out", s / "d/out", s / "outside"},
      {"d/sub/../fl", s / "d/fl", s / "d/f"},
      {"dl/.", s / "d", s / "d"},
      {"dl/sub/..", s / "d", s / "d"},
      {"dl/..", s.path(), s.path()},
      {"missing/x", s / "missing/x", s / "missing/x"},
      {"///", "/", "/"},
  };
  // Each name is tried with dereferencing off and then on. The option is a global, so it must be
  // off again before the next row and before the checks after the loop.
  for (auto const &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(own(normalize_filename(c.name)), c.plain);
    dereference_option = true;
    EXPECT_EQ(own(normalize_filename(c.name)), c.dereferenced);
    dereference_option = false;
  }
  EXPECT_EQ(own(normalize_filename((s / "dl").c_str())), s / "dl");
  EXPECT_EQ(own(normalize_filename("/")), "/");
}

TEST(Misc, ReplacePrefix) {
  struct {
    char const *in;
    char const *out;
  } const cases[] = {
      {"a/c", "longer/c"}, {"ab/c", "ab/c"}, {"a", "a"}, {"a/", "longer/"}, {"b/a/c", "b/a/c"}};
  // The prefix counts only when a slash follows it. "ab/c" and a bare "a" stay as they are, while
  // "a/" becomes "longer/". The name is passed by address and must be heap text, because a longer
  // prefix may need a larger block.
  for (auto const &c : cases) {
    char *name = strdup(c.in);
    replace_prefix(&name, "a", 1, "longer", 6);
    EXPECT_EQ(own(name), c.out) << c.in;
  }
  char *name = strdup("long/x/y");
  // The new prefix may also be shorter: the six bytes "long/x" give way to "s", and the rest "/y"
  // has to move down to follow it.
  replace_prefix(&name, "long/x", 6, "s", 1);
  EXPECT_EQ(own(name), "s/y");
}

// The nanoseconds count upwards from the seconds even before the epoch, so -2 s and 500000000 ns
// make -1.5. With -1 s the whole part becomes 0 and the sign must still be written, as "-0.5".
// Nanoseconds outside 0 to 999999999 are dropped. The INT64_MIN rows check that the sign is
// handled without negating a value whose positive counterpart does not fit.
TEST(Misc, CodeTimespec) {
  struct {
    time_t s;
    long ns;
    char const *text;
  } const cases[] = {
      {0, 0, "0"},
      {1, 500000000, "1.5"},
      {-2, 500000000, "-1.5"},
      {-1, 500000000, "-0.5"},
      {-1, 0, "-1"},
      {5, 1000000000, "5"},
      {5, -1, "5"},
      {7, 1, "7.000000001"},
      {7, 120000000, "7.12"},
      {1234567890, 999999999, "1234567890.999999999"},
      {INT64_MAX, 0, "9223372036854775807"},
      {INT64_MIN, 0, "-9223372036854775808"},
      {INT64_MIN, 1, "-9223372036854775807.999999999"},
  };
  for (auto const &c : cases) {
    char buf[TIMESPEC_STRSIZE_BOUND];
    timespec t;
    t.tv_sec = c.s;
    t.tv_nsec = c.ns;
    EXPECT_STREQ(code_timespec(t, buf), c.text);
  }
}

TEST(Misc, CodeNsFraction) {
  // The longest result is a dot, nine digits and the terminator, 11 bytes. Zeros at the end are
  // cut but leading ones count, so 1 ns needs eight zeros before its digit, and 0 gives an empty
  // text without a dot.
  char buf[16];
  code_ns_fraction(0, buf);
  EXPECT_STREQ(buf, "");
  code_ns_fraction(500000000, buf);
  EXPECT_STREQ(buf, ".5");
  code_ns_fraction(1, buf);
  EXPECT_STREQ(buf, ".000000001");
  code_ns_fraction(120000000, buf);
  EXPECT_STREQ(buf, ".12");
}

TEST(Misc, PageAlignedAlloc) {
  void *block;
  size_t page = getpagesize();
  // Two pointers come back: p is the aligned address to use, block the one to free. Alignment may
  // skip less than a page, and all three pages asked for must still be usable after it, which the
  // memset exercises.
  char *p = static_cast<char *>(page_aligned_alloc(&block, 3 * page));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % page, 0u);
  EXPECT_GE(p, static_cast<char *>(block));
  EXPECT_LT(p, static_cast<char *>(block) + page);
  memset(p, 0, 3 * page);
  free(block);
  char buf[64];
  // The expected address is worked out by hand. If buf lies 5 bytes past a multiple of 16, 11
  // bytes are added; if it is already aligned, the outer % 16 turns 16 into 0. At most buf + 31 is
  // reached, well inside the 64 bytes.
  EXPECT_EQ(ptr_align(buf + 16, 16), buf + 16 + (16 - reinterpret_cast<uintptr_t>(buf) % 16) % 16);
}

TEST(Misc, NameBuffers) {
  struct {
    char const *dir;
    char const *joined;
  } const cases[] = {{"dir", "dir/x"}, {"dir/", "dir/x"}, {"/", "/x"}, {"", "x"}};
  // Exactly one slash joins the two parts, whether or not the directory ends in one. An empty
  // directory adds none, since "/x" would name something in the root.
  for (auto const &c : cases) {
    namebuf_t nb = namebuf_create(c.dir);
    EXPECT_STREQ(namebuf_name(nb, "x"), c.joined);
    namebuf_free(nb);
  }
  namebuf_t nb = namebuf_create("d");
  // A long entry followed by a short one checks that the buffer can grow, that "d/" survives the
  // growth, and that nothing of the longer name shows after "y".
  std::string long_entry(1000, 'e');
  EXPECT_EQ(std::string(namebuf_name(nb, long_entry.c_str())), "d/" + long_entry);
  EXPECT_STREQ(namebuf_name(nb, "y"), "d/y");
  namebuf_free(nb);
}

TEST(Misc, MustBeDotOrSlash) {
  struct {
    char const *name;
    bool protected_name;
  } const cases[] = {
      {"/", true},   {"///", true},   {"/./", true},   {"/../", true},    {"/.//..//", true},
      {"/.", false}, {"/..", false},  {"/a", false},   {"/./a/", false},  {".", true},
      {"./", true},  {".//", true},   {"././.", true}, {"././/./", true}, {"", true},
      {"..", false}, {"./..", false}, {"a", false},    {".a", false},     {"./a", false},
  };
  for (auto const &c : cases) EXPECT_EQ(must_be_dot_or_slash(c.name), c.protected_name) << c.name;
  // A refusal is told from a failed system call by errno 0. Starting from EINVAL proves that the
  // function clears it itself.
  errno = EINVAL;
  EXPECT_EQ(safer_rmdir("./"), -1);
  EXPECT_EQ(errno, 0);
}

// A small tree: top/{f, sub/{g, deeper/h}, link -> sub}
void make_tree(scratch_dir const &s) {
  // Directories come before what they hold. The link text "sub" is relative to top, so it leads to
  // top/sub.
  s.dir("top");
  s.file("top/f", "data");
  s.dir("top/sub");
  s.file("top/sub/g");
  s.dir("top/sub/deeper");
  s.file("top/sub/deeper/h");
  s.link("sub", "top/link");
}

TEST(Misc, RemoveAnyFileUnderEachMode) {
  scratch_dir s;
  make_tree(s);
  std::string top = s / "top";

  errno = 0;
  // A result of 0 means not removed, with the reason in errno. POSIX lets rmdir report a non-empty
  // directory with either of two codes, so both are accepted.
  EXPECT_EQ(remove_any_file(top.c_str(), ORDINARY_REMOVE_OPTION), 0);
  EXPECT_TRUE(errno == EEXIST || errno == ENOTEMPTY) << errno;
  // The same full directory gives -1 under this mode, so a caller can tell this case from an
  // ordinary failure, which is 0.
  EXPECT_EQ(remove_any_file(top.c_str(), WANT_DIRECTORY_REMOVE_OPTION), -1);
  EXPECT_TRUE(s.exists("top/sub/deeper/h"));

  // A link to a directory goes, never what it points to.
  EXPECT_EQ(remove_any_file((s / "top/link").c_str(), RECURSIVE_REMOVE_OPTION), 1);
  EXPECT_TRUE(s.exists("top/sub/g"));

  EXPECT_EQ(remove_any_file((s / "top/f").c_str(), ORDINARY_REMOVE_OPTION), 1);
  s.dir("empty");
  EXPECT_EQ(remove_any_file((s / "empty").c_str(), ORDINARY_REMOVE_OPTION), 1);
  errno = 0;
  EXPECT_EQ(remove_any_file((s / "missing").c_str(), RECURSIVE_REMOVE_OPTION), 0);
  EXPECT_EQ(errno, ENOENT);

  EXPECT_EQ(remove_any_file(top.c_str(), RECURSIVE_REMOVE_OPTION), 1);
  EXPECT_FALSE(s.exists("top"));
}

TEST(Misc, RecursiveRemovalOfDotKeepsTheDirectory) {
  scratch_dir s;
  make_tree(s);
  working_dir w(s / "top");
  errno = EINVAL;
  // The contents go, but "." itself is refused, so the result is 0 although the tree below is
  // gone. The errno of 0, preset to EINVAL above, marks the refusal.
  EXPECT_EQ(remove_any_file(".", RECURSIVE_REMOVE_OPTION), 0);
  EXPECT_EQ(errno, 0);
  EXPECT_TRUE(s.exists("top"));
  EXPECT_FALSE(s.exists("top/sub"));
  EXPECT_FALSE(s.exists("top/f"));
  EXPECT_EQ(remove_any_file("./", ORDINARY_REMOVE_OPTION), 0);
  EXPECT_EQ(remove_any_file("/", WANT_DIRECTORY_REMOVE_OPTION), -1);
}

TEST(Misc, RecursiveRemovalStopsAtAnEntryThatStays) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  scratch_dir s;
  make_tree(s);
  // Without write permission on the directory, its entry h cannot be unlinked, so the removal
  // fails deep in the tree and the EACCES from there must reach the caller.
  ASSERT_EQ(chmod((s / "top/sub/deeper").c_str(), 0555), 0);
  errno = 0;
  EXPECT_EQ(remove_any_file((s / "top").c_str(), RECURSIVE_REMOVE_OPTION), 0);
  EXPECT_EQ(errno, EACCES);
  EXPECT_TRUE(s.exists("top/sub/deeper/h"));
  // Write permission is given back so that the scratch tree can be cleared away afterwards.
  chmod((s / "top/sub/deeper").c_str(), 0755);
}

std::string read_file(std::string const &name) {
  FILE *f = fopen(name.c_str(), "r");
  // A missing file reads as a text of its own, so it cannot be mistaken for an empty one.
  if (!f) return "<missing>";
  std::string s;
  int c;
  while ((c = getc(f)) != EOF) s += static_cast<char>(c);
  fclose(f);
  return s;
}

TEST(Misc, BackupAndUndo) {
  scratch_dir s;
  s.file("f", "old");
  // The backup type is a global shared with other tests, so it is saved here and put back at the
  // end.
  int saved_type = backup_type;
  backup_type = simple_backups;

  EXPECT_TRUE(maybe_backup_file((s / "f").c_str(), false));
  EXPECT_FALSE(s.exists("f"));
  EXPECT_EQ(read_file(s / "f~"), "old");
  s.file("f", "new");
  // Undoing renames f~ back over the new f, so "new" is lost and the backup name disappears.
  undo_last_backup();
  EXPECT_EQ(read_file(s / "f"), "old");
  EXPECT_FALSE(s.exists("f~"));
  undo_last_backup();  // nothing left to undo
  EXPECT_EQ(read_file(s / "f"), "old");

  backup_type = numbered_backups;
  EXPECT_TRUE(maybe_backup_file((s / "f").c_str(), false));
  EXPECT_EQ(read_file(s / "f.~1~"), "old");

  // Nothing to do: a missing file, a directory, a remote archive, a device archive.
  s.dir("d");
  EXPECT_TRUE(maybe_backup_file((s / "missing").c_str(), false));
  EXPECT_TRUE(maybe_backup_file((s / "d").c_str(), false));
  EXPECT_FALSE(s.exists("d~"));
  EXPECT_FALSE(s.exists("d.~1~"));
  EXPECT_TRUE(maybe_backup_file("host:/dev/tape", true));
  EXPECT_TRUE(maybe_backup_file("/dev/null", true));
  // The calls above that had nothing to back up also forgot the earlier backup. This undo
  // therefore does nothing, and f stays away under its name f.~1~.
  undo_last_backup();
  EXPECT_FALSE(s.exists("f"));

  backup_type = saved_type;
}

TEST(Misc, FailedBackupIsReported) {
  scratch_dir s;
  s.file("f");
  // A directory already sits at the backup name, so renaming the plain file onto it fails.
  s.dir("f~");
  s.file("f~/blocker");
  int saved_type = backup_type;
  // The reported error raises the global exit status to 2, which would otherwise become the status
  // of the test program.
  int saved_status = exit_status;
  backup_type = simple_backups;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(maybe_backup_file((s / "f").c_str(), false));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(s / "f: Cannot rename to `" + s.path() + "/f~': Is a directory\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(exit_status, 2);
  exit_status = saved_status;
  backup_type = saved_type;
}

TEST(Misc, DerefStat) {
  scratch_dir s;
  s.dir("d");
  s.link("d", "l");
  struct stat st;
  ASSERT_EQ(deref_stat(true, (s / "l").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(deref_stat(false, (s / "l").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(Misc, SetFileAtime) {
  scratch_dir s;
  s.file("f");
  std::string f = s / "f";
  timespec before[2] = {{50, 0}, {60, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), before, 0), 0);
  // Through a descriptor only the access time is put back, to the nanosecond.
  int fd = open(f.c_str(), O_RDONLY);
  // The 222 s must be ignored in the call with a descriptor, where 60.123456789 s stays, and used
  // in the later call by name.
  timespec t[2] = {{111, 987654321}, {222, 0}};
  EXPECT_EQ(set_file_atime(fd, f.c_str(), t), 0);
  close(fd);
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 111);
  EXPECT_EQ(st.st_atim.tv_nsec, 987654321);
  EXPECT_EQ(st.st_mtim.tv_sec, 60);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  // Without one both times are set by name.
  EXPECT_EQ(set_file_atime(-1, f.c_str(), t), 0);
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_nsec, 987654321);
  EXPECT_EQ(st.st_mtim.tv_sec, 222);
}

// The -C table is one per process: every step of it is in this one test.
TEST(Misc, ChdirTable) {
  scratch_dir s;
  s.dir("a");
  s.dir("a/b");
  s.dir("c");
  s.dir("start");
  // Every step moves the whole process, so the directory to return to is noted first.
  std::string outer = cwd();
  ASSERT_EQ(chdir((s / "start").c_str()), 0);

  EXPECT_EQ(chdir_count(), 0u);
  EXPECT_EQ(chdir_arg("."), 0);  // creates entry 0, adds nothing
  EXPECT_EQ(chdir_count(), 0u);
  EXPECT_EQ(chdir_arg("../a"), 1);
  // Names that only say "here" add no entry and give back the index of the latest one.
  EXPECT_EQ(chdir_arg("./"), 1);
  EXPECT_EQ(chdir_arg(".//./."), 1);
  EXPECT_EQ(chdir_arg("b"), 2);
  std::string c = s / "c";
  EXPECT_EQ(chdir_arg(c.c_str()), 3);
  EXPECT_EQ(chdir_arg("./../a"), 4);  // relative to c
  EXPECT_STREQ(wd[4].name, "./../a");  // kept as given, for messages
  // The count leaves out entry 0, the start directory, while wd_count includes it: 4 against 5.
  EXPECT_EQ(chdir_count(), 4u);
  EXPECT_EQ(wd_count, 5u);

  // Entry 2 is "b", relative to entry 1, so reaching it from the start means going through "../a"
  // first.
  chdir_do(2);
  EXPECT_EQ(cwd(), s / "a/b");
  chdir_do(3);
  EXPECT_EQ(cwd(), c);
  chdir_do(4);
  EXPECT_EQ(cwd(), s / "a");

  // The start directory comes back by its descriptor even after a rename.
  ASSERT_EQ(rename((s / "start").c_str(), (s / "moved").c_str()), 0);
  chdir_do(0);
  EXPECT_EQ(cwd(), s / "moved");
  chdir_do(2);
  EXPECT_EQ(cwd(), s / "a/b");
  chdir_do(1);
  EXPECT_EQ(cwd(), s / "a");
  chdir_do(1);
  EXPECT_EQ(cwd(), s / "a");

  ASSERT_EQ(chdir(outer.c_str()), 0);
}

TEST(MiscDeathTest, ChdirToAMissingDirectoryIsFatal) {
  // The child process alone gains the bad entry and exits; the table in this process stays as it
  // was for the other tests.
  EXPECT_EXIT(
      {
        int i = chdir_arg("/nonexistent-zunk-dir");
        chdir_do(i);
      },
      testing::ExitedWithCode(2),
      "/nonexistent-zunk-dir: Cannot chdir: No such file or directory\n"
      ".*Error is not recoverable: exiting now");
}
}  // namespace
