// Tests of exclusion lists, pattern files, single-pattern matching and case-insensitive comparison.
#include "support/exclude.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What the archiver gives --exclude entries by default.
constexpr int D = EXCLUDE_WILDCARDS | FNM_LEADING_DIR;

struct exclusion_case {
  const char *pattern;
  int options;
  const char *name;
  bool excluded;
};

// Each case is checked through a one-entry list and through exclude_fnmatch;
// the two must agree for every entry kind.
const exclusion_case exclusion_cases[] = {
    // Literal names with the leading-directory rule, unanchored.
    {"b", D, "b", true},
    {"b", D, "a/b", true},
    {"b", D, "a/b/c", true},
    {"b", D, "b/c", true},
    {"b", D, "a//b", true},
    {"b", D, "ab", false},
    {"b", D, "a/bc", false},
    {"a/b", D, "x/a/b/c", true},
    {"a/b", D, "a/bc", false},
    // Anchored: only the whole name and what lies below it.
    {"b", D | EXCLUDE_ANCHORED, "b", true},
    {"b", D | EXCLUDE_ANCHORED, "b/c", true},
    {"b", D | EXCLUDE_ANCHORED, "a/b", false},
    // Without the leading-directory rule a name below does not match.
    {"b", EXCLUDE_WILDCARDS, "a/b", true},
    {"b", EXCLUDE_WILDCARDS, "b/c", false},
    // Wildcards.
    {"*.o", D, "x.o", true},
    {"*.o", D, "d/x.o", true},
    {"*.o", D, "x.c", false},
    {"*.o", D | FNM_PATHNAME, "d/x.o", true},
    {"*.o", D | FNM_PATHNAME | EXCLUDE_ANCHORED, "d/x.o", false},
    {"*.o", D | EXCLUDE_ANCHORED, "d/x.o", true},
    {"?", D, "a/b", true},
    {"?", EXCLUDE_WILDCARDS | EXCLUDE_ANCHORED, "ab", false},
    {"[ab]c", D, "x/bc/y", true},
    {"*", EXCLUDE_WILDCARDS | EXCLUDE_ANCHORED | FNM_PERIOD, ".h", false},
    {"*", EXCLUDE_WILDCARDS | EXCLUDE_ANCHORED | FNM_PERIOD, "h", true},
    // Without EXCLUDE_WILDCARDS a star is an ordinary character.
    {"*.o", FNM_LEADING_DIR, "*.o", true},
    {"*.o", FNM_LEADING_DIR, "d/*.o/e", true},
    {"*.o", FNM_LEADING_DIR, "x.o", false},
    // An escaped star is a literal star.
    {"a\\*", D, "a*", true},
    {"a\\*", D, "ab", false},
    {"a\\*", D | FNM_NOESCAPE, "a\\x", true},
    {"a\\*", D | FNM_NOESCAPE, "a*", false},
    // Case folding, literal and pattern, with and without leading directories.
    {"Foo", D | FNM_CASEFOLD, "x/FOO/y", true},
    {"Foo", D | FNM_CASEFOLD, "fo", false},
    {"Foo", EXCLUDE_WILDCARDS | FNM_CASEFOLD, "foo/y", false},
    {"A/B", FNM_LEADING_DIR | FNM_CASEFOLD, "a/b/c", true},
    {"A/B", FNM_LEADING_DIR | FNM_CASEFOLD, "a/bc", false},
    {"*.TXT", D | FNM_CASEFOLD, "a/b.txt", true},
    {"Foo", D, "foo", false},
};

TEST(Exclude, PatternsOptionsNames) {
  for (const auto &c : exclusion_cases) {
    exclude *list = new_exclude();
    add_exclude(list, c.pattern, c.options);
    EXPECT_EQ(excluded_file_name(list, c.name), c.excluded)
        << c.pattern << " options " << std::hex << c.options << " name " << c.name;
    free_exclude(list);
  }
}

TEST(Exclude, FnmatchAgreesWithPatternEntries) {
  // exclude_fnmatch gets the raw text: only cases without escapes carry over to it.
  for (const auto &c : exclusion_cases) {
    if (std::string(c.pattern).find('\\') != std::string::npos) continue;
    EXPECT_EQ(exclude_fnmatch(c.pattern, c.name, c.options), c.excluded)
        << c.pattern << " options " << std::hex << c.options << " name " << c.name;
  }
}

TEST(Exclude, EmptyListExcludesNothing) {
  exclude *list = new_exclude();
  EXPECT_FALSE(excluded_file_name(list, "anything"));
  EXPECT_FALSE(excluded_file_name(list, ""));
  free_exclude(list);
}

TEST(Exclude, IncludeEntriesKeepOnlyWhatMatches) {
  exclude *list = new_exclude();
  add_exclude(list, "keep", D | EXCLUDE_INCLUDE);
  add_exclude(list, "*.c", D | EXCLUDE_INCLUDE);
  EXPECT_FALSE(excluded_file_name(list, "keep"));
  EXPECT_FALSE(excluded_file_name(list, "d/keep/x"));
  EXPECT_FALSE(excluded_file_name(list, "m.c"));
  EXPECT_TRUE(excluded_file_name(list, "other"));
  free_exclude(list);
}

size_t segment_count(const exclude *list) {
  size_t n = 0;
  for (const exclude_segment *s = list->head; s; s = s->next) n++;
  return n;
}

TEST(Exclude, EntriesGroupIntoSegments) {
  exclude *list = new_exclude();
  add_exclude(list, "a", D);
  add_exclude(list, "b*", D);
  add_exclude(list, "c", D);
  EXPECT_EQ(segment_count(list), 3u);
  add_exclude(list, "d", D);
  add_exclude(list, "d", D);  // a duplicate is dropped
  EXPECT_EQ(segment_count(list), 3u);
  EXPECT_EQ(list->tail->type, exclude_literal_segment);
  EXPECT_EQ(hash_get_n_entries(list->tail->table), 2u);

  // FNM_PATHNAME does not change how literal names match; anchoring does.
  add_exclude(list, "e", D | FNM_PATHNAME);
  EXPECT_EQ(segment_count(list), 3u);
  add_exclude(list, "f", D | EXCLUDE_ANCHORED);
  EXPECT_EQ(segment_count(list), 4u);

  // Patterns share a segment whatever their options, unless include differs.
  for (const char *p : {"p1*", "p2*", "p3*", "p4*", "p5*"}) add_exclude(list, p, D | FNM_CASEFOLD);
  add_exclude(list, "p6*", EXCLUDE_WILDCARDS | FNM_PATHNAME);
  EXPECT_EQ(segment_count(list), 5u);
  EXPECT_EQ(list->tail->count, 6u);
  EXPECT_EQ(list->tail->capacity, 6u);

  EXPECT_TRUE(excluded_file_name(list, "x/c/y"));
  EXPECT_TRUE(excluded_file_name(list, "P3x"));       // its entry's own case folding
  EXPECT_FALSE(excluded_file_name(list, "x/p6a/q"));  // its entry has no leading-directory rule
  EXPECT_TRUE(excluded_file_name(list, "x/p6a"));
  EXPECT_FALSE(excluded_file_name(list, "x/f"));  // anchored
  EXPECT_FALSE(excluded_file_name(list, "zzz"));

  // An include segment after exclude ones: what it does not keep is excluded.
  add_exclude(list, "p7*", D | EXCLUDE_INCLUDE);
  EXPECT_EQ(segment_count(list), 6u);
  EXPECT_FALSE(excluded_file_name(list, "p7x"));
  EXPECT_TRUE(excluded_file_name(list, "zzz"));
  free_exclude(list);
}

TEST(Exclude, WildcardTest) {
  struct {
    const char *pattern;
    int options;
    bool wild;
  } cases[] = {
      {"abc", 0, false},
      {"a*", 0, true},
      {"a?c", 0, true},
      {"[a", 0, true},
      {"]", 0, true},
      {"a\\*", 0, false},
      {"a\\*", FNM_NOESCAPE, true},
      {"a\\", 0, false},
      {"\\\\*", 0, true},
      {"\\a\\b", 0, false},
      {"", 0, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(fnmatch_pattern_has_wildcards(c.pattern, c.options), c.wild) << c.pattern;
}

// Records the patterns handed to the adder.
std::vector<std::string> added;
void record(exclude *, const char *text, int options) {
  EXPECT_EQ(options, 42);
  added.push_back(text);
}

class PatternFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/exclude_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/patterns";
    added.clear();
  }
  void TearDown() override {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  void write(const std::string &bytes) {
    FILE *f = fopen(path_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  std::string dir_, path_;
};

TEST_F(PatternFile, LinesAndTerminators) {
  using namespace std::string_literals;
  struct {
    std::string bytes;
    char line_end;
    std::vector<std::string> patterns;
  } cases[] = {
      {"x\n  \ny  \n", '\n', {"x", "y"}},
      {"x\ny", '\n', {"x", "y"}},
      {"\n\n \t\n", '\n', {}},
      {"", '\n', {}},
      {" lead\t \n", '\n', {" lead"}},
      {"a\0\0b\0"s, '\0', {"a", "", "b"}},
      {"a \0b"s, '\0', {"a ", "b"}},
      {"a\nb\0"s, '\0', {"a\nb"}},
      {"a;b;", ';', {"a", "b"}},
  };
  for (const auto &c : cases) {
    write(c.bytes);
    added.clear();
    EXPECT_EQ(add_exclude_file(record, nullptr, path_.c_str(), 42, c.line_end), 0);
    EXPECT_EQ(added, c.patterns) << "input of " << c.bytes.size() << " bytes";
  }
}

TEST_F(PatternFile, FeedsTheList) {
  write("*.o\nsrc/gen  \n\nCORE\n");
  exclude *list = new_exclude();
  ASSERT_EQ(add_exclude_file(add_exclude, list, path_.c_str(), D, '\n'), 0);
  EXPECT_TRUE(excluded_file_name(list, "a/b.o"));
  EXPECT_TRUE(excluded_file_name(list, "x/src/gen/y.c"));
  EXPECT_TRUE(excluded_file_name(list, "CORE"));
  EXPECT_FALSE(excluded_file_name(list, "src/main.c"));
  EXPECT_FALSE(excluded_file_name(list, "core"));
  free_exclude(list);
}

TEST_F(PatternFile, Failures) {
  errno = 0;
  EXPECT_EQ(add_exclude_file(record, nullptr, (dir_ + "/missing").c_str(), 42, '\n'), -1);
  EXPECT_EQ(errno, ENOENT);
  // A directory opens but cannot be read.
  errno = 0;
  EXPECT_EQ(add_exclude_file(record, nullptr, dir_.c_str(), 42, '\n'), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(added.empty());
}

TEST_F(PatternFile, StandardInputIsReadButNotClosed) {
  write("one\ntwo\n");
  int saved = dup(0);
  ASSERT_TRUE(freopen(path_.c_str(), "r", stdin));
  EXPECT_EQ(add_exclude_file(record, nullptr, "-", 42, '\n'), 0);
  EXPECT_EQ(added, (std::vector<std::string>{"one", "two"}));
  EXPECT_NE(fcntl(fileno(stdin), F_GETFD), -1);
  EXPECT_TRUE(feof(stdin));
  dup2(saved, 0);
  close(saved);
  clearerr(stdin);
}

// Sets a locale for one test and restores the C locale afterwards.
class InLocale : public ::testing::Test {
 protected:
  void TearDown() override { setlocale(LC_ALL, "C"); }
  void use(const char *name) {
    if (!setlocale(LC_ALL, name)) GTEST_SKIP() << "no locale " << name;
  }
};

TEST_F(InLocale, CaseInsensitiveComparisonSingleByte) {
  use("C");
  const char *s = "Same";
  EXPECT_EQ(mbscasecmp(s, s), 0);
  EXPECT_LT(mbscasecmp("ABC", "abd"), 0);
  EXPECT_GT(mbscasecmp("abc", "ab"), 0);
  EXPECT_LT(mbscasecmp("ab", "ABC"), 0);
  EXPECT_EQ(mbscasecmp("MiXeD", "mIxEd"), 0);
  EXPECT_EQ(mbscasecmp("a\xff", "A\xff"), 0);
  EXPECT_EQ(mbscasecmp("\xff", "a"), 0xff - 'a');
  EXPECT_EQ(mbscasecmp("[", "{"), '[' - '{');  // '[' is not a letter: no folding
}

TEST_F(InLocale, CaseInsensitiveComparisonMultibyte) {
  use("C.UTF-8");
  EXPECT_LT(mbscasecmp("ABC", "abd"), 0);
  EXPECT_GT(mbscasecmp("abc", "ab"), 0);
  EXPECT_EQ(mbscasecmp("\xc3\x84rger", "\xc3\xa4RGER"), 0);  // Ärger, äRGER
  EXPECT_GT(mbscasecmp("\xc3\xa4", "\xc3\xa3"), 0);
  // Invalid bytes sort after valid characters, and among themselves by bytes.
  EXPECT_GT(mbscasecmp("\xff", "a"), 0);
  EXPECT_LT(mbscasecmp("a", "\xff"), 0);
  EXPECT_EQ(mbscasecmp("x\xff", "X\xff"), 0);
  EXPECT_LT(mbscasecmp("\xfe", "\xff"), 0);
  // A lead byte without its continuation is an invalid character of one byte.
  EXPECT_LT(mbscasecmp("\xc3", "\xc3\xff"), 0);
  EXPECT_GT(mbscasecmp("\xc3\xff", "\xc3"), 0);
}

TEST_F(InLocale, CaseFoldedLiteralsInMultibyteLocale) {
  use("C.UTF-8");
  exclude *list = new_exclude();
  add_exclude(list, "\xc3\x84RGER", D | FNM_CASEFOLD);  // ÄRGER
  EXPECT_TRUE(excluded_file_name(list, "x/\xc3\xa4rger/y"));
  EXPECT_TRUE(excluded_file_name(list, "\xc3\xa4Rger"));
  EXPECT_FALSE(excluded_file_name(list, "arger"));
  free_exclude(list);
}

TEST(Exclude, Strnlen1) {
  EXPECT_EQ(strnlen1("abc", 10), 4u);
  EXPECT_EQ(strnlen1("abc", 2), 2u);
  EXPECT_EQ(strnlen1("", 1), 1u);
}

}  // namespace
