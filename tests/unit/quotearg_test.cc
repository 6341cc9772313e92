// Unit tests of the quoting of names: every style, the colon rule, locales and result slots.
#include "support/quotearg.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// The flags are a bit mask handed on as it stands.
struct quote_case {
  quoting_style style;
  int flags;
  std::string input;  // quoted with its explicit length, so NULs count
  std::string expected;
};

// Asking for the length keeps NULs in the result where the style does not escape them, so the
// string is built from len and not from the terminator. The caller owns the returned buffer.
std::string quote_bytes(quoting_options const &o, std::string const &input) {
  size_t len = 0;
  char *r = quotearg_alloc_mem(input.data(), input.size(), &len, &o);
  std::string result(r, len);
  free(r);
  return result;
}

// Value initialization leaves no byte marked and no custom quotes set, so a case depends on its
// style and flags alone.
quoting_options options_of(quoting_style style, int flags) {
  quoting_options o{};
  o.style = style;
  o.flags = flags;
  return o;
}

// Each case is quoted twice, once into an allocated buffer and once with no buffer at all, to show
// that the length does not depend on the room given.
void expect_cases(std::vector<quote_case> const &cases) {
  for (auto const &c : cases) {
    quoting_options o = options_of(c.style, c.flags);
    SCOPED_TRACE("style " + std::to_string(c.style) + " flags " + std::to_string(c.flags) +
                 " input \"" + c.input + "\"");
    EXPECT_EQ(quote_bytes(o, c.input), c.expected);
    // Measuring with size 0 agrees with the stored length.
    EXPECT_EQ(quotearg_buffer(nullptr, 0, c.input.data(), c.input.size(), &o), c.expected.size());
  }
}

// Switches LC_ALL for one test and puts the previous locale back.
class locale_guard {
 public:
  // A null name only asks for the current locale. The answer is copied because the next setlocale
  // call may overwrite it, and the member initializer runs before that call.
  explicit locale_guard(char const *name) : saved_(setlocale(LC_ALL, nullptr)) {
    // If the locale is not installed, the current one stays in force, and the test has to ask
    // ok().
    ok_ = setlocale(LC_ALL, name) != nullptr;
  }
  ~locale_guard() { setlocale(LC_ALL, saved_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_;
};

class QuoteargTest : public ::testing::Test {
 protected:
  // The default record is process-wide; each test starts from its load state.
  void SetUp() override { set_quoting_style(nullptr, literal_quoting_style); }
  // This call names only a style, so a test that marks bytes in the default record takes the marks
  // off itself.
  void TearDown() override { set_quoting_style(nullptr, literal_quoting_style); }
};

constexpr int bare = QUOTING_BARE_IF_SAFE;
constexpr int trigraphs = QUOTING_SPLIT_TRIGRAPHS;

// A NUL becomes \0, but \000 before a digit: "a", NUL, "1" gives a\0001, because \01 would read as
// one octal escape. Literals with NULs need the s suffix to keep their full length, and the one
// before "1" is split so that the compiler does not join the digit to its escape. The \? in the
// sources keeps the compiler from seeing a trigraph.
TEST_F(QuoteargTest, EscapeStyle) {
  expect_cases({
      {escape_quoting_style, 0, "plain name", "plain name"},
      {escape_quoting_style, 0, "a\tb\nc", "a\\tb\\nc"},
      {escape_quoting_style, 0, "\a\b\f\v\r", "\\a\\b\\f\\v\\r"},
      {escape_quoting_style, 0, "\x01", "\\001"},
      {escape_quoting_style, 0, "\x1f\x7f", "\\037\\177"},
      {escape_quoting_style, 0, "a\\b", "a\\\\b"},
      {escape_quoting_style, 0, "\"it's\"", "\"it's\""},
      {escape_quoting_style, 0, "{", "{"},
      {escape_quoting_style, 0, "@x", "@x"},
      {escape_quoting_style, 0, "?\?=", "?\?="},
      {escape_quoting_style, bare, "a\tb", "a\\tb"},  // the bare flag has no effect
      {escape_quoting_style, 0, "a\0b"s, "a\\0b"},
      {escape_quoting_style, 0,
       "a\0"s
       "1",
       "a\\0001"},
      {escape_quoting_style, 0, "\0\0"s, "\\0\\0"},
  });
}

// Nothing is escaped or enclosed. Even NULs are copied unless the flag drops them.
TEST_F(QuoteargTest, LiteralStyle) {
  expect_cases({
      {literal_quoting_style, 0, "a\tb\\c\n'\"", "a\tb\\c\n'\""},
      {literal_quoting_style, 0, "a\0b"s, "a\0b"s},
      {literal_quoting_style, QUOTING_DROP_NULS, "a\0b\0"s, "ab"},
      {literal_quoting_style, bare, "a b", "a b"},
      {literal_quoting_style, 0, "", ""},
  });
}

// Quotes appear only if some byte calls for them. "~" and "#" do so only in first place, and a
// brace only when it is the whole word. An apostrophe closes the quotes, is escaped and opens them
// again, as in 'it'\''s'. An empty result still needs '' to remain a word, also when it is empty
// only because its NUL was dropped.
TEST_F(QuoteargTest, ShellStyle) {
  expect_cases({
      {shell_quoting_style, 0, "Safe-name_1.2,3/4:5%6+7]", "Safe-name_1.2,3/4:5%6+7]"},
      {shell_quoting_style, 0, "a b", "'a b'"},
      {shell_quoting_style, 0, "a?", "'a?'"},
      {shell_quoting_style, 0, "*.c", "'*.c'"},
      {shell_quoting_style, 0, "a=b", "'a=b'"},
      {shell_quoting_style, 0, "~x", "'~x'"},
      {shell_quoting_style, 0, "x~", "x~"},
      {shell_quoting_style, 0, "#x", "'#x'"},
      {shell_quoting_style, 0, "x#", "x#"},
      {shell_quoting_style, 0, "{", "'{'"},
      {shell_quoting_style, 0, "}", "'}'"},
      {shell_quoting_style, 0, "{}", "{}"},
      {shell_quoting_style, 0, "", "''"},
      {shell_quoting_style, 0, "it's", "'it'\\''s'"},
      {shell_quoting_style, 0, "a\\b", "'a\\b'"},
      {shell_quoting_style, 0, "a\nb", "'a\nb'"},
      {shell_quoting_style, 0, "a\x01", "a\x01"},  // copied, and no reason for quotes
      {shell_quoting_style, 0, "@", "@"},
      {shell_quoting_style, QUOTING_DROP_NULS, "\0"s, "''"},
  });
}

// The bare flag turns this into the plain shell style: "abc" loses its quotes and "a b" keeps
// them.
TEST_F(QuoteargTest, ShellAlwaysStyle) {
  expect_cases({
      {shell_always_quoting_style, 0, "abc", "'abc'"},
      {shell_always_quoting_style, 0, "", "''"},
      {shell_always_quoting_style, 0, "it's", "'it'\\''s'"},
      {shell_always_quoting_style, 0, "a\nb\\", "'a\nb\\'"},
      {shell_always_quoting_style, 0, "a b?*", "'a b?*'"},
      {shell_always_quoting_style, bare, "abc", "abc"},
      {shell_always_quoting_style, bare, "a b", "'a b'"},
  });
}

TEST_F(QuoteargTest, CStyles) {
  expect_cases({
      {c_quoting_style, 0, "abc", "\"abc\""},
      {c_quoting_style, 0, "a\"b", "\"a\\\"b\""},
      {c_quoting_style, 0, "a'b", "\"a'b\""},
      {c_quoting_style, 0, "a\\b\t", "\"a\\\\b\\t\""},
      {c_quoting_style, 0, "\xe9", "\"\\351\""},
      {c_quoting_style, 0, "?\?=", "\"?\?=\""},
      {c_quoting_style, trigraphs, "?\?=", "\"?\"\"?=\""},
      {c_quoting_style, trigraphs, "?\?/x", "\"?\"\"?/x\""},
      {c_quoting_style, trigraphs, "?\?a", "\"?\?a\""},
      {c_quoting_style, trigraphs, "?\?", "\"?\?\""},
      {c_quoting_style, trigraphs, "?\?\?=", "\"?\?\"\"?=\""},
      {c_quoting_style, trigraphs, "?\?\0"s, "\"?\?\\0\""},
      {c_quoting_style, bare, "abc", "abc"},
      {c_maybe_quoting_style, 0, "abc", "abc"},
      {c_maybe_quoting_style, 0, "a b'", "a b'"},
      {c_maybe_quoting_style, 0, "", ""},
      {c_maybe_quoting_style, 0, "a\\b", "a\\b"},
      {c_maybe_quoting_style, 0, "a\\b\t", "\"a\\\\b\\t\""},
      {c_maybe_quoting_style, 0, "\\a\"b", "\"\\\\a\\\"b\""},
      {c_maybe_quoting_style, 0, "x\x01", "\"x\\001\""},
      {c_maybe_quoting_style, 0, "a\0b"s, "\"a\\0b\""},
      {c_maybe_quoting_style, trigraphs, "?\?=", "\"?\"\"?=\""},
  });
}

// Only the right quote is escaped inside, so a ` passes and a ' gets the backslash. With the bare
// flag a backslash alone does not call for quotes, while the right quote does. The clocale style
// differs in using double quotes on both sides.
TEST_F(QuoteargTest, LocaleStyles) {
  expect_cases({
      {locale_quoting_style, 0, "abc", "`abc'"},
      {locale_quoting_style, 0, "it's", "`it\\'s'"},
      {locale_quoting_style, 0, "a`b", "`a`b'"},
      {locale_quoting_style, 0, "a\"b", "`a\"b'"},
      {locale_quoting_style, 0, "a\tb\\", "`a\\tb\\\\'"},
      {locale_quoting_style, 0, "", "`'"},
      {locale_quoting_style, bare, "abc", "abc"},
      {locale_quoting_style, bare, "a\\b", "a\\b"},
      {locale_quoting_style, bare, "a'b", "`a\\'b'"},
      {clocale_quoting_style, 0, "abc", "\"abc\""},
      {clocale_quoting_style, 0, "it's", "\"it's\""},
      {clocale_quoting_style, 0, "a\"b", "\"a\\\"b\""},
  });
}

// The right quote is matched as a whole string: ">>" gets one backslash in front, while a single
// ">" passes.
TEST_F(QuoteargTest, CustomStyle) {
  quoting_options o{};
  set_custom_quoting(&o, "<<", ">>");
  EXPECT_EQ(get_quoting_style(&o), custom_quoting_style);
  EXPECT_EQ(quote_bytes(o, "a>>b"), "<<a\\>>b>>");
  EXPECT_EQ(quote_bytes(o, "a>b\n"), "<<a>b\\n>>");
  // With the bare flag, plain text loses its quotes, but text that holds the right quote keeps
  // both.
  set_quoting_flags(&o, bare);
  EXPECT_EQ(quote_bytes(o, "ab"), "ab");
  EXPECT_EQ(quote_bytes(o, "a>>"), "<<a\\>>>>");
  EXPECT_STREQ(quotearg_custom("[", "]", "a]b"), "[a\\]b]");
  // The explicit length of 3 takes the NUL in. Since "y" is no digit, the short form \0 is enough.
  EXPECT_STREQ(quotearg_n_custom_mem(2, "(", ")", "x\0y", 3), "(x\\0y)");
}

// No byte above 127 is printable here, so the escaping styles write each one in octal, and the two
// bytes of a UTF-8 character come out as two escapes. The literal and shell styles copy them.
TEST_F(QuoteargTest, CByte233InCLocale) {
  locale_guard c("C");
  ASSERT_TRUE(c.ok());
  expect_cases({
      {escape_quoting_style, 0, "\xe9", "\\351"},
      {c_quoting_style, 0, "\xe9", "\"\\351\""},
      {locale_quoting_style, 0, "\xe9", "`\\351'"},
      {literal_quoting_style, 0, "\xe9", "\xe9"},
      {shell_quoting_style, 0, "\xe9", "\xe9"},
      {escape_quoting_style, 0, "\xc3\xa9", "\\303\\251"},
  });
}

TEST_F(QuoteargTest, MultibyteUtf8) {
  locale_guard utf8("C.UTF-8");
  // The second locale is set behind the guard's back, but the guard saved the old name first and
  // restores it in either case.
  if (!utf8.ok() && !setlocale(LC_ALL, "en_US.UTF-8")) GTEST_SKIP() << "no UTF-8 locale";
  expect_cases({
      {escape_quoting_style, 0, "caf\xc3\xa9", "caf\xc3\xa9"},
      {locale_quoting_style, 0, "\xc3\xa9t\xc3\xa9", "`\xc3\xa9t\xc3\xa9'"},
      {shell_quoting_style, 0, "\xc3\xa9", "\xc3\xa9"},
      {c_maybe_quoting_style, 0, "\xc3\xa9", "\xc3\xa9"},
      // U+0085 is a valid character but not printable.
      {escape_quoting_style, 0, "\xc2\x85", "\\302\\205"},
      {literal_quoting_style, 0, "\xc2\x85", "\xc2\x85"},
      {shell_quoting_style, 0, "\xc2\x85", "\xc2\x85"},
      {c_maybe_quoting_style, 0, "\xc2\x85", "\"\\302\\205\""},
      // An invalid sequence: one byte escaped, the rest goes on normally.
      {escape_quoting_style, 0,
       "\xe9"
       "a",
       "\\351a"},
      // An incomplete sequence at the end takes every remaining byte.
      {escape_quoting_style, 0, "a\xe2\x82", "a\\342\\202"},
      {escape_quoting_style, 0, "\xe2\x82\0\x41"s, "\\342\\202\\0A"},
  });
  // A multibyte right quote inside the argument gets its backslash.
  EXPECT_STREQ(quotearg_custom("\xc2\xab", "\xc2\xbb",
                               "a\xc2\xbb"
                               "b"),
               "\xc2\xab"
               "a\\\xc2\xbb"
               "b\xc2\xbb");
  // NUL-terminated arguments go through the same character step.
  EXPECT_STREQ(quotearg_style(escape_quoting_style, "\xc2\x85z\xc3\xa9"), "\\302\\205z\xc3\xa9");
}

// A marked colon acts by style. Literal ignores it, the shell styles and c-maybe take it as a
// reason for quotes, and the others put a backslash before it.
TEST_F(QuoteargTest, ColonAtHeadOfMessage) {
  struct {
    quoting_style style;
    char const *expected;
  } const cases[] = {
      {literal_quoting_style, "a:b"},        {shell_quoting_style, "'a:b'"},
      {shell_always_quoting_style, "'a:b'"}, {c_quoting_style, "\"a\\:b\""},
      {c_maybe_quoting_style, "\"a:b\""},    {escape_quoting_style, "a\\:b"},
      {locale_quoting_style, "`a\\:b'"},     {clocale_quoting_style, "\"a\\:b\""},
  };
  for (auto const &c : cases) {
    set_quoting_style(nullptr, c.style);
    EXPECT_STREQ(quotearg_colon("a:b"), c.expected) << "style " << c.style;
  }
  set_quoting_style(nullptr, escape_quoting_style);
  EXPECT_STREQ(quotearg_colon("::"), "\\:\\:");
  // Four bytes: the NUL is followed by "1", so it takes the long form \000. The literal is split
  // to keep the "1" out of the escape.
  EXPECT_STREQ(quotearg_colon_mem("a:\0"
                                  "1",
                                  4),
               "a\\:\\0001");
  // The colon is marked in a copy: the default record itself is unchanged.
  EXPECT_STREQ(quotearg("a:b"), "a:b");
  EXPECT_STREQ(quotearg_char("a-b", '-'), "a\\-b");
}

// The return value is the byte's previous mark, which is how the calls below check each other.
TEST_F(QuoteargTest, MarkedBytesInDefaultRecord) {
  set_quoting_style(nullptr, escape_quoting_style);
  EXPECT_EQ(set_char_quoting(nullptr, 'a', 1), 0);
  EXPECT_EQ(set_char_quoting(nullptr, 'a', 3), 1);  // only bit 0 of the value counts
  EXPECT_STREQ(quotearg("abc"), "\\abc");
  // A char of this value may be negative, so the mark has to be found through its unsigned value.
  EXPECT_EQ(set_char_quoting(nullptr, '\xff', 1), 0);
  EXPECT_STREQ(quotearg("\xff"), "\\377");  // escaped as octal, not as a marked byte
  EXPECT_EQ(set_char_quoting(nullptr, '\xff', 0), 1);
  // The value 2 has bit 0 clear, so it removes the mark.
  EXPECT_EQ(set_char_quoting(nullptr, 'a', 2), 1);
  EXPECT_STREQ(quotearg("abc"), "abc");
  // A marked byte in the shell style is only a reason for the quotes.
  set_quoting_style(nullptr, shell_quoting_style);
  set_char_quoting(nullptr, 'b', 1);
  EXPECT_STREQ(quotearg("abc"), "'abc'");
  // The mark would outlive this test in the process-wide record.
  set_char_quoting(nullptr, 'b', 0);
  EXPECT_STREQ(quotearg("abc"), "abc");
}

// Setting flags returns the old ones. A clone of null copies the default record, and the caller
// frees it.
TEST_F(QuoteargTest, OptionsRecord) {
  quoting_options o{};
  EXPECT_EQ(set_quoting_flags(&o, bare), 0);
  EXPECT_EQ(set_quoting_flags(&o, 0), bare);
  set_quoting_style(nullptr, c_quoting_style);
  quoting_options *copy = clone_quoting_options(nullptr);
  EXPECT_EQ(get_quoting_style(copy), c_quoting_style);
  // The clone is separate, so the default keeps its C style.
  set_quoting_style(copy, shell_quoting_style);
  EXPECT_EQ(get_quoting_style(nullptr), c_quoting_style);
  free(copy);

  std::vector<std::string> names;
  // The name list ends with a null and leaves out the custom style, which cannot be chosen by name
  // because it needs its two quotes.
  for (char const *const *p = quoting_style_args; *p; p++) names.push_back(*p);
  EXPECT_EQ(names, (std::vector<std::string>{"literal", "shell", "shell-always", "c", "c-maybe",
                                             "escape", "locale", "clocale"}));
  // A name's index is also its style value, so the names and the values have to keep the same
  // order.
  for (int i = 0; i < 8; i++) EXPECT_EQ(quoting_style_vals[i], i);
}

// The return value is the full length without the terminator, whatever was stored, so a result of
// 4 with size 4 means that the text fitted but the terminator did not. A caller has to compare it
// with the size before using the buffer as a string.
TEST_F(QuoteargTest, BufferStoresOnlyWhatFits) {
  quoting_options o = options_of(escape_quoting_style, 0);
  char buf[8];
  // The filler shows which bytes were left untouched: with size 3, index 3 still holds "#".
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(quotearg_buffer(buf, 3, "a\tb", SIZE_MAX, &o), 4u);
  EXPECT_EQ(std::string(buf, 4), "a\\t#");  // no room for the terminator
  EXPECT_EQ(quotearg_buffer(buf, 4, "a\tb", SIZE_MAX, &o), 4u);
  EXPECT_EQ(std::string(buf, 5), "a\\tb#");
  // Five bytes is the least that takes a\tb and its terminator. SIZE_MAX as the argument size
  // means that the input ends at its NUL.
  EXPECT_EQ(quotearg_buffer(buf, 5, "a\tb", SIZE_MAX, &o), 4u);
  EXPECT_EQ(std::string(buf, 5), "a\\tb\0"s);
  // A restart overwrites what the bare pass stored.
  o = options_of(shell_quoting_style, 0);
  memset(buf, '#', sizeof buf);
  // The first pass has stored "a" when it meets the space. It then starts again with the quote,
  // and the length, 5, counts only the second pass.
  EXPECT_EQ(quotearg_buffer(buf, sizeof buf, "a b", SIZE_MAX, &o), 5u);
  EXPECT_STREQ(buf, "'a b'");
  // Without an out length, NULs are dropped where they are not escaped.
  o = options_of(literal_quoting_style, 0);
  char *r = quotearg_alloc("a\0b", 3, &o);
  EXPECT_STREQ(r, "ab");
  free(r);
}

// Slot calls return no length, so a NUL copied into the result would cut it short. Literal style
// therefore drops it and gives "ab", while the escaping styles show it as \0.
TEST_F(QuoteargTest, SlotsDropNulsAndUseDefaultRecord) {
  EXPECT_EQ(std::string(quotearg_n_mem(1, "a\0b", 3)), "ab");
  set_quoting_style(nullptr, escape_quoting_style);
  EXPECT_STREQ(quotearg_mem("a\0b", 3), "a\\0b");
  EXPECT_STREQ(quotearg_n(3, "x\ty"), "x\\ty");
  // A style passed in the call wins over the default record, which is set to escape here.
  EXPECT_STREQ(quotearg_n_style(2, shell_quoting_style, "a b"), "'a b'");
  EXPECT_STREQ(quotearg_style_mem(c_quoting_style, "\0", 1), "\"\\0\"");
  // quote() uses the locale style whatever the default is.
  EXPECT_STREQ(quote("it's"), "`it\\'s'");
}

// Slot 0 starts in a static buffer and moves to the heap when a result needs more than 256 bytes
// with its terminator.
TEST_F(QuoteargTest, SlotGrowth) {
  // Earlier tests may have left slot 0 on the heap, and only freeing brings the static buffer
  // back.
  quotearg_free();
  char *static_slot = quotearg("short");
  EXPECT_STREQ(static_slot, "short");
  // 255 bytes and the terminator still fit the static buffer.
  std::string fits(255, 'x');
  EXPECT_EQ(quotearg(fits.c_str()), static_slot);
  EXPECT_EQ(quotearg(fits.c_str()), fits);

  // One byte more than fits: 256 and the terminator make 257.
  std::string just_over(256, 'w');
  char *moved = quotearg(just_over.c_str());
  EXPECT_NE(moved, static_slot);
  // Checked before the next call, because a pointer from a slot is good only until that slot is
  // used again.
  EXPECT_EQ(std::string(moved), just_over);

  std::string longer(300, 'y');
  char *heap = quotearg(longer.c_str());
  EXPECT_NE(heap, static_slot);
  EXPECT_EQ(std::string(heap), longer);
  // A later short result reuses the heap buffer.
  EXPECT_EQ(quotearg("z"), heap);
  EXPECT_STREQ(heap, "z");

  quotearg_free();
  // After freeing, the same static buffer is in use again, so the slots remain usable.
  EXPECT_EQ(quotearg("again"), static_slot);
}

// Results in different slots must be valid side by side, as when one message quotes two names.
TEST_F(QuoteargTest, TwoSlotsAtOnce) {
  // Starts from the smallest slot vector, so that slot 5 really makes it grow.
  quotearg_free();
  char const *first = quote_n(0, "one");
  // Growing the vector keeps what slot 0 holds.
  char const *second = quote_n(5, "two");
  EXPECT_NE(first, second);
  EXPECT_STREQ(first, "`one'");
  EXPECT_STREQ(second, "`two'");
  // With its quotes and terminator this takes 403 bytes, so slot 2 needs a bigger buffer while
  // slots 0 and 5 must not move.
  std::string big(400, 'b');
  char const *third = quote_n(2, big.c_str());
  EXPECT_EQ(std::string(third), "`" + big + "'");
  EXPECT_STREQ(first, "`one'");
  EXPECT_STREQ(second, "`two'");
  // A short result stays in the grown buffer, so the pointer is the same.
  EXPECT_EQ(quote_n(2, "small"), third);
  // Slot 0 still has its static buffer after the vector moved to the heap.
  EXPECT_EQ(quote_n(0, "new"), first);
  EXPECT_STREQ(first, "`new'");
  quotearg_free();
  // Slot 1 has to be set up afresh once everything has been freed.
  EXPECT_STREQ(quote_n(1, "after free"), "`after free'");
  quotearg_free();
}

// Callers quote names while building a message about a failed call, so quoting must not disturb
// the errno they are about to print.
TEST_F(QuoteargTest, ErrnoIsPreserved) {
  std::string big(1000, 'e');
  quoting_options o = options_of(escape_quoting_style, 0);
  char buf[4];
  // The lambdas capture nothing and so convert to plain function pointers. The calls cover a
  // static buffer, a growing vector, a growing slot, cloning and freeing.
  std::vector<void (*)()> calls = {
      [] { quotearg("x"); },
      [] { quotearg_colon("a:b"); },
      [] { quote_n(9, "grows the vector"); },
      [] { quotearg_n_style(1, c_quoting_style, std::string(600, 'q').c_str()); },
      [] { quotearg_custom("<", ">", "x"); },
      [] { quotearg_char_mem("x", 1, 'x'); },
      [] { free(clone_quoting_options(nullptr)); },
      [] { quotearg_free(); },
  };
  for (size_t k = 0; k < calls.size(); k++) {
    // Set anew for each call, so a change is blamed on the call that made it.
    errno = ENOTDIR;
    calls[k]();
    EXPECT_EQ(errno, ENOTDIR) << "call " << k;
  }
  // With 1000 bytes for a buffer of 4, this covers the path where most of the result is not
  // stored.
  errno = EILSEQ;
  quotearg_buffer(buf, sizeof buf, big.c_str(), SIZE_MAX, &o);
  EXPECT_EQ(errno, EILSEQ);
  errno = EILSEQ;
  free(quotearg_alloc(big.c_str(), big.size(), &o));
  EXPECT_EQ(errno, EILSEQ);
  // The multibyte step calls the C library, which may set errno itself.
  locale_guard utf8("C.UTF-8");
  // The conversion reports bad sequences as EILSEQ, so the starting value has to be a different
  // one, or a leak would not show.
  errno = EILSEQ + 1;
  quotearg_style(escape_quoting_style,
                 "\xe9"
                 "a\xe2\x82");
  EXPECT_EQ(errno, EILSEQ + 1);
}

// These are errors of the calling program, so the functions abort and return nothing. They are a
// negative slot, a missing left or right quote, the custom style asked for where no quotes can be
// given, and an unknown style.
TEST_F(QuoteargTest, ImpossibleInputsAbort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(quote_n(-1, "x"), "");
  quoting_options o{};
  EXPECT_DEATH(set_custom_quoting(&o, nullptr, ">"), "");
  EXPECT_DEATH(set_custom_quoting(&o, "<", nullptr), "");
  EXPECT_DEATH(quotearg_n_style(0, custom_quoting_style, "x"), "");
  // The named styles are 0 to 7. The call aborts on 9 even though it only measures and has no
  // buffer to fill.
  o.style = static_cast<quoting_style>(9);
  EXPECT_DEATH(quotearg_buffer(nullptr, 0, "x", 1, &o), "");
}

}  // namespace
