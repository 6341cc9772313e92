// The remote tape client against scripted servers: name splitting, the remote shell's
// arguments, replies of every kind, slots, and a server that goes away.
#include "lib/rtapelib.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mtio.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "src/settings.h"
#include "tests/unit/scratch_dir.h"

namespace {

constexpr int BIAS = 0x40000000;

std::string slurp(std::string const &name) {
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RemoteName, DecidesByTheFirstColon) {
  struct {
    char const *name;
    bool remote;
  } const cases[] = {
      {"host:file", true}, {"user@host:file", true}, {"user@host:/dev/tape", true},
      {"host:", true},     {":file", false},         {"dir/x:y", false},
      {"/abs/x:y", false}, {"./a:b", false},         {"plain", false},
  };
  for (auto const &c : cases) {
    EXPECT_EQ(kovi_is_remote_name(c.name), c.remote) << c.name;
    char const *colon = strchr(c.name, ':');
    EXPECT_EQ(kovi_dev_name__, colon) << c.name;
  }

  force_local_option = true;
  for (auto const &c : cases) EXPECT_FALSE(kovi_is_remote_name(c.name)) << c.name;
  force_local_option = false;
}

// Each test runs a server script (a shell snippet) behind a remote shell that
// records its arguments, in a scratch directory.
class RemoteTape : public ::testing::Test {
 protected:
  RemoteTape() : here_(dir_.path()) {
    dir_.file("rsh",
              "#!/bin/sh\n"
              "printf '%s\\n' \"$@\" >rsh.args\n"
              "shift\n"
              "if [ \"$1\" = -l ]; then shift 2; fi\n"
              "exec /bin/sh -c \"$1\"\n");
    chmod((dir_ / "rsh").c_str(), 0755);
  }
  // Every test leaves its connections closed: the slots are the client's
  // own, shared by all tests.
  ~RemoteTape() override { kovi_command = DEFAULT_KOVI_COMMAND; }

  // Opens name with the server given by script; the handle, or -1.
  int open_with(std::string const &script, char const *name = "localhost:f", int flags = O_RDONLY) {
    script_ = script;
    kovi_command = script_.c_str();
    return kovi_open__(name, flags, BIAS, (dir_ / "rsh").c_str());
  }

  scratch_dir dir_;
  working_dir here_;
  std::string script_;
};

// Reads the open request into "req" and accepts it.
constexpr char accept_open[] = "read a; read b; echo \"$a|$b\" >req; echo A0; ";

TEST_F(RemoteTape, SplitsTheNameAndRunsTheRemoteShell) {
  struct {
    char const *name;
    char const *args;
    char const *request;
  } const cases[] = {
      {"localhost:f", "localhost\n", "Of|0 O_RDONLY\n"},
      {"bob@localhost:/dev/tape", "localhost\n-l\nbob\n", "O/dev/tape|0 O_RDONLY\n"},
      {"@localhost:f", "localhost\n", "Of|0 O_RDONLY\n"},
      {"localhost:", "localhost\n", "O|0 O_RDONLY\n"},
      // The first '@' splits off the user wherever it stands.
      {"h:f@localhost", "localhost\n-l\nh\n", "Of|0 O_RDONLY\n"},
  };
  for (auto const &c : cases) {
    std::string script = std::string(accept_open) + "read c; echo A0";
    ASSERT_EQ(open_with(script, c.name), BIAS) << c.name;
    EXPECT_EQ(slurp("rsh.args"), c.args + script + "\n") << c.name;
    EXPECT_EQ(slurp("req"), c.request) << c.name;
    EXPECT_EQ(kovi_close__(0), 0);
  }
}

TEST_F(RemoteTape, SendsTheFlagsAsANumberAndByName) {
  std::string script = std::string(accept_open) + "read c; echo A0";
  int flags = O_RDWR | O_CREAT | O_APPEND | O_TRUNC;
  ASSERT_EQ(open_with(script, "localhost:f", flags), BIAS);
  EXPECT_EQ(slurp("req"), "Of|" + std::to_string(flags) + " O_RDWR|O_APPEND|O_CREAT|O_TRUNC\n");
  EXPECT_EQ(kovi_close__(0), 0);

  ASSERT_EQ(open_with(script, "localhost:f", O_WRONLY | O_CREAT), BIAS);
  EXPECT_EQ(slurp("req"), "Of|" + std::to_string(O_WRONLY | O_CREAT) + " O_WRONLY|O_CREAT\n");
  EXPECT_EQ(kovi_close__(0), 0);
}

TEST_F(RemoteTape, RefusesNamesTheProtocolOrTheShellCannotTake) {
  EXPECT_EQ(open_with("echo A0", "localhost:a\nb"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(open_with("echo A0", "-oProxyCommand=x:f"), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(open_with("echo A0", "-l@localhost:f"), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(dir_.exists("rsh.args"));
}

TEST_F(RemoteTape, AnOpenRefusedByTheServerFreesTheSlot) {
  EXPECT_EQ(open_with("read a; read b; printf 'E2\\nNo such file or directory\\n'"), -1);
  EXPECT_EQ(errno, 2);
  ASSERT_EQ(open_with(std::string(accept_open) + "read c; echo A0"), BIAS);
  EXPECT_EQ(kovi_close__(0), 0);
}

TEST_F(RemoteTape, FailureRepliesKeepOrCloseTheConnection) {
  std::string script = std::string(accept_open) +
                       "read c; read c2; printf 'E5\\nboom\\n'; "
                       "read d; read d2; echo \"$d|$d2\" >next; echo '  A12'; "
                       "read e; printf 'F28\\nno space\\n'; cat >/dev/null";
  ASSERT_EQ(open_with(script), BIAS);

  EXPECT_EQ(kovi_lseek__(0, 5, SEEK_SET), -1);
  EXPECT_EQ(errno, 5);
  // The connection is still there for the next request.
  EXPECT_EQ(kovi_lseek__(0, -3, SEEK_END), 12);
  EXPECT_EQ(slurp("next"), "L-3|2\n");

  char buffer[4];
  EXPECT_EQ(kovi_read__(0, buffer, sizeof buffer), -1);
  EXPECT_EQ(errno, 28);
  // F closed it: the next request fails at once.
  EXPECT_EQ(kovi_read__(0, buffer, sizeof buffer), -1);
  EXPECT_EQ(errno, EIO);
}

TEST_F(RemoteTape, ReadsAndWritesData) {
  std::string script = std::string(accept_open) +
                       "read r; printf 'A3\\nabc'; "
                       "read w; head -c 4 >data; echo A4; "
                       "read w; head -c 2 >/dev/null; echo A1; "
                       "read w; head -c 3 >data; echo A3; "
                       "read w; head -c 2 >/dev/null; printf 'E28\\nNo space left on device\\n'; "
                       "read w; head -c 2 >/dev/null; echo A9; cat >/dev/null";
  ASSERT_EQ(open_with(script), BIAS);

  char buffer[8] = {};
  EXPECT_EQ(kovi_read__(0, buffer, 5), 3);
  EXPECT_STREQ(buffer, "abc");

  EXPECT_EQ(kovi_write__(0, "wxyz", 4), 4u);
  EXPECT_EQ(slurp("data"), "wxyz");

  // A server whose write stopped early, as at the end of a volume: its count,
  // and the connection stays for the next request.
  EXPECT_EQ(kovi_write__(0, "no", 2), 1u);
  EXPECT_EQ(kovi_write__(0, "abc", 3), 3u);
  EXPECT_EQ(slurp("data"), "abc");

  // A server that answers a full volume with a failure, as older ones do:
  // nothing counts as written, and the connection stays.
  EXPECT_EQ(kovi_write__(0, "no", 2), 0u);
  EXPECT_EQ(errno, 28);

  // More than was sent is no answer: nothing counts as written, and no connection.
  EXPECT_EQ(kovi_write__(0, "no", 2), 0u);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(kovi_write__(0, "no", 2), 0u);
}

TEST_F(RemoteTape, BrokenRepliesCloseTheConnection) {
  struct {
    char const *reply;
    char const *what;
  } const cases[] = {
      {"printf 'A10\\n0123456789'", "more data than asked for"},
      {"printf '%064d\\n' 0", "a line of 64 characters"},
      {"printf 'X0\\n'", "an unknown letter"},
      {"exit 0", "the end of the replies"},
  };
  for (auto const &c : cases) {
    ASSERT_EQ(open_with(std::string(accept_open) + "read r; " + c.reply + "; cat >/dev/null"), BIAS)
        << c.what;
    char buffer[4];
    EXPECT_EQ(kovi_read__(0, buffer, sizeof buffer), -1) << c.what;
    EXPECT_EQ(errno, EIO) << c.what;
    // The slot is free again.
    ASSERT_EQ(open_with(std::string(accept_open) + "read c; echo A0"), BIAS) << c.what;
    EXPECT_EQ(kovi_close__(0), 0);
  }
}

TEST_F(RemoteTape, RepliesAtTheLimitsKeepTheConnection) {
  // A reply line of 63 characters is still whole; a negative count is refused
  // without losing the connection.
  std::string script = std::string(accept_open) +
                       "read r; printf 'A%62s\\nabc' 3; "
                       "read r; echo A-1; "
                       "read c; echo A0";
  ASSERT_EQ(open_with(script), BIAS);
  char buffer[4] = {};
  EXPECT_EQ(kovi_read__(0, buffer, 3), 3);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(kovi_read__(0, buffer, 3), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(kovi_close__(0), 0);
}

TEST_F(RemoteTape, AtMostFourConnections) {
  std::string script = std::string(accept_open) + "read c; echo A0; cat >/dev/null";
  for (int slot = 0; slot < 4; slot++) ASSERT_EQ(open_with(script), BIAS + slot);
  EXPECT_EQ(open_with(script), -1);
  EXPECT_EQ(errno, EMFILE);

  EXPECT_EQ(kovi_close__(2), 0);
  EXPECT_EQ(open_with(script), BIAS + 2);
  for (int slot = 0; slot < 4; slot++) EXPECT_EQ(kovi_close__(slot), 0);
}

TEST_F(RemoteTape, TapeRequests) {
  std::string script =
      std::string(accept_open) + "read i; read n; echo \"$i|$n\" >op; echo A0; read c; echo A0";
  ASSERT_EQ(open_with(script), BIAS);
  struct mtop operation;
  operation.mt_op = MTBSR;
  operation.mt_count = -2;
  EXPECT_EQ(kovi_ioctl__(0, MTIOCTOP, &operation), 0);
  EXPECT_EQ(slurp("op"), "I" + std::to_string(MTBSR) + "|-2\n");

  struct mtpos position;
  EXPECT_EQ(kovi_ioctl__(0, MTIOCPOS, &position), -1);
  EXPECT_EQ(errno, EOPNOTSUPP);
  EXPECT_EQ(kovi_close__(0), 0);
}

TEST_F(RemoteTape, AServerThatWentAwayIsAnErrorNotASignal) {
  ASSERT_EQ(open_with(std::string(accept_open) + "exit 0"), BIAS);
  std::string data(1 << 20, 'x');
  EXPECT_LT(kovi_write__(0, data.data(), data.size()), data.size());
  EXPECT_EQ(errno, EIO);
}

}  // namespace
