// Tests of checkpoint actions: parsing, message texts, and when the actions run.
#include "src/checkpoint.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/settings.h"

namespace {

// Empties the global list and zeroes the record counter and the interval. The next pointer is read
// before its node is freed. A sleep action holds a number in v.seconds, so v.command is not freed
// for it. The tail is reset too, since it would otherwise point at a freed node.
void clear_actions() {
  while (checkpoint_action) {
    checkpoint_action_node *next = checkpoint_action->next;
    if (checkpoint_action->type != cop_sleep) free(checkpoint_action->v.command);
    free(checkpoint_action);
    checkpoint_action = next;
  }
  checkpoint_action_tail = nullptr;
  checkpoint = 0;
  checkpoint_option = 0;
}

// The action list, counter and interval are globals, so they are cleared on both sides of each
// test to keep the tests independent of their order.
class CheckpointTest : public testing::Test {
 protected:
  void SetUp() override { clear_actions(); }
  void TearDown() override { clear_actions(); }
};

// Takes ownership of a malloc'ed string, which must not be null, and frees it once copied.
std::string take(char *s) {
  std::string r = s;
  free(s);
  return r;
}

TEST(CheckpointText, ExpandsDirectionAndNumber) {
  // A percent sign that starts no known directive stays as it is, also at the end of the text.
  // "%%" is no escape: in "%%s" the first sign is kept and "%s" is then expanded, giving "%write".
  // 4294967295 is the largest uint32_t.
  struct {
    char const *text;
    bool write;
    uint32_t number;
    char const *want;
  } const cases[] = {
      {"%s %u", true, 10, "write 10"},
      {"%s %u", false, 20, "read 20"},
      {"Write checkpoint %u", true, 4294967295u, "Write checkpoint 4294967295"},
      {"100%", false, 1, "100%"},
      {"%", false, 1, "%"},
      {"%x %%s %u%u", true, 7, "%x %write 77"},
      {"", true, 1, ""},
      {"no directives", false, 3, "no directives"},
  };
  for (auto const &c : cases)
    EXPECT_EQ(take(expand_checkpoint_string(c.text, c.write, c.number)), c.want) << c.text;
}

TEST(CheckpointText, ValuesLoseEnclosingQuotesAndEscapes) {
  // Quotes go only as a matching pair around the value, so a lone quote or a mixed pair stays.
  // Escapes are decoded as well: the text 'x\\y', with two backslashes, becomes x\y with one.
  struct {
    char const *text;
    char const *want;
  } const cases[] = {
      {"\"quoted\"", "quoted"},
      {"'single'", "single"},
      {"'", "'"},
      {"\"", "\""},
      {"''", ""},
      {"\"mixed'", "\"mixed'"},
      {"a\\tb\\n", "a\tb\n"},
      {"'x\\\\y'", "x\\y"},
      {"plain", "plain"},
  };
  for (auto const &c : cases) EXPECT_EQ(take(copy_string_unquote(c.text)), c.want) << c.text;
}

TEST_F(CheckpointTest, ActionsKeepTheirOrderAndValues) {
  for (char const *text :
       {".", "dot", "bell", "echo", "echo='%s at %u'", "ttyout=x\\n", "sleep=3", "exec=\"run it\""})
    checkpoint_compile_action(text);

  // A null command for echo means that no text was given and the stored pointer must be null. For
  // dot and bell the value is not checked.
  struct {
    int type;
    char const *command;
  } const want[] = {{cop_dot, nullptr},   {cop_dot, nullptr},     {cop_bell, nullptr},
                    {cop_echo, nullptr},  {cop_echo, "%s at %u"}, {cop_ttyout, "x\n"},
                    {cop_sleep, nullptr}, {cop_exec, "run it"}};
  checkpoint_action_node *p = checkpoint_action;
  for (auto const &w : want) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, w.type);
    if (w.type == cop_sleep) {
      EXPECT_EQ(p->v.seconds, 3u);
    } else if (w.command) {
      EXPECT_STREQ(p->v.command, w.command);
    } else if (w.type != cop_dot && w.type != cop_bell) {
      EXPECT_EQ(p->v.command, nullptr);
    }
    p = p->next;
  }
  EXPECT_EQ(p, nullptr);
  // The tail must be the last node, the exec action, for a later action to be added after it.
  EXPECT_EQ(checkpoint_action_tail->type, cop_exec);
}

TEST_F(CheckpointTest, BadActionsAreFatal) {
  // EXPECT_EXIT runs the call in a child process, so the exit with status 2 leaves this process
  // and its list untouched.
  EXPECT_EXIT(checkpoint_compile_action("sleep=1x"), testing::ExitedWithCode(2),
              "sleep=1x: not a valid timeout");
  // The number is beyond the 64-bit range: overflow has to be refused, not cut to the largest
  // value.
  EXPECT_EXIT(checkpoint_compile_action("sleep=99999999999999999999999"),
              testing::ExitedWithCode(2), "not a valid timeout");
  EXPECT_EXIT(checkpoint_compile_action("beep"), testing::ExitedWithCode(2),
              "beep: unknown checkpoint action");
  // Only '=' separates a name from its value, so the whole of "echo:x" is taken as an unknown
  // name.
  EXPECT_EXIT(checkpoint_compile_action("echo:x"), testing::ExitedWithCode(2),
              "echo:x: unknown checkpoint action");
}

// The three cases share the globals, hence the clearing in between: an action or interval left
// over would turn the last case into one of the others.
TEST_F(CheckpointTest, FinishingFillsInWhatIsMissing) {
  // An interval without actions: the default message.
  checkpoint_option = 5;
  checkpoint_finish_compile();
  ASSERT_NE(checkpoint_action, nullptr);
  EXPECT_EQ(checkpoint_action->type, cop_echo);
  EXPECT_EQ(checkpoint_action->next, nullptr);
  EXPECT_EQ(checkpoint_option, 5);
  clear_actions();

  // Actions without an interval: every 10 records.
  checkpoint_compile_action("dot");
  checkpoint_finish_compile();
  EXPECT_EQ(checkpoint_option, 10);
  EXPECT_EQ(checkpoint_action->next, nullptr);
  clear_actions();

  // Neither: checkpoints stay off.
  checkpoint_finish_compile();
  EXPECT_EQ(checkpoint_option, 0);
  EXPECT_EQ(checkpoint_action, nullptr);
}

TEST_F(CheckpointTest, ActionsRunAtEveryMultipleOfTheInterval) {
  FILE *listing = tmpfile();
  ASSERT_NE(listing, nullptr);
  FILE *saved = stdlis;
  stdlis = listing;

  checkpoint_compile_action("dot");
  checkpoint_option = 3;
  // Reads and writes advance the same counter. Ten calls with interval 3 print dots at 3, 6 and 9,
  // and the counter ends at 10.
  for (int i = 0; i < 10; i++) checkpoint_run(i % 2 == 0);
  EXPECT_EQ(checkpoint, 10u);

  // Off: nothing is counted.
  checkpoint_option = 0;
  checkpoint_run(true);
  EXPECT_EQ(checkpoint, 10u);

  // The global stream is put back before the temporary file is closed, so that stdlis never refers
  // to a closed stream.
  stdlis = saved;
  rewind(listing);
  char buf[16] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, listing);
  fclose(listing);
  EXPECT_EQ(std::string(buf, n), "...");
}

TEST_F(CheckpointTest, EchoTellsTheDirection) {
  // Both actions run at records 2 and 4. The direction comes from the call that reaches the
  // multiple, so 2 is a write and 4 a read.
  checkpoint_compile_action("echo");
  checkpoint_compile_action("echo=%s/%u");
  checkpoint_option = 2;
  testing::internal::CaptureStderr();
  checkpoint_run(true);
  checkpoint_run(true);
  checkpoint_run(false);
  checkpoint_run(false);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(": Write checkpoint 2\n"), std::string::npos) << err;
  EXPECT_NE(err.find(": write/2\n"), std::string::npos) << err;
  EXPECT_NE(err.find(": Read checkpoint 4\n"), std::string::npos) << err;
  EXPECT_NE(err.find(": read/4\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("checkpoint 1"), std::string::npos) << err;
}

}  // namespace
