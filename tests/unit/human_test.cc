// Human-readable numbers.
#include "support/human.h"

#include <gtest/gtest.h>

#include <string>

namespace {
constexpr int totals_opts =
    HR_ROUND_UP | HR_AUTOSCALE | HR_POWERS_OF_1024 | HR_UNIT_LETTER | HR_BYTE_SUFFIX;

// The number n counts units of from bytes and the result is in units of to bytes. The text is
// copied into a std::string before buf goes out of scope.
std::string human(uintmax_t n, int opts, uintmax_t from = 1, uintmax_t to = 1) {
  char buf[LONGEST_HUMAN_READABLE + 1];
  return human_readable(n, buf, opts, from, to);
}

// One decimal is shown below 10, and any remainder rounds up: 1025/1024 gives 1.1, and 10239/1024
// gives 10 without a decimal. 1048575 rounds up to 1024KiB and so moves on to 1.0MiB.
TEST(HumanReadable, TotalsOptions) {
  struct {
    uintmax_t n;
    char const *text;
  } const cases[] = {{0, "0B"},          {1000, "1000B"},       {1023, "1023B"},
                     {1024, "1.0KiB"},   {1536, "1.5KiB"},      {1025, "1.1KiB"},
                     {10239, "10KiB"},   {10240, "10KiB"},      {20480, "20KiB"},
                     {1048575, "1.0MiB"}, {1048576, "1.0MiB"}, {UINTMAX_MAX, "16EiB"}};
  for (auto const &c : cases) EXPECT_EQ(human(c.n, totals_opts), c.text) << c.n;
}

// 1075/1024 = 1.0498 and 1076/1024 = 1.0508 lie on either side of the nearest-rounding border.
TEST(HumanReadable, OtherOptions) {
  struct {
    uintmax_t n;
    int opts;
    uintmax_t from, to;
    char const *text;
  } const cases[] = {
      {1024, totals_opts | HR_DROP_POINT_ZERO, 1, 1, "1KiB"},
      {1500, HR_AUTOSCALE | HR_UNIT_LETTER, 1, 1, "1.5k"},
      {1500000, HR_AUTOSCALE | HR_UNIT_LETTER, 1, 1, "1.5M"},
      {1075, HR_ROUND_NEAREST | HR_AUTOSCALE | HR_POWERS_OF_1024, 1, 1, "1.0"},
      {1076, HR_ROUND_NEAREST | HR_AUTOSCALE | HR_POWERS_OF_1024, 1, 1, "1.1"},
      {3, 0, 512, 1, "1536"},
      {1536, HR_ROUND_DOWN, 1, 1024, "1"},
      {1537, HR_ROUND_UP, 1, 1024, "2"},
      {1, HR_UNIT_LETTER | HR_SPACE_BEFORE_UNIT | HR_BYTE_SUFFIX | HR_POWERS_OF_1024, 1, 1024,
       "1 KiB"},
      // No exact integer way: 3 units of 1000 in units of 1024.
      {3, 0, 1000, 1024, "3"},
  };
  for (auto const &c : cases) EXPECT_EQ(human(c.n, c.opts, c.from, c.to), c.text) << c.n;
}

TEST(HumanReadable, GroupsDigitsInTheLocale) {
  if (!setlocale(LC_NUMERIC, "en_US.UTF-8")) GTEST_SKIP() << "no en_US.UTF-8 locale";
  EXPECT_EQ(human(1234567, HR_GROUP_DIGITS), "1,234,567");
  // The locale is process-wide, so it is set back to C for the tests that follow.
  setlocale(LC_NUMERIC, "C");
}
}  // namespace
