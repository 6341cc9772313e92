// Tests of the extraction retry rule, missing parents, the age test and the delayed entries.
#include "src/extract.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "lib/paxexit.h"
#include "src/member.h"
#include "src/restore.h"
#include "src/settings.h"
#include "src/zunk.h"
#include "tests/unit/scratch_dir.h"

namespace {

// Each test runs in a fresh scratch directory, with the settings as a plain
// run leaves them and the attribute steps switched off, so that delayed
// entries can be applied without touching anything.
class Extraction : public ::testing::Test {
 protected:
  void SetUp() override {
    zunk_stat_init(&current_stat_info);
    current_format = USTAR_FORMAT;
    old_files_option = DEFAULT_OLD_FILES;
    touch_option = true;
    same_owner_option = 0;
    same_permissions_option = 0;
    we_are_root = false;
    // The mask 022 leaves a newly made parent at 0755, so the tests can create files below the
    // directories that make_directories adds.
    newdir_umask = 022;
    exit_status = 0;
  }
  void TearDown() override {
    // The delayed entries are in a global list, so what a test leaves must be worked off here or
    // the next test would find it. The empty name is inside no entry, and true also takes those
    // waiting for links. This runs while touch_option is still set and before the members that
    // hold the scratch directory are destroyed.
    apply_nonancestor_delayed_set_stat("", true);
    touch_option = false;
    exit_status = 0;
  }

  static bool is_dir(char const *name) {
    struct stat st;
    return stat(name, &st) == 0 && S_ISDIR(st.st_mode);
  }
  // Reuses or creates the file and sets both of its times to a whole second. The assertions return
  // only from this helper, so a failure here is recorded but the calling test goes on.
  static void make_file(char const *name, time_t mtime) {
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    struct timespec ts[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name, ts, 0), 0);
  }
  // Copies the names in list order from the head, which is the most recently added entry first.
  static std::vector<std::string> delayed_names() {
    std::vector<std::string> names;
    for (delayed_set_stat *d = delayed_set_stat_head; d; d = d->next) names.push_back(d->file_name);
    return names;
  }

  scratch_dir scratch_;
  // Must be declared after scratch_, whose path it takes. Members are destroyed in reverse order,
  // so this one ends before the directory object does.
  working_dir cwd_{scratch_.path()};
};

TEST_F(Extraction, MakeDirectoriesCreatesEachMissingParentAndRestoresTheName) {
  // A writable array, because make_directories takes a non-const name and the test checks that the
  // text is intact afterwards.
  char name[] = "a/b/c";
  EXPECT_TRUE(make_directories(name));
  EXPECT_STREQ(name, "a/b/c");
  EXPECT_TRUE(is_dir("a"));
  EXPECT_TRUE(is_dir("a/b"));
  // The last component is the member itself, and creating that is left to the caller.
  EXPECT_FALSE(is_dir("a/b/c"));
  // Newest first, each recorded for the later repair of its mode.
  EXPECT_EQ(delayed_names(), (std::vector<std::string>{"a/b", "a"}));
  EXPECT_EQ(delayed_set_stat_head->permstatus, INTERDIR_PERMSTATUS);
  // Nothing left to create.
  EXPECT_FALSE(make_directories(name));
}

TEST_F(Extraction, MakeDirectoriesPassesOverDotComponentsAndDoubledSlashes) {
  // The directory y has to be made although the path leaves it again, since "y/.." can only be
  // resolved when y exists. The "." and ".." components get no entry, and the others are recorded
  // with the spelling of the name up to that point.
  char name[] = "./x//./y/../z/f";
  EXPECT_TRUE(make_directories(name));
  EXPECT_STREQ(name, "./x//./y/../z/f");
  EXPECT_EQ(delayed_names(), (std::vector<std::string>{"./x//./y/../z", "./x//./y", "./x"}));
  EXPECT_TRUE(is_dir("x/y"));
  EXPECT_TRUE(is_dir("x/z"));
}

TEST_F(Extraction, MakeDirectoriesStopsAtAFileInTheWay) {
  make_file("file", 1);
  char name[] = "file/sub/f";
  EXPECT_FALSE(make_directories(name));
  EXPECT_TRUE(delayed_names().empty());
}

TEST_F(Extraction, MakeDirectoriesKeepsTheOwnerAbleToWriteWhatTheMaskForbids) {
  // The mask 0377 would leave 0400, in which nothing can be created. The owner's write and search
  // bits, 0300, are added to give 0700, and invert_permissions keeps those bits: 0700 with 0300
  // flipped is 0400 again. The process mask is cleared so that it takes no part in the result.
  newdir_umask = 0377;
  umask(0);
  char name[] = "m/f";
  EXPECT_TRUE(make_directories(name));
  umask(022);
  struct stat st;
  ASSERT_EQ(stat("m", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(delayed_set_stat_head->invert_permissions, 0300u);
}

TEST_F(Extraction, FileNewerCountsSameAgeAsNewerAndNeverADirectory) {
  current_stat_info.mtime = {1000, 0};
  EXPECT_FALSE(file_newer_p("missing", &current_stat_info));
  make_file("older", 999);
  make_file("same", 1000);
  make_file("newer", 1001);
  EXPECT_FALSE(file_newer_p("older", &current_stat_info));
  EXPECT_TRUE(file_newer_p("same", &current_stat_info));
  EXPECT_TRUE(file_newer_p("newer", &current_stat_info));
  // A directory made now has a time far later than 1000, so the false answer comes from its type
  // and not its age.
  ASSERT_EQ(mkdir("dir", 0755), 0);
  EXPECT_FALSE(file_newer_p("dir", &current_stat_info));
}

// The answer of the retry rule for a file in the way, by policy.
TEST_F(Extraction, RetryRuleForAnExistingFileFollowsThePolicy) {
  struct row {
    int policy;
    time_t disk_mtime;
    enum recover want;
    bool removed;
  } const rows[] = {
      {DEFAULT_OLD_FILES, 1, RECOVER_OK, true},
      {NO_OVERWRITE_DIR_OLD_FILES, 1, RECOVER_OK, true},
      {OVERWRITE_OLD_FILES, 1, RECOVER_OK, true},
      {KEEP_OLD_FILES, 1, RECOVER_SKIP, false},
      {KEEP_NEWER_FILES, 1, RECOVER_OK, true},      // the disk file is older
      {KEEP_NEWER_FILES, 5000, RECOVER_NO, false},  // the disk file is newer
      {UNLINK_FIRST_OLD_FILES, 1, RECOVER_NO, false},
  };
  // The archived time lies between the two disk times of the table: 1 is older and gets replaced,
  // 5000 is newer and is kept.
  current_stat_info.mtime = {2000, 0};
  for (auto const &r : rows) {
    SCOPED_TRACE(r.policy);
    old_files_option = r.policy;
    make_file("f", r.disk_mtime);
    char name[] = "f";
    int interdir_made = 0;
    // The rule decides by the errno of the failed call, so each row sets it immediately before
    // asking.
    errno = EEXIST;
    EXPECT_EQ(maybe_recoverable(name, &interdir_made), r.want);
    EXPECT_EQ(access("f", F_OK) != 0, r.removed);
    // A failing access call sets errno itself. The comparison is limited to the RECOVER_NO rows,
    // where the file is still there.
    if (r.want == RECOVER_NO) {
      EXPECT_EQ(errno, r.policy == KEEP_NEWER_FILES ? EEXIST : ENOENT);
    }
    unlink("f");
  }
}

TEST_F(Extraction, RetryRuleForAMissingParentRetriesOnce) {
  char name[] = "p/q/f";
  int interdir_made = 0;
  errno = ENOENT;
  EXPECT_EQ(maybe_recoverable(name, &interdir_made), RECOVER_OK);
  EXPECT_EQ(interdir_made, 1);
  // The flag set by the first call still stands and the parents now exist, so a second ENOENT must
  // not lead to another retry.
  errno = ENOENT;
  EXPECT_EQ(maybe_recoverable(name, &interdir_made), RECOVER_NO);

  // Parents that all exist already: nothing to retry, errno says so.
  interdir_made = 0;
  errno = ENOENT;
  EXPECT_EQ(maybe_recoverable(name, &interdir_made), RECOVER_NO);
  EXPECT_EQ(errno, ENOENT);

  errno = EACCES;
  EXPECT_EQ(maybe_recoverable(name, &interdir_made), RECOVER_NO);
}

TEST_F(Extraction, DelayedEntriesWaitWhileTheNameIsInsideThem) {
  zunk_stat_info st{};
  for (char const *d : {"d", "d/e", "dx", "d/e/f/"}) {
    ASSERT_EQ(mkdir(d, 0755), 0);
    delay_set_stat(d, &st, 0, ARCHIVED_PERMSTATUS);
  }
  // "d/e/f/" ends in a slash: everything below it is inside.
  apply_nonancestor_delayed_set_stat("d/e/f/g", false);
  // "dx" does not contain the name, yet it stays because it is behind "d/e/f/", which still has to
  // wait. The next call releases both.
  EXPECT_EQ(delayed_names(), (std::vector<std::string>{"d/e/f/", "dx", "d/e", "d"}));
  apply_nonancestor_delayed_set_stat("d/e/x", false);
  EXPECT_EQ(delayed_names(), (std::vector<std::string>{"d/e", "d"}));
  // "dx" begins with "d" but is not inside it.
  apply_nonancestor_delayed_set_stat("dy", false);
  EXPECT_TRUE(delayed_names().empty());
}

TEST_F(Extraction, DelayedEntriesWaitingForLinksStayUntilAsked) {
  zunk_stat_info st{};
  ASSERT_EQ(mkdir("w", 0755), 0);
  delay_set_stat("w", &st, 0, ARCHIVED_PERMSTATUS);
  zunk_stat_destroy(&current_stat_info);
  current_stat_info.link_name = strdup("/target");
  char name[] = "w/link";
  int interdir_made = 0;
  ASSERT_EQ(create_placeholder_file(name, true, &interdir_made), 0);
  // Replacing the placeholder later changes the directory "w" once more, so its entry is marked to
  // wait until the links are done.
  EXPECT_TRUE(delayed_set_stat_head->after_links);
  // Until the end, an empty file nobody may open stands in for the link.
  struct stat ph;
  ASSERT_EQ(lstat("w/link", &ph), 0);
  EXPECT_TRUE(S_ISREG(ph.st_mode));
  EXPECT_EQ(ph.st_mode & 07777, 0u);
  EXPECT_EQ(ph.st_size, 0);

  // No entry contains the empty name, so only the after_links mark can hold "w" back here.
  apply_nonancestor_delayed_set_stat("", false);
  EXPECT_EQ(delayed_names(), (std::vector<std::string>{"w"}));
  apply_delayed_links();
  char buf[16] = {};
  // readlink adds no terminator. The zeroed buffer and the byte kept free provide it, and 7 is the
  // length of "/target".
  EXPECT_EQ(readlink("w/link", buf, sizeof buf - 1), 7);
  EXPECT_STREQ(buf, "/target");
  apply_nonancestor_delayed_set_stat("", true);
  EXPECT_TRUE(delayed_names().empty());
  EXPECT_EQ(exit_status, 0);
  zunk_stat_destroy(&current_stat_info);
}

TEST_F(Extraction, RenameDirectoryMakesTheNewParentsOnce) {
  ASSERT_EQ(mkdir("old", 0755), 0);
  char src[] = "old";
  char dst[] = "n1/n2/new";
  EXPECT_TRUE(rename_directory(src, dst));
  EXPECT_TRUE(is_dir("n1/n2/new"));
  testing::internal::CaptureStderr();
  char gone[] = "gone";
  char dst2[] = "x/y";
  // The source does not exist, so creating the parent of the target cannot help. The call has to
  // give up with a message instead of retrying again.
  EXPECT_FALSE(rename_directory(gone, dst2));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Cannot rename `gone' to `x/y': No such file or directory"), std::string::npos)
      << err;
  EXPECT_EQ(exit_status, 2);
}

}  // namespace
