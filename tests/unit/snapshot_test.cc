// Tests of the snapshot file: the readers of the three formats and the writer of format 2.
#include "src/snapshot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "lib/paxexit.h"
#include "src/incremen.h"
#include "src/settings.h"
#include "src/volume.h"
#include "support/progname.h"
#include "tests/unit/scratch_dir.h"

namespace {

// The directory table lives for the whole test program: each test uses names, devices and
// inodes of its own, and only the writing test notes directories as found.
class Snapshot : public ::testing::Test {
 protected:
  // The readers and the writer work on these globals, so each test starts them afresh. The
  // nanoseconds of -1 can't come from a valid time, which shows whether a reader stored one.
  void SetUp() override {
    set_program_name("zunk");
    listed_incremental_option = "test.snap";
    newer_mtime_option = {INT64_MIN, -1};
    exit_status = 0;
  }
  // The stream may already be null, as after write_directory_file, and must not be closed twice.
  void TearDown() override {
    if (listed_incremental_stream) fclose(listed_incremental_stream);
    listed_incremental_stream = nullptr;
    listed_incremental_option = nullptr;
    newer_mtime_option = {INT64_MIN, -1};
    exit_status = 0;
  }
  // Makes the stream read the given bytes.
  void feed(std::string const &bytes) {
    listed_incremental_stream = tmpfile();
    ASSERT_NE(listed_incremental_stream, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), listed_incremental_stream);
    rewind(listed_incremental_stream);
  }
};

// Takes the array and not a pointer, so NULs inside the literal count. N - 1 drops only the
// terminator the compiler adds: "Yx\0Dy\0\0" gives 7 bytes, where a plain conversion to
// std::string would stop after 2.
template <size_t N>
std::string bytes(char const (&s)[N]) {
  return std::string(s, N - 1);
}

TEST_F(Snapshot, Format2RecordsAreNotedWithTheirListings) {
  // Start time first, then for each directory the NFS mark, modification time, device, inode, name
  // and listing. One empty string ends the listing, a second the record. Each field has its own
  // literal because "\0" followed by 7 in the same literal would be read as the octal escape \07.
  feed(
      bytes("-5\0"
            "7\0"
            "1\0"
            "-3\0"
            "4\0"
            "9001\0"
            "9002\0"
            "snap2/a\0"
            "Yx\0"
            "Dy\0"
            "\0"
            "\0"
            "0\0"
            "6\0"
            "0\0"
            "9001\0"
            "9003\0"
            "snap2/b\0"
            "\0"
            "\0"));
  read_incr_db_2();
  EXPECT_EQ(newer_mtime_option.tv_sec, -5);
  EXPECT_EQ(newer_mtime_option.tv_nsec, 7);

  directory *a = find_directory_meta(9001, 9002);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->name, "snap2/a");
  EXPECT_EQ(a->mtime.tv_sec, -3);
  EXPECT_EQ(a->mtime.tv_nsec, 4);
  EXPECT_EQ(a->flags, DIRF_NFS);  // neither found nor processed yet
  ASSERT_NE(a->dump, nullptr);
  EXPECT_EQ(std::string(a->dump->contents, dumpdir_size(a->dump->contents)), bytes("Yx\0Dy\0\0"));

  directory *b = find_directory_meta(9001, 9003);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->name, "snap2/b");
  ASSERT_NE(b->dump, nullptr);
  // An empty listing is still a listing: dump is set and its total is 0, unlike format 0, which
  // leaves dump null.
  EXPECT_EQ(b->dump->total, 0u);
  EXPECT_EQ(find_directory("snap2/b"), b);
}

TEST_F(Snapshot, Format2MayEndRightAfterTheStartTime) {
  feed(
      bytes("12\0"
            "999999999\0"));
  read_incr_db_2();
  EXPECT_EQ(newer_mtime_option.tv_sec, 12);
  EXPECT_EQ(newer_mtime_option.tv_nsec, 999999999);
}

TEST_F(Snapshot, Format0LinesCarryDeviceInodeAndAQuotedName) {
  feed("+5 7 snap0/a\\nb\n9 10 snap0/c\n");
  // The first line is handed over separately and the stream holds the rest. In format 0 that line
  // is the start time itself, in whole seconds.
  read_incr_db_01(0, "1234\n");
  EXPECT_EQ(newer_mtime_option.tv_sec, 1234);
  EXPECT_EQ(newer_mtime_option.tv_nsec, 0);
  directory *a = find_directory_meta(5, 7);
  ASSERT_NE(a, nullptr);
  // The file holds a backslash and an n, which the reader turns into a real newline; a raw one
  // would have ended the record.
  EXPECT_STREQ(a->name, "snap0/a\nb");
  // The '+' before the device number sets this flag; the second line has none and ends with flags
  // 0.
  EXPECT_EQ(a->flags, DIRF_NFS);
  EXPECT_EQ(a->mtime.tv_sec, 0);
  EXPECT_EQ(a->dump, nullptr);
  directory *c = find_directory_meta(9, 10);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->name, "snap0/c");
  EXPECT_EQ(c->flags, 0);
  EXPECT_EQ(exit_status, 0);
}

TEST_F(Snapshot, Format1LinesCarryTheModificationTime) {
  feed("100 5\n11 12 9101 9102 snap1/a\n");
  // Here the first line is only the label, so the start time comes from the stream. Each record
  // then puts seconds and nanoseconds before device and inode.
  read_incr_db_01(1, "YAX zunk-1.0-1\n");
  EXPECT_EQ(newer_mtime_option.tv_sec, 100);
  EXPECT_EQ(newer_mtime_option.tv_nsec, 5);
  directory *a = find_directory_meta(9101, 9102);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->name, "snap1/a");
  EXPECT_EQ(a->mtime.tv_sec, 11);
  EXPECT_EQ(a->mtime.tv_nsec, 12);
}

TEST_F(Snapshot, Format1TimeWithoutNanosecondsIsInvalid) {
  feed("100\n");
  testing::internal::CaptureStderr();
  read_incr_db_01(1, "YAX zunk-1.0-1\n");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "zunk: test.snap:2: Invalid time stamp\n");
  EXPECT_EQ(newer_mtime_option.tv_sec, INT64_MIN);
  EXPECT_EQ(newer_mtime_option.tv_nsec, -1);
  EXPECT_EQ(exit_status, 2);
}

TEST_F(Snapshot, WriterStoresFoundDirectoriesOnly) {
  scratch_dir scratch;
  std::string path = scratch / "snap";
  note_directory("snapw/a", {-7, 5}, 9201, 9202, true, true, bytes("Yx\0Nz\0\0").c_str());
  note_directory("snapw/gone", {1, 1}, 9201, 9203, false, false, nullptr);
  listed_incremental_stream = fopen(path.c_str(), "w+");
  ASSERT_NE(listed_incremental_stream, nullptr);
  // The new contents take 57 bytes, fewer than these, so a writer that only went back to the start
  // would leave a tail of the old text.
  fputs("old contents that must go away, longer than the new ones......................",
        listed_incremental_stream);
  start_time = {100, 200};
  write_directory_file();
  EXPECT_EQ(listed_incremental_stream, nullptr);

  FILE *f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // More room than the expected 57 bytes, so that surplus output would be read too and fail the
  // comparison.
  std::string got(512, '\0');
  got.resize(fread(got.data(), 1, got.size(), f));
  fclose(f);
  // Only the label ends in a newline; every later field ends in a NUL. The single record is
  // snapw/a, in the field order that read_incr_db_2 takes.
  EXPECT_EQ(got, bytes("YAX zunk-1.23-2\n100\0"
                       "200\0"
                       "1\0"
                       "-7\0"
                       "5\0"
                       "9201\0"
                       "9202\0"
                       "snapw/a\0"
                       "Yx\0"
                       "Nz\0"
                       "\0"
                       "\0"));
  EXPECT_EQ(exit_status, 0);
}

}  // namespace
