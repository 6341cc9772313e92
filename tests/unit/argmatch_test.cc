// Keyword matching by abbreviation, and decimal parsing with overflow detection.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/argmatch.h"
#include "support/xstrtol.h"

namespace {
// Checks that argmatch returns an index into a word list, or -1 for no match and -2 for an
// ambiguous one, with a parallel array of values deciding which words are synonyms. The listing of
// valid words is compared with captured standard error. The xstrtoumax tests look at status and
// stored number separately, because some failures still store a useful number.
char const *const backup_args[] = {"none",     "off", "simple", "never", "existing",
                                   "nil",      "numbered", "t", nullptr};
int const backup_vals[] = {0, 0, 1, 1, 2, 2, 3, 3};

TEST(Argmatch, AbbreviationsAgainstSynonymGroups) {
  struct {
    char const *arg;
    ptrdiff_t expected;
  } const cases[] = {
      {"ex", 4},        // only "existing"
      {"n", -2},        // none, never, nil, numbered differ in value
      {"nu", 6},        // numbered
      {"t", 7},         // exact match wins over nothing else
      {"off", 1},       // exact
      {"si", 2},        // simple
      {"x", -1},        // nothing
      {"", -2},         // a prefix of every word
      {"existingx", -1} // longer than any word
  };
  for (auto const &c : cases)
    EXPECT_EQ(argmatch(c.arg, backup_args, backup_vals, sizeof *backup_vals), c.expected)
        << c.arg;
}

// Both words begin with "a". With the values 5 and 5 they count as one match and the first index,
// 0, comes back; with 5 and 6 the choice would matter, so the result is -2.
TEST(Argmatch, SynonymPrefixesAreOneMatch) {
  char const *const words[] = {"a-b", "a-c", nullptr};
  int const same[] = {5, 5};
  int const differ[] = {5, 6};
  EXPECT_EQ(argmatch("a", words, same, sizeof *same), 0);
  EXPECT_EQ(argmatch("a", words, differ, sizeof *differ), -2);
  // Without values any second prefix match is ambiguous.
  EXPECT_EQ(argmatch("a", words, nullptr, 0), -2);
}

TEST(Argmatch, ValidListGroupsSynonyms) {
  testing::internal::CaptureStderr();
  argmatch_valid(backup_args, backup_vals, sizeof *backup_vals);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Valid arguments are:\n"
            "  - `none', `off'\n"
            "  - `simple', `never'\n"
            "  - `existing', `nil'\n"
            "  - `numbered', `t'\n");
}

// An empty suffix list allows no suffix, yet "10k" still stores the 10 read before it. Overflow
// stores the largest value, which is also a valid input by itself, so only the status tells the
// two apart.
TEST(Xstrtoumax, PlainDecimal) {
  struct {
    char const *text;
    strtol_error code;
    uintmax_t value;
  } const cases[] = {
      {"10", LONGINT_OK, 10},
      {"  7", LONGINT_OK, 7},
      {"10k", LONGINT_INVALID_SUFFIX_CHAR, 10},
      {"-1", LONGINT_INVALID, 0},
      {" -1", LONGINT_INVALID, 0},
      {"", LONGINT_INVALID, 0},
      {"x", LONGINT_INVALID, 0},
      {"99999999999999999999", LONGINT_OVERFLOW, UINTMAX_MAX},
      {"18446744073709551615", LONGINT_OK, UINTMAX_MAX},
  };
  for (auto const &c : cases) {
    uintmax_t value = 0;
    EXPECT_EQ(xstrtoumax(c.text, nullptr, 10, &value, ""), c.code) << c.text;
    // When no number could be parsed the stored value is left unchecked, and the table's 0 is a
    // filler.
    if (c.code != LONGINT_INVALID) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// A suffix multiplies the number, and a bare suffix counts as 1: "3b" is 3 * 512 and "k" is 1024.
// With '0' in the list a second letter picks the base, so "2KB" is 2 * 1000 and "2KiB" is 2 *
// 1024.
TEST(Xstrtoumax, SizeSuffixes) {
  struct {
    char const *text;
    char const *suffixes;
    strtol_error code;
    uintmax_t value;
  } const cases[] = {
      {"2k", "bkm", LONGINT_OK, 2048},
      {"3b", "bkm", LONGINT_OK, 1536},
      {"1m", "bkm", LONGINT_OK, 1048576},
      {"k", "bkm", LONGINT_OK, 1024},
      {"2g", "bkm", LONGINT_INVALID_SUFFIX_CHAR, 2},
      {"2kx", "bkm", LONGINT_INVALID_SUFFIX_CHAR, 2048},
      {"2KB", "KB0", LONGINT_OK, 2000},
      {"2KiB", "KB0", LONGINT_OK, 2048},
      {"20000000000000000000k", "k", LONGINT_OVERFLOW, UINTMAX_MAX},
  };
  for (auto const &c : cases) {
    uintmax_t value = 0;
    EXPECT_EQ(xstrtoumax(c.text, nullptr, 10, &value, c.suffixes), c.code) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// A null list differs from an empty one: trailing text is no error and is left to the caller
// through the end pointer.
TEST(Xstrtoumax, NullSuffixListReportsTheEnd) {
  uintmax_t value;
  char *end;
  EXPECT_EQ(xstrtoumax("12abc", &end, 10, &value, nullptr), LONGINT_OK);
  EXPECT_EQ(value, 12u);
  EXPECT_EQ(std::string(end), "abc");
}
}  // namespace
