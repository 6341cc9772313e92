// Tests of the volume module: label suffixes and patterns, the volume-number
// file, and the totals lines.
#include "src/volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scratch_dir.h"
#include "src/buffer.h"
#include "src/settings.h"

namespace {

// Takes over a malloc'd string and frees it. Null becomes "(none)", so the tables can tell no
// result from an empty one.
std::string take(char *s) {
  if (!s) return "(none)";
  std::string r = s;
  free(s);
  return r;
}

TEST(VolumeLabel, SuffixIsDropped) {
  // The suffix is " Volume " followed by digits alone, possibly none, and some text must stand
  // before it: " Volume 3" therefore has no result. Only the last suffix goes, so "a Volume 1
  // Volume 2" leaves "a Volume 1".
  struct {
    char const *label;
    char const *want;
  } const cases[] = {
      {"Backup Volume 12", "Backup"},
      {"Backup Volume 1", "Backup"},
      {"Backup Volume ", "Backup"},
      {"B Volume 3", "B"},
      {" Volume 3", "(none)"},
      {"Backup Vol 3", "(none)"},
      {"Backup Volume12", "(none)"},
      {"Backup", "(none)"},
      {"12", "(none)"},
      {"", "(none)"},
      {"Volume 3", "(none)"},
      {"a Volume 1 Volume 2", "a Volume 1"},
  };
  for (auto const &c : cases)
    EXPECT_EQ(take(drop_volume_label_suffix(c.label)), c.want) << '"' << c.label << '"';
}

TEST(VolumeLabel, PatternMatchesWholeOrWithoutSuffix) {
  // With multi set, a label that does not match whole is tried again without its volume suffix.
  // "Backup Volume 2" then matches "Backup", but not "Back", since the pattern must still cover
  // what remains.
  struct {
    char const *pattern;
    bool multi;
    char const *label;
    bool want;
  } const cases[] = {
      {"Backup", false, "Backup", true},
      {"Back*", false, "Backup Volume 2", true},
      {"Backup", false, "Backup Volume 2", false},
      {"Backup", true, "Backup Volume 2", true},
      {"Back", true, "Backup Volume 2", false},
      {"Backup", true, "Backup Vol 2", false},
      {"B?ckup", true, "Backup Volume 9", true},
      {"backup", true, "Backup Volume 9", false},
      {"*/x", false, "a/x", true},
  };
  for (auto const &c : cases) {
    volume_label_option = c.pattern;
    multi_volume_option = c.multi;
    EXPECT_EQ(check_label_pattern(c.label), c.want) << c.pattern << " " << c.label;
  }
  // These options are global, so they are put back for the tests that follow.
  volume_label_option = nullptr;
  multi_volume_option = false;
}

// Gives each test both counters at 1 and a volume-number file name in its own scratch directory;
// the file itself is not created, so a test can begin with it missing.
class VolumeNumberTest : public testing::Test {
 protected:
  void SetUp() override {
    global_volno = volno = 1;
    name = dir / "vn";
    // The option only borrows name's characters, so name must not change while the option is set.
    volno_file_option = name.c_str();
  }
  // The option is cleared before name is destroyed with the fixture, as it would otherwise dangle.
  void TearDown() override { volno_file_option = nullptr; }

  std::string contents() {
    FILE *f = fopen(name.c_str(), "r");
    if (!f) return "(missing)";
    char buf[64] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    return std::string(buf, n);
  }

  scratch_dir dir;
  std::string name;
};

TEST_F(VolumeNumberTest, ReadGrowAndWriteBack) {
  init_volume_number();  // missing: nothing changes
  EXPECT_EQ(global_volno, 1);
  // Leading blanks and the text after the digits are passed over, giving 41. Only global_volno is
  // taken from the file; volno stays at 1.
  dir.file("vn", "  41 trailing\n");
  init_volume_number();
  EXPECT_EQ(global_volno, 41);
  EXPECT_EQ(volno, 1);
  increase_volume_number();
  EXPECT_EQ(global_volno, 42);
  EXPECT_EQ(volno, 2);
  // The file is rewritten whole: the blanks and the trailing text are gone, leaving the number and
  // a newline.
  closeout_volume_number();
  EXPECT_EQ(contents(), "42\n");
}

TEST_F(VolumeNumberTest, BadNumbersAreFatal) {
  // 2147483648 is one more than the largest 32-bit int. EXPECT_EXIT runs each call in a child
  // process, so the exit does not end the loop.
  for (char const *text : {"x", "-3", "", "2147483648"}) {
    dir.file("vn", text);
    EXPECT_EXIT(init_volume_number(), testing::ExitedWithCode(2),
                "vn: contains invalid volume number")
        << '"' << text << '"';
  }
  // The largest accepted value can be read, but the step to the next volume must stop the run
  // instead of wrapping.
  dir.file("vn", "2147483647");
  init_volume_number();
  EXPECT_EQ(global_volno, 2147483647);
  EXPECT_EXIT(increase_volume_number(), testing::ExitedWithCode(2), "Volume number overflow");
}

// The text print_stats writes for n with the given duration.
std::string stats_line(char const *text, double n, double seconds) {
  // print_stats takes the elapsed time from this global, which is why it is set here and returned
  // to 0 after the text has been read back.
  duration = seconds;
  FILE *f = tmpfile();
  if (!f) return "(no file)";
  print_stats(f, text, n);
  rewind(f);
  char buf[1024] = {};
  size_t len = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  duration = 0;
  return std::string(buf, len);
}

std::string printf_whole(double n) {
  // The largest double has 309 digits before the point, so 512 bytes hold it.
  char buf[512];
  snprintf(buf, sizeof buf, "%.0f", n);
  return buf;
}

TEST(Totals, LinesShowBytesHumanSizesAndRates) {
  // The rate is n divided by seconds: 1048576 over 4 is 262144, shown as 256KiB/s. A zero or
  // negative duration gives a question mark. 1e20 bytes are about 87EiB, but the size shown stops
  // at 16EiB, which is 2^64.
  struct {
    double n;
    double seconds;
    char const *want;
  } const cases[] = {
      {20480, 0, "Total bytes read: 20480 (20KiB, ?/s)\n"},
      {20480, 2, "Total bytes read: 20480 (20KiB, 10KiB/s)\n"},
      {0, 1, "Total bytes read: 0 (0B, 0B/s)\n"},
      {1000, 1, "Total bytes read: 1000 (1000B, 1000B/s)\n"},
      {1536, 1, "Total bytes read: 1536 (1.5KiB, 1.5KiB/s)\n"},
      {1048576, 4, "Total bytes read: 1048576 (1.0MiB, 256KiB/s)\n"},
      {10240, -1, "Total bytes read: 10240 (10KiB, ?/s)\n"},
      // A rate of 2^64 bytes per second or more is not told.
      {1e20, 1, "Total bytes read: 100000000000000000000 (16EiB, ?/s)\n"},
  };
  for (auto const &c : cases)
    EXPECT_EQ(stats_line("Total bytes read", c.n, c.seconds), c.want) << c.n;
}

TEST(Totals, WholeNumbersAsFormattedOutputGivesThem) {
  // The values include the last double below 2^64, then 2^64 itself and far larger ones, which no
  // 64-bit integer can hold.
  for (double n :
       {0.0, 1.0, 9.0, 10.0, 4294967296.0, 18446744073709549568.0, 18446744073709551616.0, 1e20,
        123456789e25, std::ldexp(1.0, 200), std::ldexp(12345.0, 900), 1.7976931348623157e308}) {
    std::string line = stats_line("T", n, 0);
    // "T: " takes three characters, so the digits run from index 3 to the next blank.
    std::string digits = line.substr(3, line.find(' ', 3) - 3);
    EXPECT_EQ(digits, printf_whole(n)) << n;
  }
}

TEST(Totals, ReportFollowsTheOperation) {
  int saved_op = subcommand_option;
  size_t saved_size = record_size;
  // Three records of 10240 bytes make 30720 read, and 20480 plus 10240 make 30720 written. Equal
  // totals leave the wording as the only difference between the operations.
  record_size = 10240;
  records_read = 3;
  prev_written = 20480;
  bytes_written = 10240;
  duration = 0;

  struct {
    int op;
    char const *want;
  } const cases[] = {
      {LIST_SUBCOMMAND, "Total bytes read: 30720 (30KiB, ?/s)\n"},
      {EXTRACT_SUBCOMMAND, "Total bytes read: 30720 (30KiB, ?/s)\n"},
      {DIFF_SUBCOMMAND, "Total bytes read: 30720 (30KiB, ?/s)\n"},
      {CREATE_SUBCOMMAND, "Total bytes written: 30720 (30KiB, ?/s)\n"},
      {APPEND_SUBCOMMAND, "Total bytes written: 30720 (30KiB, ?/s)\n"},
      {UPDATE_SUBCOMMAND, "Total bytes written: 30720 (30KiB, ?/s)\n"},
      {CAT_SUBCOMMAND, "Total bytes written: 30720 (30KiB, ?/s)\n"},
      {TEST_LABEL_SUBCOMMAND, ""},
  };
  for (auto const &c : cases) {
    subcommand_option = c.op;
    testing::internal::CaptureStderr();
    print_total_stats();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want) << c.op;
  }

  subcommand_option = saved_op;
  record_size = saved_size;
  records_read = 0;
  prev_written = bytes_written = 0;
}

}  // namespace
