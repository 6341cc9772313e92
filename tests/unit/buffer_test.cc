// Tests of the record buffer: whole records, short reads, seeking, and the opening and closing
// rules.
#include "src/buffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/paxexit.h"
#include "src/header.h"
#include "src/settings.h"
#include "src/system.h"

namespace {

using std::string;

// Runs the record buffer on regular files, a fifo, devices and sockets. Its settings and state are
// globals, so the fixture resets them before each test and gives each test its own directory. A
// test names an archive, opens it, takes blocks with find_next_block, moves past each with
// set_next_block_after, and closes. Data is handed over a block at a time but counted, read and
// written in records, here four blocks of 512 bytes unless a test changes the factor.
class BufferTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/buffer_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    set_blocking(4);
    verify_option = backup_option = multi_volume_option = read_full_records_option = false;
    // -1 leaves seekability to be decided at opening, while 0 and 1 force it off and on.
    seek_option = -1;
    backup_type = 0;
    use_compress_program_option = nullptr;
    index_file_name = nullptr;
    stdlis = stdout;
    hit_eof = time_to_start_writing = write_archive_to_stdout = false;
    record_start_block = records_read = records_written = 0;
    bytes_written = 0;
    exit_status = 0;
  }
  void TearDown() override {
    string command = "rm -rf " + dir;
    ASSERT_EQ(system(command.c_str()), 0);
  }

  // Both globals must change together: a factor of 4 goes with a record of 2048 bytes.
  static void set_blocking(int factor) {
    blocking_factor = factor;
    record_size = factor * BLOCKSIZE;
  }

  // The name is copied into the fixture first, because names[0] borrows its characters and the
  // buffer's globals point at names. All of it must outlive the open archive.
  void use_archive(string const &name) {
    archive_path = name;
    names[0] = archive_path.c_str();
    archive_name_array = names;
    archive_names = 1;
    archive_name_cursor = archive_name_array;
  }

  string path(char const *name) const { return dir + "/" + name; }

  // A file of whole blocks, block i filled with byte i + 1, then extra bytes.
  static void make_file(string const &name, int blocks, size_t extra = 0) {
    string data;
    for (int i = 0; i < blocks; i++) data.append(BLOCKSIZE, static_cast<char>(i + 1));
    data.append(extra, 'x');
    FILE *f = fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
    fclose(f);
  }

  // A missing file gives an empty string, so a test sees it as a wrong size or content.
  static string contents(string const &name) {
    string data;
    FILE *f = fopen(name.c_str(), "rb");
    if (!f) return data;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    fclose(f);
    return data;
  }

  // Writes blocks filled with 'a', 'b', ... through the buffer.
  static void write_blocks(int count) {
    for (int i = 0; i < count; i++) {
      union block *b = find_next_block();
      ASSERT_NE(b, nullptr);
      memset(b->buffer, 'a' + i, BLOCKSIZE);
      // find_next_block does not move on by itself; this call marks the block as used.
      set_next_block_after(b);
    }
  }

  string dir;
  string archive_path;
  char const *names[1];
};

// Five blocks at four to a record need two records, so the file has 4096 bytes, and closing must
// write the second record although it is only partly filled.
TEST_F(BufferTest, WritingProducesWholeRecords) {
  use_archive(path("a.zunk"));
  open_archive(ACCESS_WRITE);
  write_blocks(5);
  close_archive();
  string data = contents(archive_path);
  ASSERT_EQ(data.size(), 2 * record_size);
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(data.substr(i * BLOCKSIZE, BLOCKSIZE), string(BLOCKSIZE, 'a' + i));
  EXPECT_EQ(records_written, 2);
  EXPECT_EQ(bytes_written, 2.0 * record_size);
}

// Nine blocks fill two records and start a third, which counts in full: 3 records and 6144 bytes.
TEST_F(BufferTest, NullDeviceIsCountedButNotWritten) {
  use_archive("/dev/null");
  open_archive(ACCESS_WRITE);
  EXPECT_TRUE(dev_null_output);
  write_blocks(9);
  close_archive();
  EXPECT_EQ(records_written, 3);
  EXPECT_EQ(bytes_written, 3.0 * record_size);
}

// The file has 5 * 512 + 100 = 2660 bytes. The first record takes 2048 and the second gets 612,
// which hold one whole block; the last 100 bytes never show up as a block. The short record still
// counts as read.
TEST_F(BufferTest, ShortFileGivesAShortRecordAndDropsThePartialBlock) {
  use_archive(path("a.zunk"));
  make_file(archive_path, 5, 100);
  open_archive(ACCESS_READ);
  for (int i = 0; i < 5; i++) {
    union block *b = find_next_block();
    ASSERT_NE(b, nullptr) << i;
    EXPECT_EQ(current_block_ordinal(), i);
    EXPECT_EQ(b->buffer[0], i + 1);
    EXPECT_EQ(b->buffer[BLOCKSIZE - 1], i + 1);
    set_next_block_after(b);
  }
  EXPECT_EQ(find_next_block(), nullptr);
  EXPECT_TRUE(hit_eof);
  EXPECT_EQ(records_read, 2);
  close_archive();
}

// A record is two blocks here. After block 0 is used, one block is left in the buffer, so a skip
// of one block needs no seek and returns 0.
TEST_F(BufferTest, SeekableArchiveSkipsWholeRecordsWithExactBlockNumbers) {
  set_blocking(2);
  use_archive(path("a.zunk"));
  make_file(archive_path, 20);
  open_archive(ACCESS_READ);
  EXPECT_TRUE(seekable_archive);
  union block *b = find_next_block();
  ASSERT_NE(b, nullptr);
  set_next_block_after(b);

  // What fits in the rest of the record is left to be read through the buffer.
  EXPECT_EQ(seek_archive(BLOCKSIZE), 0);
  EXPECT_EQ(current_block_ordinal(), 1);

  // Fifteen blocks: the rest of this record and seven whole records.
  EXPECT_EQ(seek_archive(15 * BLOCKSIZE), 15);
  b = find_next_block();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(current_block_ordinal(), 16);
  // Block i is filled with i + 1, so 17 proves that the data, not just the computed number, is
  // that of block 16.
  EXPECT_EQ(b->buffer[0], 17);
  // One record read at opening, seven skipped and one read after the seek: skipped records count
  // too.
  EXPECT_EQ(records_read, 9);
  close_archive();
}

// An explicit option wins over the rest. 0 turns seeking off for a regular file, and 1 turns it on
// even though multi_volume_option is still set; with -1, a multi-volume archive is not seekable.
TEST_F(BufferTest, SeekabilityFollowsTheOptionsAndTheFileType) {
  use_archive(path("a.zunk"));
  make_file(archive_path, 4);
  seek_option = 0;
  open_archive(ACCESS_READ);
  EXPECT_FALSE(seekable_archive);
  close_archive();

  multi_volume_option = true;
  seek_option = -1;
  open_archive(ACCESS_READ);
  EXPECT_FALSE(seekable_archive);
  close_archive();

  seek_option = 1;
  open_archive(ACCESS_READ);
  EXPECT_TRUE(seekable_archive);
  close_archive();
}

// A pipe delivers the archive in pieces; each record is still read whole.
TEST_F(BufferTest, PipeIsReadInWholeRecords) {
  use_archive(path("fifo"));
  ASSERT_EQ(mkfifo(archive_path.c_str(), 0600), 0);
  // Opening a fifo blocks until its other end is opened too, so the writer must be a process of
  // its own.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = open(archive_path.c_str(), O_WRONLY);
    string data;
    for (int i = 0; i < 8; i++) data.append(BLOCKSIZE, static_cast<char>(i + 1));
    // 2048 is no multiple of 100, so the first record ends inside a piece.
    for (size_t off = 0; off < data.size(); off += 100) {
      size_t n = std::min<size_t>(100, data.size() - off);
      if (write(fd, data.data() + off, n) != static_cast<ssize_t>(n)) _exit(1);
      sched_yield();
    }
    // _exit skips the cleanup and stdio buffers inherited from the test program, which belong to
    // the parent.
    _exit(0);
  }
  open_archive(ACCESS_READ);
  for (int i = 0; i < 8; i++) {
    union block *b = find_next_block();
    ASSERT_NE(b, nullptr) << i;
    EXPECT_EQ(b->buffer[0], i + 1);
    EXPECT_EQ(b->buffer[BLOCKSIZE - 1], i + 1);
    set_next_block_after(b);
  }
  EXPECT_EQ(find_next_block(), nullptr);
  EXPECT_EQ(records_read, 2);
  close_archive();
  int status;
  waitpid(child, &status, 0);
  // Zero means that the writer delivered all its pieces in full.
  EXPECT_EQ(status, 0);
}

TEST_F(BufferTest, CreateWithVerifyTruncatesLikeAnyCreate) {
  use_archive(path("a.zunk"));
  make_file(archive_path, 40);
  verify_option = true;
  open_archive(ACCESS_WRITE);
  struct stat st;
  ASSERT_EQ(stat(archive_path.c_str(), &st), 0);
  // Checked before anything is written, to show that opening itself discards the 40 old blocks.
  EXPECT_EQ(st.st_size, 0);
  write_blocks(1);
  close_archive();
  EXPECT_EQ(contents(archive_path).size(), record_size);
}

TEST_F(BufferTest, BackupIsMadeBeforeTheArchiveIsReplaced) {
  use_archive(path("a.zunk"));
  make_file(archive_path, 3);
  string old = contents(archive_path);
  backup_option = true;
  backup_type = 1;  // simple
  open_archive(ACCESS_WRITE);
  write_blocks(1);
  close_archive();
  EXPECT_EQ(contents(archive_path + "~"), old);
  EXPECT_EQ(contents(archive_path).size(), record_size);
}

// The open runs in a child process, but both processes see the same directory, so the parent can
// check afterwards that the archive kept its content.
TEST_F(BufferTest, FailedBackupEndsTheRunAndLeavesTheArchiveAlone) {
  use_archive(path("a.zunk"));
  make_file(archive_path, 3);
  string old = contents(archive_path);
  // A non-empty directory where the backup should go makes the rename fail.
  string blocker = archive_path + "~";
  ASSERT_EQ(mkdir(blocker.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((blocker + "/x").c_str(), 0700), 0);
  backup_option = true;
  backup_type = 1;
  EXPECT_EXIT(open_archive(ACCESS_WRITE), testing::ExitedWithCode(2),
              "a.zunk: Cannot rename to `.*a.zunk~': .*\n.*Error is not recoverable: exiting now");
  EXPECT_EQ(contents(archive_path), old);
}

TEST_F(BufferTest, ArchiveOnStandardOutputMovesTheListingToStandardError) {
  use_archive("-");
  // Text still buffered for the real standard output would otherwise be flushed into the archive
  // once the descriptor is redirected.
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int out = open(path("out").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_EQ(dup2(out, STDOUT_FILENO), STDOUT_FILENO);
  close(out);
  open_archive(ACCESS_WRITE);
  EXPECT_EQ(stdlis, stderr);
  write_blocks(1);
  close_archive();
  // The saved duplicate brings back the real standard output, whatever closing the archive did to
  // descriptor 1.
  ASSERT_EQ(dup2(saved, STDOUT_FILENO), STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(contents(path("out")).size(), record_size);
}

TEST_F(BufferTest, IndexFileKeepsTheListingWhereItIs) {
  use_archive("/dev/null");
  index_file_name = "index";
  open_archive(ACCESS_WRITE);
  EXPECT_EQ(stdlis, stdout);
  close_archive();
}

TEST_F(BufferTest, EmptyStandardInputIsNotAnArchive) {
  use_archive("-");
  int saved = dup(STDIN_FILENO);
  int in = open("/dev/null", O_RDONLY);
  ASSERT_EQ(dup2(in, STDIN_FILENO), STDIN_FILENO);
  close(in);
  testing::internal::CaptureStderr();
  open_archive(ACCESS_READ);
  string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(": This does not look like a zunk archive\n"), string::npos) << err;
  EXPECT_EQ(exit_status, 2);
  EXPECT_EQ(find_next_block(), nullptr);
  // Standard input may deliver short pieces, so full records are forced although the option is
  // off.
  EXPECT_TRUE(read_full_records);
  exit_status = 0;
  // Closing would close standard input; give it back first.
  ASSERT_EQ(dup2(saved, STDIN_FILENO), STDIN_FILENO);
  // The archive now names the spare duplicate, so closing it leaves descriptor 0 open for later
  // tests.
  archive = saved;
  close_archive();
}

// Each open dies in a child process, so the settings changed between the checks are those of the
// parent and add up.
TEST_F(BufferTest, OpeningFailuresAreFatal) {
  use_archive(path("missing.zunk"));
  EXPECT_EXIT(open_archive(ACCESS_READ), testing::ExitedWithCode(2),
              "missing.zunk: Cannot open: No such file or directory\n");
  // The archive is still the missing file, so this message shows that the record size is checked
  // before the file is opened.
  record_size = 0;
  EXPECT_EXIT(open_archive(ACCESS_READ), testing::ExitedWithCode(2),
              ": Invalid value for record_size\n");
  set_blocking(4);
  archive_names = 0;
  EXPECT_EXIT(open_archive(ACCESS_READ), testing::ExitedWithCode(2), ": No archive name given\n");
  use_archive("-");
  verify_option = true;
  EXPECT_EXIT(open_archive(ACCESS_WRITE), testing::ExitedWithCode(2),
              ": Cannot verify stdin/stdout archive\n");
}

// Opening reads the first record, so the error appears there. It ends the run at once, unlike an
// error on a later record, which is retried.
TEST_F(BufferTest, ReadErrorOnTheFirstRecordIsFatal) {
  // Reading a directory fails with EISDIR.
  use_archive(dir);
  EXPECT_EXIT(open_archive(ACCESS_READ), testing::ExitedWithCode(2),
              ": Cannot read: Is a directory\n.*: At beginning of tape, quitting now\n");
}

TEST_F(BufferTest, AppendingRewritesTheLastRecordInPlace) {
  use_archive(path("a.zunk"));
  make_file(archive_path, 8);
  open_archive(ACCESS_UPDATE);
  // Read the whole first record and two blocks of the second; new output
  // begins at the third block of the second record.
  for (int i = 0; i < 6; i++) {
    union block *b = find_next_block();
    ASSERT_NE(b, nullptr);
    set_next_block_after(b);
  }
  // Six blocks are used, four of the first record and two of the second, so this points at block
  // 6.
  output_start = current_block;
  // Switches to writing without adding a block, so that closing has just the record in memory to
  // write back.
  time_to_start_writing = true;
  close_archive();
  string data = contents(archive_path);
  // A record added at the end instead of rewritten in place would make this three records.
  ASSERT_EQ(data.size(), 2 * record_size);
  // The record was written back where it was read from, old blocks included.
  for (int i = 0; i < 8; i++) EXPECT_EQ(data[i * BLOCKSIZE], i + 1) << i;
}

// A device that hands out one piece per read (a packet socket does so
// exactly) stands in for tapes and other short-reading archives.
struct short_read_case {
  char const *what;
  bool full_records;  // -B, or forced for pipes and standard input
  std::vector<size_t> pieces;
  // Not looked at in the rows with a fatal message.
  int blocks;           // blocks in the record read
  char const *message;  // fatal message, or none
};

// Opening needs a good first record, so each case opens a regular file and then puts a socket in
// its place for the second. Without -B one read makes the record: 512 bytes give one block, and
// 700 are refused as no multiple of 512. With -B reads go on until the record is full or the input
// ends: 700 + 1000 + 348 is exactly 2048, while 700 + 100 holds one block and 288 bytes to drop.
TEST_F(BufferTest, ShortReadsAreCompletedOrRefused) {
  short_read_case const cases[] = {
      {"whole blocks without -B make a short record", false, {512, 512}, 1, nullptr},
      {"pieces with -B make a whole record", true, {700, 1000, 348}, 4, nullptr},
      {"a trailing partial block is dropped", true, {700, 100}, 1, nullptr},
      {"a partial block without -B",
       false,
       {700, 100},
       0,
       ": Unaligned block \\(700 bytes\\) in archive\n"},
      {"a single byte without -B", false, {1, 5}, 0, ": Unaligned block \\(1 byte\\) in archive\n"},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    // One open per run: each case starts as a fresh run would.
    record_start_block = 0;
    hit_eof = false;
    use_archive(path("a.zunk"));
    make_file(archive_path, 4);
    open_archive(ACCESS_READ);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
    for (size_t n : c.pieces) {
      string piece(n, 'p');
      ASSERT_EQ(write(sv[1], piece.data(), n), static_cast<ssize_t>(n));
    }
    // With the writing end closed, the reader gets an end of file after the last piece instead of
    // waiting for more.
    close(sv[1]);
    close(archive);
    archive = sv[0];
    // Set after opening, since opening may set this variable itself.
    read_full_records = c.full_records;
    // Marks the record in memory as used up, so that the next request for a block must read from
    // the socket.
    current_block = record_end;
    if (c.message) {
      EXPECT_EXIT(find_next_block(), testing::ExitedWithCode(2), c.message);
    } else {
      ASSERT_NE(find_next_block(), nullptr);
      EXPECT_EQ(record_end - record_start, c.blocks);
      // The first record held blocks 0 to 3, so the new one starts at 4 even if it is short.
      EXPECT_EQ(current_block_ordinal(), 4);
      EXPECT_EQ(records_read, 2);
    }
    close_archive();
  }
}

// Every failed read of a record is reported and retried up to eleven times;
// the twelfth ends the run.
TEST_F(BufferTest, ReadErrorsOfOneRecordAreRetriedElevenTimes) {
  use_archive(path("a.zunk"));
  make_file(archive_path, 8);
  open_archive(ACCESS_READ);
  // Swapped only after a good first record, because a read error during opening would be fatal
  // without a retry.
  close(archive);
  archive = open(dir.c_str(), O_RDONLY);  // reading a directory fails with EISDIR
  ASSERT_GE(archive, 0);
  current_block = record_end;
  // The first attempt and eleven retries make twelve reports. The anchored pattern allows neither
  // more nor fewer before the final message.
  EXPECT_EXIT(find_next_block(), testing::ExitedWithCode(2),
              "^([^\n]*a\\.zunk: Cannot read: Is a directory\n){12}"
              "[^\n]*: Too many errors, quitting\n");
  close_archive();
}

TEST_F(BufferTest, VerifyingReadOpensReadWriteAndReadsTheFirstRecord) {
  verify_option = true;
  use_archive(path("new.zunk"));
  open_archive(ACCESS_READ);
  struct stat st;
  EXPECT_EQ(stat(archive_path.c_str(), &st), 0);  // created when missing
  // The file just created is empty, so opening succeeds but there is no block to hand out.
  EXPECT_EQ(find_next_block(), nullptr);
  verify_option = false;
  close_archive();

  verify_option = true;
  // The empty archive above left this set, and the next open must start without it.
  hit_eof = false;
  use_archive(path("a.zunk"));
  make_file(archive_path, 4);
  open_archive(ACCESS_READ);
  // The access mode is a small number inside the flags, not a bit of its own, so it is masked out
  // and compared whole.
  EXPECT_EQ(fcntl(archive, F_GETFL) & O_ACCMODE, O_RDWR);
  union block *b = find_next_block();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->buffer[0], 1);
  EXPECT_EQ(current_block_ordinal(), 0);
  // Cleared before closing, so that the archive is closed as after a plain read.
  verify_option = false;
  close_archive();
}

}  // namespace
