// Safe member names and string sets.
#include "lib/paxnames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/hash.h"
#include "support/progname.h"

namespace {

// The sets own their copies and have no freer: the tests free them by hand.
void free_string_set(hash_table *set) {
  // A set stays null until its first insertion, so null means there is nothing to free.
  if (!set) return;
  // The entries go first, because the table holds the only pointers to them. The callback returns
  // true to keep the walk going.
  hash_do_for_each(
      set,
      [](void *entry, void *) {
        free(entry);
        return true;
      },
      nullptr);
  hash_free(set);
}

// The tests share the process-wide prefix sets, so a prefix is reported by whichever test removes
// it first. The fixture resets nothing but the program name that heads the messages.
class SaferName : public testing::Test {
 protected:
  void SetUp() override { set_program_name("zunk"); }

  // The remainder of name and what was reported on the way.
  static std::pair<std::string, std::string> safer(char const *name, bool link_target = false,
                                                   bool absolute_names = false) {
    // The capture covers just this one call, so a message belongs to its own case and silence can
    // be checked as well.
    testing::internal::CaptureStderr();
    char const *rest = safer_name_suffix(name, link_target, absolute_names);
    std::string messages = testing::internal::GetCapturedStderr();
    return {rest, messages};
  }
};

// An empty messages field is a check too: nothing at all may be printed.
struct suffix_case {
  char const *name;
  char const *expected;
  char const *messages;
};

// The prefix sets live for the whole process, so each case names a prefix that
// no earlier case (in this binary) removed, unless it means to test the repeat.
TEST_F(SaferName, LeadingPrefixesAreRemovedAndReportedOnce) {
  // The cut falls after the last ".." component and the slashes behind it, so "a/b/../../c/d"
  // loses "a/b/../../" and leaves "c/d". Slashes further on stay, as in "q//r". When nothing is
  // left, the result is ".". The order of rows matters: "/etc/group" is silent because
  // "/etc/passwd" already reported "/".
  static const suffix_case cases[] = {
      {"/etc/passwd", "etc/passwd", "zunk: Removing leading `/' from member names\n"},
      {"/etc/group", "etc/group", ""},
      {"//etc/x", "etc/x", "zunk: Removing leading `//' from member names\n"},
      {"a/../b", "b", "zunk: Removing leading `a/../' from member names\n"},
      {"a/../c", "c", ""},
      {"../../x", "x", "zunk: Removing leading `../../' from member names\n"},
      {"x/..", ".", "zunk: Removing leading `x/..' from member names\n"},
      {"y/../", ".", "zunk: Removing leading `y/../' from member names\n"},
      {"a/b/../../c/d", "c/d", "zunk: Removing leading `a/b/../../' from member names\n"},
      {"p/../q//r", "q//r", "zunk: Removing leading `p/../' from member names\n"},
      {"s/..//t", "t", "zunk: Removing leading `s/..//' from member names\n"},
      {"/../u", "u", "zunk: Removing leading `/../' from member names\n"},
      {"m/..x/../n", "n", "zunk: Removing leading `m/..x/../' from member names\n"},
      {"m//../n", "n", "zunk: Removing leading `m//../' from member names\n"},
      {"///", ".", "zunk: Removing leading `///' from member names\n"},
      // Names that only look like ".." keep everything.
      {".../a", ".../a", ""},
      {"..x/y", "..x/y", ""},
      {"a/.../b", "a/.../b", ""},
      {"a/b..", "a/b..", ""},
      {"a..", "a..", ""},
      {"./a", "./a", ""},
      {"plain", "plain", ""},
      {"", ".", "zunk: Substituting `.' for empty member name\n"},
  };
  for (suffix_case const &c : cases) {
    SCOPED_TRACE(c.name);
    auto [rest, messages] = safer(c.name);
    EXPECT_EQ(rest, c.expected);
    EXPECT_EQ(messages, c.messages);
  }
}

// The suffix is a pointer into the argument and not a copy, so it is valid only as long as the
// name is. Here "../../" takes 6 bytes.
TEST_F(SaferName, ResultPointsIntoTheName) {
  char const name[] = "../../k/l";
  EXPECT_EQ(safer(name).first, "k/l");
  // This call runs without a capture and prints nothing, since the call above has already put the
  // prefix in the set.
  EXPECT_EQ(safer_name_suffix(name, false, false), name + 6);
}

// With absolute names allowed no prefix is cut, but an empty name still has to become ".".
TEST_F(SaferName, AbsoluteNamesKeepEverything) {
  static const suffix_case cases[] = {
      {"/abs/name", "/abs/name", ""},
      {"../up", "../up", ""},
      {"//", "//", ""},
      {"", ".", "zunk: Substituting `.' for empty member name\n"},
  };
  for (suffix_case const &c : cases) {
    SCOPED_TRACE(c.name);
    auto [rest, messages] = safer(c.name, false, true);
    EXPECT_EQ(rest, c.expected);
    EXPECT_EQ(messages, c.messages);
  }
  // The link flag changes only the wording here. The message for an empty name is not remembered,
  // so it comes again each time.
  auto [rest, messages] = safer("", true, true);
  EXPECT_EQ(rest, ".");
  EXPECT_EQ(messages, "zunk: Substituting `.' for empty hard link target\n");
}

// The same prefix is reported once for members and once more for link targets, each in its own
// words. After that both sets stay silent, whatever follows the prefix.
TEST_F(SaferName, LinkTargetsHaveTheirOwnSet) {
  EXPECT_EQ(safer("/v/../w").second, "zunk: Removing leading `/v/../' from member names\n");
  EXPECT_EQ(safer("/v/../w", true).second,
            "zunk: Removing leading `/v/../' from hard link targets\n");
  EXPECT_EQ(safer("/v/../z", true).second, "");
  EXPECT_EQ(safer("/v/../z").second, "");
  auto [rest, messages] = safer("", true);
  EXPECT_EQ(rest, ".");
  EXPECT_EQ(messages, "zunk: Substituting `.' for empty hard link target\n");
}

TEST_F(SaferName, RemovedPrefixesTellWhetherAnythingWasRemoved) {
  // A fresh process, so that no other test has removed a prefix yet.
  std::string style = GTEST_FLAG_GET(death_test_style);
  // The threadsafe style runs the binary anew for the child, while a plain fork would inherit the
  // prefixes that earlier tests removed.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only if the answer is false at first, still false after a name without
  // a prefix and an absolute name that was kept, and true after a link target lost its "../". A
  // link target alone is thus enough.
  EXPECT_EXIT(
      {
        bool before = removed_prefixes_p();
        safer_name_suffix("kept/name", false, false);
        safer_name_suffix("/abs", false, true);
        bool after_kept = removed_prefixes_p();
        testing::internal::CaptureStderr();
        safer_name_suffix("../link", true, false);
        testing::internal::GetCapturedStderr();
        exit(!before && !after_kept && removed_prefixes_p() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // The flag is global, so the tests that follow get their old style back.
  GTEST_FLAG_SET(death_test_style, style);
}

// Lookup accepts a null set and finds nothing. The first insertion creates the table through the
// pointer, which is why insert takes its address.
TEST(StringSet, InsertCopiesAndLookupFinds) {
  hash_table *set = nullptr;
  EXPECT_FALSE(hash_string_lookup(set, "a"));
  char text[] = "alpha";
  EXPECT_TRUE(hash_string_insert(&set, text));
  ASSERT_NE(set, nullptr);
  text[0] = 'A';  // the set holds its own copy
  EXPECT_TRUE(hash_string_lookup(set, "alpha"));
  EXPECT_FALSE(hash_string_lookup(set, "Alpha"));
  // False means the string was already there, and the set is unchanged.
  EXPECT_FALSE(hash_string_insert(&set, "alpha"));
  EXPECT_TRUE(hash_string_insert(&set, "Alpha"));
  free_string_set(set);
}

// A length of 4 stores "dir/" from "dir/file", and a length of 0 stores the whole string. The out
// pointer may be null, and it is left alone when the prefix is already in the set.
TEST(StringSet, InsertPrefixKeepsTheFirstBytes) {
  hash_table *set = nullptr;
  char const *copy = nullptr;
  EXPECT_TRUE(hash_string_insert_prefix(&set, "dir/file", 4, &copy));
  EXPECT_STREQ(copy, "dir/");
  EXPECT_TRUE(hash_string_lookup(set, "dir/"));
  EXPECT_FALSE(hash_string_lookup(set, "dir/file"));
  char const *again = nullptr;
  EXPECT_FALSE(hash_string_insert_prefix(&set, "dir/other", 4, &again));
  EXPECT_EQ(again, nullptr);
  EXPECT_TRUE(hash_string_insert_prefix(&set, "whole", 0, &copy));
  EXPECT_STREQ(copy, "whole");
  EXPECT_TRUE(hash_string_insert_prefix(&set, "many", 0, nullptr));
  free_string_set(set);
}

// Each temporary string dies at the end of its statement, so later lookups depend on the copies
// and on their surviving every rehash.
TEST(StringSet, ManyEntriesSurviveGrowth) {
  hash_table *set = nullptr;
  for (int i = 0; i < 500; i++) EXPECT_TRUE(hash_string_insert(&set, std::to_string(i).c_str()));
  for (int i = 0; i < 500; i++) EXPECT_TRUE(hash_string_lookup(set, std::to_string(i).c_str()));
  EXPECT_FALSE(hash_string_lookup(set, "500"));
  free_string_set(set);
}

}  // namespace
