// Child processes and the choice of a compression program: the suffix and signature tables, the
// environment of commands and scripts, and how their endings are reported.
#include "src/system.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/paxexit.h"
#include "src/buffer.h"
#include "src/header.h"
#include "src/member.h"
#include "src/settings.h"
#include "src/suffix.h"
#include "support/progname.h"
#include "tests/unit/scratch_dir.h"

namespace {

// Runs the child-process and compression-choice functions against real files and real shell
// children, then checks what they leave behind: return values, globals, files in a scratch
// directory and text on standard error. The fixtures put the program's globals into a known state
// first, because the functions tested read and write them. Commands under test report by writing
// files such as env.out, which slurp reads back after the child has been waited for; a file that
// cannot be opened reads as empty. Calls that end the process run in a gtest death-test child, so
// that exit code and messages can be matched.
std::string slurp(std::string const &name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---------------------------------------------------------------------------
// Choosing the program.

TEST(Suffix, Lookup) {
  // The rows fix three rules: only the last name component counts (dir.gz/x.xz gives xz), case
  // matters (.Z is known, .z and .GZ are not), and the whole suffix must match (.bz and .xzz are
  // not near enough).
  struct {
    char const *name;
    char const *program;  // null: the fallback
  } const cases[] = {
      {"x.gz", "gzip"},      {"a.zunk.zgz", "gzip"}, {"x.zaz", "gzip"},  {"x.Z", "compress"},
      {"x.zaZ", "compress"}, {"x.bz2", "bzip2"},    {"x.zbz", "bzip2"}, {"x.zbz2", "bzip2"},
      {"x.zz2", "bzip2"},    {"x.lz", "lzip"},      {"x.lzma", "lzma"}, {"x.zlz", "lzma"},
      {"x.lzo", "lzop"},     {"dir.gz/x.xz", "xz"}, {"x.z", nullptr},   {"x.GZ", nullptr},
      {"x.gz.zunk", nullptr}, {"x.", nullptr},       {"noext", nullptr}, {"backup.d/file", nullptr},
      {".gz", "gzip"},       {"x.bz", nullptr},     {"x.xzz", nullptr},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.name);
    char const *got = find_compression_program(c.name, "FALLBACK");
    EXPECT_STREQ(got, c.program ? c.program : "FALLBACK");
    // This compares pointers, not text: a known suffix must yield the same string whatever the
    // fallback, and an unknown one must hand back the null fallback itself.
    EXPECT_EQ(find_compression_program(c.name, nullptr), c.program ? got : nullptr);
  }
}

TEST(Suffix, SetByNameLeavesTheChoiceAloneWithoutASuffix) {
  use_compress_program_option = "bzip2";
  // With neither a known suffix nor a default, the earlier choice must survive.
  set_comression_program_by_suffix("x.zunk", nullptr);
  EXPECT_STREQ(use_compress_program_option, "bzip2");
  // A known suffix beats the default; below, the default replaces the earlier choice once no
  // suffix is found.
  set_comression_program_by_suffix("x.gz", "bzip2");
  EXPECT_STREQ(use_compress_program_option, "gzip");
  set_comression_program_by_suffix("x.zunk", "xz");
  EXPECT_STREQ(use_compress_program_option, "xz");
  // The option is a global that outlives the test, so it goes back to unset.
  use_compress_program_option = nullptr;
}

TEST(Suffix, TheSignatureRowsAreIndexedByType) {
  // Fatal on purpose: a different row count ends the test before the loop compares rows with their
  // indexes.
  ASSERT_EQ(nmagic, 9);
  for (int i = 0; i < nmagic; i++) EXPECT_EQ(magic[i].type, i);
  EXPECT_EQ(nsuffixes, 14);
  for (int i = 0; i < nsuffixes; i++)
    EXPECT_EQ(compression_suffixes[i].length, strlen(compression_suffixes[i].suffix));
}

// A ustar header block for name with a valid checksum.
std::string header_block(std::string const &name) {
  // Every replace below puts in as many bytes as it takes out, so the block keeps its length. The
  // name must fit the 100 bytes before the mode field.
  std::string b(BLOCKSIZE, '\0');
  b.replace(0, name.size(), name);
  b.replace(100, 7, "0000644");
  b.replace(124, 11, "00000000000");
  // The explicit length keeps the NUL that ends the magic. Without it five bytes would replace
  // six, and the rest of the block would shift.
  b.replace(257, 6, std::string("ustar\0", 6));
  // The checksum is defined with its own eight bytes read as spaces, so they must be in place
  // before the sum is taken.
  b.replace(148, 8, "        ");
  unsigned sum = 0;
  // Bytes are summed unsigned; a name byte such as \213 has to count as 139, not as a negative
  // number.
  for (unsigned char c : b) sum += c;
  char field[9];
  // Six octal digits are enough: 512 bytes of 255 add up to 130560, which is 377000 in octal.
  snprintf(field, sizeof field, "%06o", sum);
  // Six digits and a NUL cover seven bytes; the eighth keeps its space.
  b.replace(148, 7, std::string(field, 6) + '\0');
  return b;
}

// Gives the archive reader a one-record buffer owned by the fixture, so that
// check_compressed_archive can be called directly, without open_archive having prepared the
// globals.
class CheckCompressed : public ::testing::Test {
 protected:
  void SetUp() override {
    // The size and the factor must agree: 20 blocks of 512 bytes make 10240.
    record_size = 10240;
    blocking_factor = 20;
    buffer_.assign(record_size, 'x');
    // These globals point into buffer_, which therefore must not be resized while a test runs.
    record_start = current_block = reinterpret_cast<union block *>(buffer_.data());
    flush_read_ptr = simple_flush_read;
    flush_write_ptr = simple_flush_write;
    access_mode = ACCESS_READ;
    write_archive_to_stdout = false;
    time_to_start_writing = false;
    read_full_records = false;
    records_read = 0;
    record_start_block = 0;
  }
  void TearDown() override {
    // Skips the standard descriptors as well as the -1 left by a test that has closed its archive
    // itself.
    if (archive > 2) close(archive);
    // buffer_ is destroyed with the fixture, so no global may go on pointing into it.
    record_start = current_block = record_end = nullptr;
  }

  // The type of an archive holding bytes; *shortfile tells whether it held no whole block.
  int check(std::string const &bytes, bool *shortfile) {
    std::string name = dir_ / "a";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(name, std::ios::binary) << bytes;
    archive = open(name.c_str(), O_RDONLY);
    // An earlier call in the same test may have reached the end of its file.
    hit_eof = false;
    return check_compressed_archive(shortfile);
  }

  scratch_dir dir_;
  std::vector<char> buffer_;
};

TEST_F(CheckCompressed, Types) {
  std::string const padding(1000, 'q');
  // Signatures containing a NUL are built with an explicit length, since a plain literal would be
  // cut there. An octal escape takes at most three digits, so \3757 is the byte \375 followed by
  // the character 7.
  struct {
    std::string bytes;
    int type;
    bool shortfile;
  } const cases[] = {
      {"", CT_UNKNOWN, true},
      {padding, CT_UNKNOWN, false},
      {std::string(1024, '\0'), CT_UNKNOWN, false},
      {header_block("member") + padding, CT_PLAIN, false},
      // The header test comes first.
      {header_block("\037\213odd") + padding, CT_PLAIN, false},
      {"\037\235" + padding, CT_COMPRESS, false},
      {"\037\213" + padding, CT_GZIP, false},
      {"BZh" + padding, CT_BZIP2, false},
      {"LZIP" + padding, CT_LZIP, false},
      {std::string("\377LZMA\0", 6) + padding, CT_LZMA, false},
      {"\211LZO" + padding, CT_LZOP, false},
      {std::string("\3757zXZ\0", 6) + padding, CT_XZ, false},
      // A signature one byte short is none.
      {std::string("\3757zXZ", 5) + 'q' + padding, CT_UNKNOWN, false},
      // Less than a block: a small compressed archive is still recognised.
      {"\037\213\010\000", CT_GZIP, true},
      {"BZ", CT_UNKNOWN, true},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes.substr(0, 8)));
    // Starts as the opposite of the expected value, so a call that never sets the flag fails the
    // check below.
    bool shortfile = !c.shortfile;
    EXPECT_EQ(check(c.bytes, &shortfile), c.type);
    EXPECT_EQ(shortfile, c.shortfile);
    // The record read stays in the buffer, and -B is as it was.
    EXPECT_FALSE(read_full_records);
    // Shorter inputs hold fewer than BLOCKSIZE bytes, and comparing a whole block would read past
    // the end of the string.
    if (!c.shortfile) {
      EXPECT_EQ(memcmp(record_start->buffer, c.bytes.data(), BLOCKSIZE), 0);
    }
    close(archive);
    // Keeps TearDown from closing the same descriptor number a second time.
    archive = -1;
  }
}

TEST_F(CheckCompressed, AnUpdateOpenRefusesACompressedArchive) {
  std::string name = dir_ / "x.bin";
  // The 20002 bytes exceed one record of 10240, so the refusal is not that of a short file.
  std::ofstream(name, std::ios::binary) << "\037\213" << std::string(20000, 'q');
  // The global name array still points here after the test returns, hence static storage for the
  // array and a heap copy of the name.
  static char const *names[1];
  names[0] = strdup(name.c_str());
  archive_name_array = names;
  archive_name_cursor = names;
  archive_names = 1;
  hit_eof = false;
  set_program_name("zunk");
  // The call exits inside the death-test child, which inherits the globals set above; the pattern
  // is anchored at both ends, so no other message may appear.
  EXPECT_EXIT(open_archive(ACCESS_UPDATE), testing::ExitedWithCode(2),
              "^zunk: Cannot update compressed archives\n"
              "zunk: Error is not recoverable: exiting now\n$");
}

// ---------------------------------------------------------------------------
// Commands and scripts.

class Children : public ::testing::Test {
 protected:
  void SetUp() override {
    set_program_name("zunk");
    names_[0] = "first.zunk";
    names_[1] = "second.zunk";
    archive_name_array = names_;
    archive_names = 2;
    // Makes the second name the current archive, which the command sees as
    // ZUNK_ARCHIVE=second.zunk and ZUNK_VOLUME=2.
    archive_name_cursor = names_ + 1;
    blocking_factor = 20;
    // With the current format left at its default, the children report archive_format, here yax; a
    // test that sets current_format sees that one instead.
    current_format = DEFAULT_FORMAT;
    archive_format = YAX_FORMAT;
    subcommand_option = EXTRACT_SUBCOMMAND;
    exit_status = 0;
    ignore_command_error_option = false;
    // Stale values show whether a function clears the variables that do not apply to its member or
    // merely passes them on.
    for (char const *v : {"ZUNK_MINOR", "ZUNK_MAJOR", "ZUNK_LINKNAME", "ZUNK_GNAME"})
      setenv(v, "stale", 1);
    // Values inherited from the caller's environment would otherwise turn up in the dumps, which
    // are compared exactly.
    unsetenv("ZUNK_VOLUME");
    unsetenv("ZUNK_CHECKPOINT");
    unsetenv("ZUNK_FD");
  }
  void TearDown() override {
    for (char const *v : {"ZUNK_MINOR", "ZUNK_MAJOR", "ZUNK_LINKNAME", "ZUNK_GNAME"}) unsetenv(v);
  }

  // A shell command that writes the ZUNK_* variables, sorted, to env.out.
  std::string dump_env() const {
    // Sorting makes the output independent of the order in which the variables were set.
    return "env | grep '^ZUNK_' | sort >'" + (dir_ / "env.out") + "'";
  }
  std::string env_out() const { return slurp(dir_ / "env.out"); }

  // Runs --to-command on a member of type letter type and returns its message.
  std::string run_command(std::string const &command, int type, zunk_stat_info const &st,
                          std::string const &data = "") {
    to_command_option = command.c_str();
    // Capturing starts before the child is created, so anything it writes to standard error is
    // collected too.
    testing::internal::CaptureStderr();
    int fd = sys_exec_command("out/name", type, &st);
    // A command that does not read its data makes this write fail with EPIPE.
    if (write(fd, data.data(), data.size()) < 0) {
      // Getting here at all relies on SIGPIPE being ignored in this process; with the default
      // action the failed write would kill the test.
      EXPECT_EQ(errno, EPIPE);
    }
    // Must come before the wait: a command such as cat reads until end of file, which it sees only
    // when the write end is closed.
    close(fd);
    sys_wait_command();
    std::string messages = testing::internal::GetCapturedStderr();
    to_command_option = nullptr;
    return messages;
  }

  static zunk_stat_info member() {
    zunk_stat_info st;
    memset(&st, 0, sizeof st);
    // The returned structure holds only pointers to these strings, so they need static storage to
    // outlive the call.
    static char file_name[] = "real/name";
    static char uname[] = "alice";
    static char empty[] = "";
    st.file_name = file_name;
    st.uname = uname;
    st.link_name = empty;
    st.stat.st_mode = S_IFREG | 0644;
    st.stat.st_size = 4;
    st.stat.st_uid = 1000;
    st.stat.st_gid = 50;
    // Each time is seconds and nanoseconds. {1, 5} is expected as 1.000000005 and {2, 500000000}
    // as 2.5, with trailing zeros dropped; a zero fraction leaves the seconds alone.
    st.atime = {1, 5};
    st.mtime = {1000000000, 0};
    st.ctime = {2, 500000000};
    return st;
  }

  scratch_dir dir_;
  char const *names_[2];
};

TEST_F(Children, TheCommandSeesTheMemberInItsEnvironment) {
  current_format = USTAR_FORMAT;
  zunk_stat_info st = member();
  std::string data_out = dir_ / "data.out";
  EXPECT_EQ(run_command(dump_env() + "; cat >'" + data_out + "'", 'f', st, "data"), "");
  EXPECT_EQ(slurp(data_out), "data");
  // The exact comparison also proves that the stale group, link and device variables are gone.
  // ZUNK_FILENAME is the name passed in, ZUNK_REALNAME the one stored in the member.
  EXPECT_EQ(env_out(),
            "ZUNK_ARCHIVE=second.zunk\n"
            "ZUNK_ATIME=1.000000005\n"
            "ZUNK_BLOCKING_FACTOR=20\n"
            "ZUNK_CTIME=2.5\n"
            "ZUNK_FILENAME=out/name\n"
            "ZUNK_FILETYPE=f\n"
            "ZUNK_FORMAT=ustar\n"
            "ZUNK_GID=50\n"
            "ZUNK_MODE=0100644\n"
            "ZUNK_MTIME=1000000000\n"
            "ZUNK_REALNAME=real/name\n"
            "ZUNK_SIZE=4\n"
            "ZUNK_UID=1000\n"
            "ZUNK_UNAME=alice\n"
            "ZUNK_VERSION=1.23\n"
            "ZUNK_VOLUME=2\n");
  EXPECT_EQ(exit_status, 0);
  // Once waited for, the child is forgotten, so a second wait has nothing to collect.
  EXPECT_EQ(global_pid, -1);
}

TEST_F(Children, DevicesAndLinksAddTheirFields) {
  zunk_stat_info st = member();
  st.stat.st_mode = S_IFCHR | 0600;
  st.stat.st_rdev = makedev(4, 7);
  run_command(dump_env(), 'c', st);
  std::string env = env_out();
  // The three variables are neighbours in sorted order, so one search checks them all.
  EXPECT_NE(env.find("ZUNK_MAJOR=4\nZUNK_MINOR=7\nZUNK_MODE=020600\n"), std::string::npos) << env;
  EXPECT_NE(env.find("ZUNK_FORMAT=yax\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("ZUNK_LINKNAME"), std::string::npos) << env;

  char target[] = "the/target";
  st.link_name = target;
  // The member still has its character-device mode and number; the type letter alone must decide
  // that no device fields are passed.
  run_command(dump_env(), 'l', st);
  env = env_out();
  EXPECT_NE(env.find("ZUNK_LINKNAME=the/target\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("ZUNK_MAJOR"), std::string::npos) << env;

  // A hard link without a target carries none.
  char empty[] = "";
  st.link_name = empty;
  run_command(dump_env(), 'h', st);
  EXPECT_EQ(env_out().find("ZUNK_LINKNAME"), std::string::npos);
}

TEST_F(Children, HowTheCommandEnded) {
  zunk_stat_info st = member();
  std::string messages = run_command("exit 3", 'f', st);
  // The number after the program name is the child's process id, which differs from run to run.
  EXPECT_TRUE(testing::internal::RE::FullMatch(messages, "zunk: [0-9]+: Child returned status 3\n"))
      << messages;
  EXPECT_EQ(exit_status, 2);

  // The status persists between commands, so it is cleared to show what the next one does.
  exit_status = 0;
  ignore_command_error_option = true;
  EXPECT_EQ(run_command("exit 3", 'f', st), "");
  EXPECT_EQ(exit_status, 0);

  // $$ is the shell's own process id, so the shell itself dies of the signal. The ignore option is
  // still on, yet the message must appear, while the exit status stays 0.
  messages = run_command("kill -TERM $$", 'f', st);
  EXPECT_TRUE(
      testing::internal::RE::FullMatch(messages, "zunk: [0-9]+: Child terminated on signal 15\n"))
      << messages;
  EXPECT_EQ(exit_status, 0);

  // The data of a command that does not read them go nowhere, quietly.
  ignore_command_error_option = false;
  // One mebibyte is more than a Linux pipe holds by default (64 KiB), so the write cannot complete
  // from buffering alone; it ends because the command closes its standard input.
  EXPECT_EQ(run_command("exec 0<&-", 'f', st, std::string(1 << 20, 'd')), "");
  EXPECT_EQ(exit_status, 0);
}

TEST_F(Children, WaitingWithoutACommandDoesNothing) {
  global_pid = -1;
  sys_wait_command();
  EXPECT_EQ(exit_status, 0);
}

TEST_F(Children, TheInfoScriptMayNameTheNextVolume) {
  // Clears the stale variables now, since the dump is matched in full below. gtest calls TearDown
  // again later, which does no harm.
  TearDown();
  char const *name = "vol1.zunk";
  // The script answers through the descriptor whose number it finds in ZUNK_FD, not through its
  // standard output.
  info_script_option = "echo next.vol >&$ZUNK_FD";
  EXPECT_EQ(sys_exec_info_script(&name, 3), 0);
  EXPECT_STREQ(name, "next.vol");
  // A later successful call replaces name, so this copy of the pointer is needed to free the first
  // string.
  char const *first = name;

  // Nothing written, a failure or a death keep the name.
  std::string script = dump_env();
  info_script_option = script.c_str();
  EXPECT_EQ(sys_exec_info_script(&name, 3), 0);
  EXPECT_STREQ(name, "next.vol");
  std::string env = env_out();
  EXPECT_TRUE(testing::internal::RE::FullMatch(
      env,
      "ZUNK_ARCHIVE=next.vol\nZUNK_BLOCKING_FACTOR=20\nZUNK_FD=[0-9]+\nZUNK_FORMAT=yax\n"
      "ZUNK_SUBCOMMAND=-x\nZUNK_VERSION=1.23\nZUNK_VOLUME=3\n"))
      << env;

  info_script_option = "echo other >&$ZUNK_FD; exit 4";
  // A normal exit returns the script's own status, and the name it wrote is dropped; death by a
  // signal returns -1.
  EXPECT_EQ(sys_exec_info_script(&name, 3), 4);
  EXPECT_STREQ(name, "next.vol");
  info_script_option = "echo other >&$ZUNK_FD; kill -TERM $$";
  EXPECT_EQ(sys_exec_info_script(&name, 3), -1);
  EXPECT_STREQ(name, "next.vol");

  // Only the first line counts; one trailing newline goes.
  info_script_option = "printf 'a b\\nc\\n' >&$ZUNK_FD";
  EXPECT_EQ(sys_exec_info_script(&name, 3), 0);
  EXPECT_STREQ(name, "a b");
  info_script_option = nullptr;
  // The script's names are the caller's to keep.
  free(const_cast<char *>(first));
  free(const_cast<char *>(name));
}

TEST_F(Children, TheCheckpointScriptIsWaitedForAndItsStatusIgnored) {
  std::string script = dump_env() + "; exit 7";
  sys_exec_checkpoint_script(script.c_str(), "arch.zunk", 12);
  // Unlike a member command, this script gets the stale variables unchanged. The archive name is
  // the argument, not the current entry of the name array, and no volume number is passed.
  EXPECT_EQ(env_out(),
            "ZUNK_ARCHIVE=arch.zunk\n"
            "ZUNK_BLOCKING_FACTOR=20\n"
            "ZUNK_CHECKPOINT=12\n"
            "ZUNK_FORMAT=yax\n"
            "ZUNK_GNAME=stale\n"
            "ZUNK_LINKNAME=stale\n"
            "ZUNK_MAJOR=stale\n"
            "ZUNK_MINOR=stale\n"
            "ZUNK_SUBCOMMAND=-x\n"
            "ZUNK_VERSION=1.23\n");
  EXPECT_EQ(exit_status, 0);
}

TEST_F(Children, TheSubshellIsTheUsersShell) {
  std::string shell = dir_ / "shell";
  // The script records its own path and arguments. The stream must be closed before the script
  // runs, which the end of the statement ensures.
  std::ofstream(shell) << "#!/bin/sh\necho \"$0 $*\" >'" << (dir_ / "shell.out") << "'\n";
  // The stream creates the file without execute permission.
  chmod(shell.c_str(), 0755);
  setenv("SHELL", shell.c_str(), 1);
  sys_spawn_shell();
  unsetenv("SHELL");
  EXPECT_EQ(slurp(dir_ / "shell.out"), shell + " -i\n");
}

// ---------------------------------------------------------------------------
// The compression child's ending.

void wait_for(void (*body)(), bool eof) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    // Leaves without running exit handlers or flushing output buffers copied from the parent.
    _exit(0);
  }
  sys_wait_for_child(pid, eof);
  // Reached only if sys_wait_for_child returns, so exit code 0 with no output stands for an ending
  // that was accepted.
  exit(0);
}

TEST(WaitForChild, Endings) {
  set_program_name("zunk");
  use_compress_program_option = "gzip";
  EXPECT_EXIT(wait_for([] { _exit(0); }, true), testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(wait_for([] { _exit(5); }, false), testing::ExitedWithCode(2),
              "^zunk: Child returned status 5\nzunk: Error is not recoverable: exiting now\n$");
  EXPECT_EXIT(wait_for([] { raise(SIGKILL); }, false), testing::ExitedWithCode(2),
              "^zunk: Child died with signal 9\nzunk: Error is not recoverable: exiting now\n$");
  // Stopping early leaves the decompressor writing into a closed pipe.
  auto pipe_death = [] {
    // An ignored SIGPIPE is inherited through fork; raise would then simply return and the child
    // would end with status 0.
    signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
  };
  EXPECT_EXIT(wait_for(pipe_death, false), testing::ExitedWithCode(0), "^$");
  // The same death is an error once the archive has been read to its end, because the decompressor
  // then had no early close to blame.
  EXPECT_EXIT(wait_for(pipe_death, true), testing::ExitedWithCode(2),
              "^zunk: Child died with signal 13\nzunk: Error is not recoverable: exiting now\n$");
  // Called in the test process itself: with no child to wait for it must return, since an exit
  // would end the whole run.
  sys_wait_for_child(0, true);
  use_compress_program_option = nullptr;
}

// ---------------------------------------------------------------------------
// Small system functions.

TEST(System, Descriptors) {
  scratch_dir dir;
  std::string name = dir / "f";
  std::ofstream(name) << "0123456789";
  int fd = open(name.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 4, SEEK_SET), 4);
  // The file is cut at the current offset, 4, which leaves 0123 of the ten digits.
  EXPECT_EQ(sys_truncate(fd), 0);
  EXPECT_EQ(slurp(name), "0123");

  // Takes the lowest free descriptor from 40 up. It shares one file offset with fd, so the
  // position 4 can be recognised after the move.
  int high = fcntl(fd, F_DUPFD, 40);
  // Moves rather than copies: fd must be closed afterwards.
  xdup2(fd, high + 1);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(lseek(high + 1, 0, SEEK_CUR), 4);
  // With equal numbers nothing is to be moved, and closing the source would lose the only
  // descriptor.
  xdup2(high, high);
  EXPECT_GE(fcntl(high, F_GETFD), 0);
  close(high);
  close(high + 1);

  EXPECT_TRUE(is_regular_file(name.c_str()));
  // A missing file counts as regular, but a path that runs through a plain file, as f/under does
  // below, fails differently and does not.
  EXPECT_TRUE(is_regular_file((dir / "missing").c_str()));
  EXPECT_FALSE(is_regular_file(dir.path().c_str()));
  EXPECT_FALSE(is_regular_file("/dev/null"));
  EXPECT_FALSE(is_regular_file((dir / "f/under").c_str()));
}

TEST(System, Comparisons) {
  struct stat a, b;
  memset(&a, 0, sizeof a);
  b = a;
  EXPECT_TRUE(sys_compare_uid(&a, &b));
  EXPECT_TRUE(sys_compare_gid(&a, &b));
  EXPECT_TRUE(sys_compare_links(&a, &b));
  b.st_uid = 1;
  b.st_gid = 2;
  // Only the inode number differs here, not the device, and that is enough to make them different
  // files.
  b.st_ino = 3;
  EXPECT_FALSE(sys_compare_uid(&a, &b));
  EXPECT_FALSE(sys_compare_gid(&a, &b));
  EXPECT_FALSE(sys_compare_links(&a, &b));
}

}  // namespace
