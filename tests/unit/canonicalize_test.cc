// Canonical names: dot components, repeated slashes, links relative and absolute, link loops.
#include "support/canonicalize.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/hash.h"
#include "tests/unit/scratch_dir.h"

namespace {
// The canonical name as a string, or "<errno N>" on failure.
std::string canon(char const *name, int mode) {
  errno = 0;
  char *r = canonicalize_filename_mode(name, mode);
  if (!r) return "<errno " + std::to_string(errno) + ">";
  std::string s = r;
  free(r);
  return s;
}

std::string err(int e) { return "<errno " + std::to_string(e) + ">"; }

TEST(Canonicalize, AbsoluteNamesLoseDotsAndRepeatedSlashes) {
  scratch_dir s;
  s.dir("x");
  s.dir("x/y");
  EXPECT_EQ(canon("/", CAN_EXISTING), "/");
  EXPECT_EQ(canon("///", CAN_MISSING), "/");
  EXPECT_EQ(canon("/..", CAN_EXISTING), "/");
  std::string p = s.path();
  EXPECT_EQ(canon(("/" + p + "//x///y/").c_str(), CAN_EXISTING), p + "/x/y");
  EXPECT_EQ(canon((p + "/x/./y/../y/.").c_str(), CAN_EXISTING), p + "/x/y");
}

TEST(Canonicalize, RelativeNamesStartAtTheWorkingDirectory) {
  scratch_dir s;
  working_dir w(s.path());
  EXPECT_EQ(canon("a/b/../c", CAN_MISSING), s.path() + "/a/c");
  EXPECT_EQ(canon("a/b/../c", CAN_EXISTING), err(ENOENT));
  EXPECT_EQ(canon("a", CAN_ALL_BUT_LAST), s.path() + "/a");
  EXPECT_EQ(canon("a/b", CAN_ALL_BUT_LAST), err(ENOENT));
  EXPECT_EQ(canon(".", CAN_EXISTING), s.path());
}

TEST(Canonicalize, BadNames) {
  EXPECT_EQ(canon(nullptr, CAN_MISSING), err(EINVAL));
  EXPECT_EQ(canon("", CAN_MISSING), err(ENOENT));
}

TEST(Canonicalize, FileInTheMiddleIsNotADirectory) {
  scratch_dir s;
  s.file("f");
  EXPECT_EQ(canon((s / "f/g").c_str(), CAN_EXISTING), err(ENOTDIR));
  EXPECT_EQ(canon((s / "f/g").c_str(), CAN_MISSING), s / "f/g");
}

TEST(Canonicalize, LinksAreResolved) {
  scratch_dir s;
  s.dir("d");
  s.dir("d/sub");
  s.file("d/sub/file");
  s.link("sub", "d/rel");      // relative: replaces only its own component
  s.link(s / "d/sub", "abs");  // absolute: restarts at the root
  s.link("../rel/file", "d/sub/up");
  EXPECT_EQ(canon((s / "d/rel/file").c_str(), CAN_EXISTING), s / "d/sub/file");
  EXPECT_EQ(canon((s / "abs/file").c_str(), CAN_EXISTING), s / "d/sub/file");
  EXPECT_EQ(canon((s / "d/sub/up").c_str(), CAN_EXISTING), s / "d/sub/file");
  EXPECT_EQ(canon((s / "abs/missing/x").c_str(), CAN_MISSING), s / "d/sub/missing/x");
}

// A second link whose target and rest outgrow the link buffer: the rest, which lives in that
// buffer, must survive its growth.
TEST(Canonicalize, LinkBufferGrowsUnderTheRestOfTheName) {
  scratch_dir s;
  s.dir("d");
  s.file("d/f");
  std::string dots;
  for (int i = 0; i < 700; i++) dots += "./";
  s.link("second", "first");
  s.link(dots + "d", "second");
  EXPECT_EQ(canon((s / "first/f").c_str(), CAN_EXISTING), s / "d/f");
  EXPECT_EQ(canon((s / "first/f/x").c_str(), CAN_MISSING), s / "d/f/x");
}

TEST(Canonicalize, LinkLoopIsDetected) {
  scratch_dir s;
  s.link("b", "a");
  s.link("a", "b");
  EXPECT_EQ(canon((s / "a").c_str(), CAN_EXISTING), err(ELOOP));
  EXPECT_EQ(canon((s / "a/x").c_str(), CAN_ALL_BUT_LAST), err(ELOOP));
  // Missing components allowed: the resolution stops at the first link met a
  // second time with the same rest of the name (b, after a -> b -> a -> b).
  EXPECT_EQ(canon((s / "a").c_str(), CAN_MISSING), s / "b");
  EXPECT_EQ(canon((s / "a/x").c_str(), CAN_MISSING), s / "b/x");
  // A link to itself stops at once.
  s.link("self", "self");
  EXPECT_EQ(canon((s / "self").c_str(), CAN_EXISTING), err(ELOOP));
  EXPECT_EQ(canon((s / "self/y").c_str(), CAN_MISSING), s / "self/y");
}

// A link whose target runs through itself makes a longer name at each expansion, so no name is
// ever met twice: the count of links followed must end it. The call runs in a child that an
// alarm ends, so that a regression fails here instead of growing without bound.
TEST(CanonicalizeDeathTest, LinkThatExpandsIntoItselfEnds) {
  scratch_dir s;
  working_dir w(s.path());
  s.link("a/x", "a");
  std::string kept = s / "a";
  for (int i = 0; i < 40; i++) kept += "/x";
  kept += "/y";
  struct {
    int mode;
    std::string want;
  } const cases[] = {
      {CAN_MISSING, kept},
      {CAN_ALL_BUT_LAST, err(ELOOP)},
      {CAN_EXISTING, err(ELOOP)},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EXIT(
        {
          alarm(20);
          _exit(canon("a/y", c.mode) == c.want ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

// Forty links in a row are followed, as the system itself does; the forty-first is a loop.
TEST(Canonicalize, FortyLinksAreFollowed) {
  scratch_dir s;
  s.file("f");
  s.link("f", "l1");
  for (int i = 2; i <= 41; i++) s.link("l" + std::to_string(i - 1), "l" + std::to_string(i));
  EXPECT_EQ(canon((s / "l40").c_str(), CAN_EXISTING), s / "f");
  EXPECT_EQ(canon((s / "l41").c_str(), CAN_EXISTING), err(ELOOP));
  EXPECT_EQ(canon((s / "l41").c_str(), CAN_ALL_BUT_LAST), err(ELOOP));
  EXPECT_EQ(canon((s / "l41").c_str(), CAN_MISSING), s / "l1");
}

TEST(Canonicalize, ReadsLinksLongerThanExpected) {
  scratch_dir s;
  std::string target(3000, 'x');
  s.link(target, "long");
  for (size_t guess : {0ul, 10ul, 3000ul}) {
    char *r = areadlink_with_size((s / "long").c_str(), guess);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r, target);
    free(r);
  }
  errno = 0;
  EXPECT_EQ(areadlink_with_size((s / "missing").c_str(), 0), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST(Canonicalize, HashPjwTakesBytesAsSigned) {
  EXPECT_EQ(hash_pjw("", 7), 0u);
  EXPECT_EQ(hash_pjw("a", 1000), 97u);
  // ('a' << 9) + 'b'
  EXPECT_EQ(hash_pjw("ab", 100000), (97u << 9) + 98u);
  // 0x80 is -128: (1 << 9) - 128 = 384.
  EXPECT_EQ(hash_pjw("\x01\x80", 100000), 384u);
  // A single high byte wraps around the unsigned range.
  EXPECT_EQ(hash_pjw("\xff", SIZE_MAX), static_cast<size_t>(-1) % SIZE_MAX);
}

TEST(Canonicalize, SeenTripleRemembersNameInodeAndDevice) {
  struct stat a {};
  a.st_ino = 10;
  a.st_dev = 1;
  struct stat b = a;
  b.st_ino = 11;
  hash_table *ht = nullptr;
  EXPECT_FALSE(seen_file(ht, "x", &a));
  EXPECT_FALSE(seen_triple(&ht, "x", &a));
  ASSERT_NE(ht, nullptr);
  EXPECT_TRUE(seen_triple(&ht, "x", &a));
  EXPECT_FALSE(seen_triple(&ht, "y", &a));
  EXPECT_FALSE(seen_triple(&ht, "x", &b));
  record_file(ht, "x", &b);  // already there: the copy is released
  EXPECT_TRUE(seen_file(ht, "x", &b));
  hash_free(ht);
}
}  // namespace
