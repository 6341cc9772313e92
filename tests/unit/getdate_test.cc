// Tests of the free-form date parser against a fixed reference time.
#include "support/getdate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "support/c_ctype.h"
#include "support/gettime.h"

namespace {

// Wednesday 2021-06-09 14:25:36.123456789 UTC.
constexpr time_t ref_sec = 1623248736;
// Nonzero on purpose: a result that carries it kept the reference's time of day, while one with
// zero nanoseconds had its time set by the text or reset to midnight.
constexpr long ref_ns = 123456789;
constexpr struct timespec reference = {ref_sec, ref_ns};

constexpr time_t day = 86400;
constexpr time_t ref_midnight = 1623196800;  // 2021-06-09 00:00 UTC

constexpr char const *utc = "UTC0";
// The daylight-saving rules are spelled out, from the second Sunday in March to the first Sunday
// in November, so the cases do not depend on an installed zone database.
constexpr char const *new_york = "EST5EDT,M3.2.0,M11.1.0";

// No valid result can have this value, because nanoseconds run from 0 to 999999999 even for times
// before 1970.
constexpr long rejected = -1;  // as nanoseconds: the text must be rejected

struct date_case {
  char const *tz;
  char const *text;
  int64_t seconds;
  long nanoseconds;  // or rejected
};

// Sets the zone for the whole process, or removes the variable when tz is null. tzset makes the C
// library take over the change.
void set_tz(char const *tz) {
  if (tz)
    setenv("TZ", tz, 1);
  else
    unsetenv("TZ");
  tzset();
}

class GetDate : public testing::TestWithParam<date_case> {
 protected:
  // Runs after a failed ASSERT too, so the zone of one case cannot reach the next.
  void TearDown() override { set_tz(nullptr); }
};

TEST_P(GetDate, GivesExactTime) {
  date_case const &c = GetParam();
  set_tz(c.tz);
  // The value -7 is a marker: a rejected text must leave the caller's result untouched, and the
  // check below looks for it in both fields.
  struct timespec result = {-7, -7};
  bool ok = get_date(&result, c.text, &reference);
  if (c.nanoseconds == rejected) {
    EXPECT_FALSE(ok) << '"' << c.text << "\" gave " << result.tv_sec << '.' << result.tv_nsec;
    EXPECT_EQ(result.tv_sec, -7);
    EXPECT_EQ(result.tv_nsec, -7);
  } else {
    ASSERT_TRUE(ok) << '"' << c.text << '"';
    EXPECT_EQ(result.tv_sec, c.seconds) << '"' << c.text << '"';
    EXPECT_EQ(result.tv_nsec, c.nanoseconds) << '"' << c.text << '"';
  }
  // Whatever the text did with TZ, the caller's setting is back.
  char const *tz = getenv("TZ");
  // Every case passes a zone, so TZ must be set here. The ASSERT also keeps a null pointer out of
  // the string comparison.
  ASSERT_NE(tz, nullptr);
  EXPECT_STREQ(tz, c.tz);
}

// Fractions are rounded down, towards earlier times, and never leave a negative nanosecond field.
// So -1.25 becomes second -2 plus 750000000, and -0.9999999999, which has more than nine digits,
// goes down to exactly -1. Both ends of the 64-bit range are accepted, but the lowest second with
// a further -.5 is rejected, since rounding down would need one second less than the type can
// hold. A time stamp cannot be combined with another number or a second stamp.
INSTANTIATE_TEST_SUITE_P(
    TimeStamps, GetDate,
    testing::Values(
        date_case{utc, "@100.5", 100, 500000000}, date_case{utc, "@-1.25", -2, 750000000},
        date_case{utc, " @ 0", 0, 0}, date_case{utc, "@1,9999999999", 1, 999999999},
        date_case{utc, "@-0.0000000001", -1, 999999999}, date_case{utc, "@-0.9999999999", -1, 0},
        date_case{utc, "@+7", 7, 0}, date_case{utc, "@9223372036854775807", INT64_MAX, 0},
        date_case{utc, "@-9223372036854775808", INT64_MIN, 0},
        date_case{utc, "@9223372036854775808", 0, rejected},
        date_case{utc, "@-9223372036854775808.5", 0, rejected}, date_case{utc, "@1 2", 0, rejected},
        date_case{utc, "1 @2", 0, rejected}, date_case{utc, "@", 0, rejected},
        // A time stamp is taken as written, zone or not.
        date_case{new_york, "TZ=\"XXX-3\" @5", 5, 0}));

// A text without a time of day means midnight, and an empty one means midnight of the reference
// day. Slashes put the month first, so 01/02/03 is 2 January 2003, unless a four-digit year leads.
// With dashes 04-01-15 starts with the year. In "jan 15 1" the 1 is an hour, giving 01:00 in the
// reference year, and 69 fails as an hour. In "2004-01-15 2005" the last number is 20:05.
// Impossible days such as 29 February 2003 are rejected, not carried into March, and an unclosed
// parenthesis hides the rest of the text.
INSTANTIATE_TEST_SUITE_P(
    CalendarDates, GetDate,
    testing::Values(
        date_case{utc, "", ref_midnight, 0}, date_case{utc, " \t\n", ref_midnight, 0},
        date_case{utc, "0", ref_midnight, 0}, date_case{utc, "2004-01-15", 1074124800, 0},
        date_case{utc, "04-01-15", 1074124800, 0}, date_case{utc, "01/02/03", 1041465600, 0},
        date_case{utc, "1999/12/31", 946598400, 0}, date_case{utc, "15 jan 2004", 1074124800, 0},
        date_case{utc, "jan 15, 2004", 1074124800, 0}, date_case{utc, "15-jan-2004", 1074124800, 0},
        date_case{utc, "jan-15-2004", 1074124800, 0}, date_case{utc, "15-Jan-04", 1074124800, 0},
        date_case{utc, "JAN. 15 2004", 1074124800, 0},
        date_case{utc, "January 15 2004", 1074124800, 0}, date_case{utc, "20040115", 1074124800, 0},
        date_case{utc, "feb 29 2004", 1078012800, 0}, date_case{utc, "feb 29 2003", 0, rejected},
        date_case{utc, "jan 32 2004", 0, rejected}, date_case{utc, "2004-13-01", 0, rejected},
        date_case{utc, "2004+01+15", 0, rejected}, date_case{utc, "jan", 0, rejected},
        date_case{utc, "jan -15", 0, rejected},
        // The number after day and month is always their year.
        date_case{utc, "15 jan 10:30", 0, rejected},
        date_case{utc, "2004-01-15 2004-01-16", 0, rejected},
        date_case{utc, "2004-01-15 (note", 1074124800, 0},
        date_case{utc, "2004-01-15 (a (nested) note) 10:30", 1074162600, 0},
        // After a date without a year, a number is its year only with more than two digits
        // (or after a time); a year already written makes the number a time of day.
        date_case{utc, "jan 15 69", 0, rejected}, date_case{utc, "jan 15 1", 1610672400, 0},
        date_case{utc, "2004-01-15 2005", 1074197100, 0},
        date_case{utc, "10:30 jan 15 99", 916396200, 0},
        date_case{utc, "jan 99999999999 2004", 0, rejected},
        date_case{utc, "99999999999-01-01", 0, rejected}));

// With am or pm the hour must be 1 to 12, and 12 stands for 0 before the meridian is added: 12am
// is midnight and 12pm is noon. Without one the hours run from 0 to 23, so 24:00 is rejected. The
// bare number 2004 is read as 20:04, which is 72240 seconds after midnight. The fraction of a
// second may follow a point or a comma, and only one time of day is allowed.
INSTANTIATE_TEST_SUITE_P(
    TimesOfDay, GetDate,
    testing::Values(date_case{utc, "12am", ref_midnight, 0},
                    date_case{utc, "12pm", ref_midnight + 12 * 3600, 0},
                    date_case{utc, "11 p.m.", ref_midnight + 23 * 3600, 0},
                    date_case{utc, "13pm", 0, rejected}, date_case{utc, "0am", 0, rejected},
                    date_case{utc, "10:30 pm", 1623277800, 0},
                    date_case{utc, "10:30:15.5", 1623234615, 500000000},
                    date_case{utc, "10:30:15,25 am", 1623234615, 250000000},
                    date_case{utc, "1030", ref_midnight + 10 * 3600 + 30 * 60, 0},
                    // Up to four digits alone are a time, not a year.
                    date_case{utc, "2004", 1623269040, 0}, date_case{utc, "24:00", 0, rejected},
                    date_case{utc, "10:60", 0, rejected},
                    date_case{utc, "10:30 11:30", 0, rejected},
                    date_case{utc, "10:", 0, rejected}));

// An offset written in the text is positive east of UTC and is subtracted: 10:30 +0530 is 05:00
// UTC. Offsets up to 24 hours are accepted, so +24 lands on the day before. DST after a zone name
// adds an hour, which makes 10:30 CET DST 08:30 UTC. The T in a date and time counts as a zone, so
// a trailing Z is a second one and is rejected. A zone without a time of day does not reset the
// clock to midnight, as "UTC +1 hour" shows.
INSTANTIATE_TEST_SUITE_P(
    Zones, GetDate,
    testing::Values(
        date_case{utc, "10:30 +0530", 1623214800, 0}, date_case{utc, "10:30 UTC+5", 1623216600, 0},
        date_case{utc, "10:30 UTC+05:30", 1623214800, 0},
        date_case{utc, "10:30 -08:30", 1623265200, 0}, date_case{utc, "10:30 +24", 1623148200, 0},
        date_case{utc, "10:30 +25", 0, rejected}, date_case{utc, "10:30 +2401", 0, rejected},
        date_case{utc, "10:30 UTC+9999999999999999", 0, rejected},
        date_case{utc, "10:30 UTC+999999999999999999:00", 0, rejected},
        // -5 is the time's zone; "days" alone is one day.
        date_case{utc, "10:30 -5 days", 1623339000, 0},
        // T is the military zone seven hours east.
        date_case{utc, "2004-01-15T10:30", 1074137400, 0},
        date_case{utc, "2004-01-15 10:30 EST", 1074180600, 0},
        date_case{utc, "Sun, 29 Feb 2004 16:21:42 -0800", 1078100502, 0},
        date_case{utc, "2004-01-15T10:30Z", 0, rejected},
        date_case{utc, "10:30 EDT", 1623249000, 0}, date_case{utc, "10:30 CET DST", 1623227400, 0},
        date_case{utc, "10:30 x", 1623195000, 0}, date_case{utc, "10:30 j", 0, rejected},
        date_case{utc, "10:30 U.T.C.", 1623234600, 0},
        // Words are looked up by their first 19 characters.
        date_case{utc, "10:30 U.T.C..............X", 1623234600, 0},
        date_case{utc, "10:30 UTC PST", 0, rejected},
        date_case{utc, "UTC +1 hour", ref_sec + 3600, ref_ns},
        // Local zone names say whether daylight saving is in effect.
        date_case{new_york, "2004-07-01 12:00", 1088697600, 0},
        date_case{new_york, "2004-07-01 12:00 EDT", 1088697600, 0},
        date_case{new_york, "2004-01-15 12:00 EST", 1074186000, 0},
        date_case{new_york, "10:30 EST UTC", 0, rejected},
        date_case{new_york, "EST EDT", 0, rejected},
        // A time in the daylight-saving gap exists only with a zone named.
        date_case{new_york, "2021-03-14 02:30", 0, rejected},
        date_case{new_york, "2021-03-14 02:30 UTC", 1615689000, 0}));

// Zone strings in TZ count positive to the west, the opposite of offsets in the text, so EST5
// turns 10:30 into 15:30 UTC. For XXX-12 the reference is 02:25 on June 10, and midnight of that
// day is 12:00 UTC on June 9. Adding "today" keeps the reference's time of day, and so its exact
// second. The setting must be closed by its quote and may appear once.
INSTANTIATE_TEST_SUITE_P(
    TzSettings, GetDate,
    testing::Values(date_case{utc, "TZ=\"EST5\" 2004-01-15 10:30", 1074180600, 0},
                    date_case{new_york, " TZ=\"UTC0\"2004-01-15 10:30", 1074162600, 0},
                    date_case{utc, "TZ=\"<-03>3\" 2004-01-15 10:00", 1074171600, 0},
                    // The reference time is taken in the zone asked for: it is already
                    // June 10 there.
                    date_case{utc, "TZ=\"XXX-12\"", 1623240000, 0},
                    date_case{utc, "TZ=\"XXX-12\" today", ref_sec, ref_ns},
                    date_case{utc, "TZ=\"EST\\5\" 10:30", 0, rejected},
                    date_case{utc, "TZ=\"EST5 10:30", 0, rejected},
                    date_case{utc, "TZ=\"EST5\" TZ=\"UTC0\" 10:30", 0, rejected}));

// Relative items without a date or time keep the reference's clock time and nanoseconds, but after
// a written date they count from midnight. "1 hour 2 mins 3 secs ago" is 3600 + 120 - 3 = 3717
// seconds ahead. Negative fractions borrow a second: -1.25 is 2 seconds back and 750000000
// nanoseconds forward. "jan 31 2004 +1 month" is February 31, which becomes March 2 in a leap
// year. A fraction is accepted with seconds but not with minutes or alone.
INSTANTIATE_TEST_SUITE_P(
    RelativeItems, GetDate,
    testing::Values(
        date_case{utc, "3 days ago", ref_sec - 3 * day, ref_ns},
        date_case{utc, "next week", ref_sec + 7 * day, ref_ns},
        date_case{utc, "last year", 1591712736, ref_ns},
        date_case{utc, "tomorrow", ref_sec + day, ref_ns},
        date_case{utc, "yesterday", ref_sec - day, ref_ns}, date_case{utc, "now", ref_sec, ref_ns},
        date_case{utc, "today", ref_sec, ref_ns},
        date_case{utc, "2 fortnights", ref_sec + 28 * day, ref_ns},
        date_case{utc, "+1 month", 1625840736, ref_ns},
        // "ago" turns back only the item it follows.
        date_case{utc, "1 hour 2 mins 3 secs ago", ref_sec + 3717, ref_ns},
        date_case{utc, "1.5 seconds", ref_sec + 1, ref_ns + 500000000},
        date_case{utc, "-1.25 seconds", ref_sec - 2, ref_ns + 750000000},
        date_case{utc, "1.9 sec ago", ref_sec - 2, ref_ns + 100000000},
        date_case{utc, "2004-01-15 tomorrow", 1074124800 + day, 0},
        // The month is added first and mktime then carries the excess day.
        date_case{utc, "jan 31 2004 +1 month", 1078185600, 0},
        date_case{utc, "tomorrow ago", 0, rejected}, date_case{utc, "3 days ago ago", 0, rejected},
        date_case{utc, "1.5 minutes", 0, rejected}, date_case{utc, "1.5", 0, rejected}));

// The reference is a Wednesday. A plain day name means its next occurrence, today included, at
// midnight. "next" moves on a week only when today is that day: next wednesday is 7 days ahead,
// but next thursday is tomorrow, the same as thursday. "2 thursday" is one week after that, 8 days
// ahead, and "last wednesday" is 7 days back.
INSTANTIATE_TEST_SUITE_P(Weekdays, GetDate,
                         testing::Values(date_case{utc, "wednesday", ref_midnight, 0},
                                         date_case{utc, "wed,", ref_midnight, 0},
                                         date_case{utc, "thursday", 1623283200, 0},
                                         date_case{utc, "thurs", 1623283200, 0},
                                         date_case{utc, "tue.", 1623715200, 0},
                                         date_case{utc, "next wednesday", 1623801600, 0},
                                         date_case{utc, "last wednesday", 1622592000, 0},
                                         date_case{utc, "next thursday", 1623283200, 0},
                                         date_case{utc, "2 thursday", 1623888000, 0},
                                         date_case{utc, "monday 10:00", 1623664800, 0},
                                         date_case{utc, "monday friday", 0, rejected},
                                         date_case{utc, "99999999999 monday", 0, rejected}));

// The large counts must be refused before they wrap around. Some fail when converted to seconds,
// and the lowest 64-bit number fails under "ago" because its negation does not fit. In the last
// case each count fits, but 4611686018427387904 is 2 to the power 62, and two of them exceed the
// largest value by one.
INSTANTIATE_TEST_SUITE_P(
    BadTexts, GetDate,
    testing::Values(date_case{utc, "hello", 0, rejected}, date_case{utc, "ago", 0, rejected},
                    date_case{utc, "2004-01-15 #", 0, rejected},
                    date_case{utc, "2004-01-15 10:30 \xc3\xa9", 0, rejected},
                    date_case{utc, "99999999999999999999", 0, rejected},
                    date_case{utc, "10 -5", 0, rejected},
                    date_case{utc, "9223372036854775807 years", 0, rejected},
                    date_case{utc, "9223372036854775807 hours", 0, rejected},
                    date_case{utc, "9223372036854775807 seconds", 0, rejected},
                    date_case{utc, "9223372036854775807 fortnights", 0, rejected},
                    date_case{utc, "-9223372036854775808 seconds ago", 0, rejected},
                    date_case{utc, "4611686018427387904 days 4611686018427387904 days", 0,
                              rejected}));

// The C library's mktime returns -1 for failure as well as for the last second before 1970. Both a
// relative and a written date reach that second here, and neither may be taken for an error.
TEST(GetDateMinusOne, IsAValidResult) {
  set_tz(utc);
  struct timespec ref = {86399, 0};  // 1970-01-01 23:59:59
  struct timespec result = {};
  ASSERT_TRUE(get_date(&result, "yesterday", &ref));
  EXPECT_EQ(result.tv_sec, -1);
  ASSERT_TRUE(get_date(&result, "1969-12-31 23:59:59", &ref));
  EXPECT_EQ(result.tv_sec, -1);
  set_tz(nullptr);
}

TEST(GetDateTz, UnsetStaysUnset) {
  set_tz(nullptr);
  struct timespec result;
  ASSERT_TRUE(get_date(&result, "TZ=\"EST5\" 2004-01-15 10:30", &reference));
  EXPECT_EQ(result.tv_sec, 1074180600);
  // The parser has to remove the variable again. Leaving it set to an empty string would not
  // restore the caller's state.
  EXPECT_EQ(getenv("TZ"), nullptr);
}

// A null reference stands for the current time. Two clock readings enclose the call, and only
// whole seconds are compared with them; the nanoseconds are checked for range alone.
TEST(GetDateNow, DefaultsToTheClock) {
  set_tz(utc);
  struct timespec before, result, after;
  gettime(&before);
  ASSERT_TRUE(get_date(&result, "now", nullptr));
  gettime(&after);
  EXPECT_LE(before.tv_sec, result.tv_sec);
  EXPECT_LE(result.tv_sec, after.tv_sec);
  EXPECT_GE(result.tv_nsec, 0);
  EXPECT_LT(result.tv_nsec, 1000000000);
  set_tz(nullptr);
}

TEST(CCtype, ClassesAreAsciiOnly) {
  std::string space, blank, punct, xdigit;
  // The range goes one past the byte values at both ends, taking in -1, the usual value of EOF.
  // Accepted characters are collected in code order, so the expected strings must be sorted the
  // same way.
  for (int c = -1; c <= 256; c++) {
    if (c_isspace(c)) space += static_cast<char>(c);
    if (c_isblank(c)) blank += static_cast<char>(c);
    if (c_ispunct(c)) punct += static_cast<char>(c);
    if (c_isxdigit(c)) xdigit += static_cast<char>(c);
  }
  EXPECT_EQ(space, "\t\n\v\f\r ");
  EXPECT_EQ(blank, "\t ");
  EXPECT_EQ(punct, "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
  EXPECT_EQ(xdigit, "0123456789ABCDEFabcdef");
  EXPECT_FALSE(c_isalpha(0xe9));
  EXPECT_FALSE(c_isprint(127));
  EXPECT_TRUE(c_iscntrl(127));
  EXPECT_FALSE(c_isascii(128));
  EXPECT_EQ(c_toupper('q'), 'Q');
  // 0xe9 is a letter in Latin-1, but here it belongs to no class and has no other case.
  EXPECT_EQ(c_toupper(0xe9), 0xe9);
  EXPECT_EQ(c_tolower('Q'), 'q');
  // The bracket comes directly after Z in ASCII, so this catches a letter range that is one too
  // long.
  EXPECT_EQ(c_tolower('['), '[');
}

}  // namespace
