// Tests of symbolic and octal mode changes.
#include "support/modechange.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace {

struct list_deleter {
  void operator()(mode_change *p) const { free(p); }
};
using mode_list = std::unique_ptr<mode_change, list_deleter>;

struct adjust_case {
  char const *text;
  mode_t old_mode;
  bool dir;
  mode_t umask_value;
  mode_t expected;
  mode_t expected_mentioned;
};

class ModeAdjust : public testing::TestWithParam<adjust_case> {};

TEST_P(ModeAdjust, GivesModeAndMentionedBits) {
  adjust_case const &c = GetParam();
  mode_list changes(mode_compile(c.text));
  ASSERT_NE(changes, nullptr) << c.text;
  mode_t mentioned = 0xdead;
  EXPECT_EQ(mode_adjust(c.old_mode, c.dir, c.umask_value, changes.get(), &mentioned), c.expected)
      << c.text << " on " << std::oct << c.old_mode << (c.dir ? " (dir)" : "");
  EXPECT_EQ(mentioned, c.expected_mentioned) << c.text;
}

constexpr bool file = false;
constexpr bool dir = true;

INSTANTIATE_TEST_SUITE_P(
    Table, ModeAdjust,
    testing::Values(
        // Octal: every permission bit and the sticky bit are named, set-id bits only when set.
        adjust_case{"644", 0755, file, 022, 0644, 07777},
        adjust_case{"0644", 04755, file, 022, 0644, 07777},
        adjust_case{"755", 02755, dir, 0, 02755, 01777},
        adjust_case{"755", 02755, file, 0, 0755, 07777},
        adjust_case{"02755", 04755, dir, 0, 06755, 03777},
        adjust_case{"7777", 0, file, 0777, 07777, 07777},
        adjust_case{"0", 07777, file, 0, 0, 07777},
        // Only the permission bits of the old mode are used and returned.
        adjust_case{"u+w", S_IFREG | 0444, file, 0, 0644, 0200},
        // Set-id bits: named ones change even on directories.
        adjust_case{"u+s", 0755, file, 0, 04755, 04000},
        adjust_case{"g-s", 02755, dir, 0, 0755, 02000},
        adjust_case{"u=rwx", 06755, dir, 0, 06755, 0700},
        adjust_case{"u=rwx", 06755, file, 0, 02755, 04700},
        adjust_case{"a=r", 06755, dir, 0, 06444, 01777},
        adjust_case{"+t", 0755, file, 022, 01755, 01000},
        adjust_case{"o-t", 01777, dir, 0, 0777, 01000},
        // X: execute only for directories and files executable by someone.
        adjust_case{"a+X", 0644, file, 0, 0644, 0}, adjust_case{"a+X", 0744, file, 0, 0755, 0111},
        adjust_case{"a+X", 0644, dir, 0, 0755, 0111},
        adjust_case{"a=rX", 0751, file, 0, 0555, 07777},
        adjust_case{"a=rX", 0640, file, 0, 0444, 07777},
        // Copying a class: each permission it has goes to the classes the clause selects.
        adjust_case{"g=u", 0640, file, 0, 0660, 02070},
        adjust_case{"o=g", 0751, file, 0, 0755, 01007},
        adjust_case{"go+u", 0700, file, 0, 0777, 0077},
        adjust_case{"u-g", 0770, file, 0, 0070, 0700},
        adjust_case{"u=,g=u", 0750, file, 0, 0000, 06770},
        // Without who-letters the umask limits what is set and cleared.
        adjust_case{"+w", 0444, file, 022, 0644, 0200},
        adjust_case{"-w", 0666, file, 022, 0466, 0200},
        adjust_case{"=r", 0777, file, 022, 0444, 07777},
        adjust_case{"=rw", 0777, file, 027, 0640, 07777},
        adjust_case{"u=", 0754, file, 0, 0054, 04700},
        // Several clauses and several actions in one clause apply in order.
        adjust_case{"u+w,go-rwx", 0444, file, 0, 0600, 0277},
        adjust_case{"u+x-w+r", 0200, file, 0, 0500, 0700},
        adjust_case{"a-rwx,u+r", 0777, file, 0, 0400, 0777}));

TEST(ModeCompile, RejectsInvalidTexts) {
  for (char const *text :
       {"", "10000", "8", "0778", "77777777777777777777777", "u+q", "x+r", "u+r;", "u+w,", ",u+w",
        "u", "ug", "U+w", "u+w g-w", "g=ur", "g=uw", "u+rw,x"}) {
    mode_list changes(mode_compile(text));
    EXPECT_EQ(changes, nullptr) << '"' << text << '"';
  }
}

TEST(ModeCompile, EmptyActionIsAllowed) {
  // An operator with no letters after it changes nothing it could add, but is valid.
  mode_list changes(mode_compile("g=u+"));
  ASSERT_NE(changes, nullptr);
  EXPECT_EQ(mode_adjust(0751, false, 0, changes.get(), nullptr), 0771u);
}

TEST(ModeCompile, SymbolicRecordLayout) {
  mode_list changes(mode_compile("go-w+X,=t"));
  ASSERT_NE(changes, nullptr);
  mode_change const *c = changes.get();
  EXPECT_EQ(c[0].op, '-');
  EXPECT_EQ(c[0].flag, MODE_ORDINARY_CHANGE);
  EXPECT_EQ(c[0].affected, 03077u);
  EXPECT_EQ(c[0].value, 0222u);
  EXPECT_EQ(c[0].mentioned, 022u);
  EXPECT_EQ(c[1].op, '+');
  EXPECT_EQ(c[1].flag, MODE_X_IF_ANY_X);
  EXPECT_EQ(c[1].affected, 03077u);
  EXPECT_EQ(c[1].value, 0u);
  EXPECT_EQ(c[2].op, '=');
  EXPECT_EQ(c[2].affected, 0u);
  EXPECT_EQ(c[2].value, 01000u);
  EXPECT_EQ(c[2].mentioned, 01000u);
  EXPECT_EQ(c[3].flag, MODE_DONE);
}

TEST(ModeCreateFromRef, CopiesTheReferenceMode) {
  char path[] = "/tmp/modechange_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchmod(fd, 0641), 0);
  mode_list changes(mode_create_from_ref(path));
  unlink(path);
  ASSERT_NE(changes, nullptr);
  mode_t mentioned = 0;
  EXPECT_EQ(mode_adjust(07777, true, 0777, changes.get(), &mentioned), 0641u);
  EXPECT_EQ(mentioned, 07777u);
  EXPECT_EQ(mode_create_from_ref(path), nullptr);
}

TEST(OctalToMode, KeepsThePermissionBits) {
  EXPECT_EQ(octal_to_mode(04755),
            mode_t{S_ISUID | S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH});
  EXPECT_EQ(octal_to_mode(0), 0u);
}

}  // namespace
