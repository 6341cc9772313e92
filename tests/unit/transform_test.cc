// The --transform expressions: parsing, flags, replacements and their errors.
#include "src/transform.h"

#include <gtest/gtest.h>
#include <regex.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/progname.h"
#include "support/xalloc.h"

namespace {

// Feeds transform expressions to the parser and checks the rewritten names, scope masks, leftover
// text and error messages. Expressions accumulate in global state: set_transform_expr adds to a
// list that later transformations run in order, so the fixture empties it around each test and the
// table loops empty it before each row. apply runs the list on a heap copy of a name and reports
// both the result and whether an expression applied. Invalid expressions end the process, so they
// are tried in a death-test child.
class Transform : public testing::Test {
 protected:
  void SetUp() override {
    set_program_name("zunk");
    release_transform_exprs();
  }
  void TearDown() override { release_transform_exprs(); }
};

struct transform_result {
  bool applied;
  std::string name;
};

transform_result apply(char const *name, int type = XFORM_REGFILE) {
  char *copy = xstrdup(name);
  // Kept to compare addresses: if nothing applied, the caller must still hold the very same
  // string, not an equal copy.
  char *before = copy;
  bool applied = transform_name(&copy, type);
  if (!applied) {
    EXPECT_EQ(copy, before) << "an unapplied transform must leave the name alone";
  }
  transform_result r{applied, copy};
  // Whichever string copy now points to belongs to this function; the result above has already
  // taken its text.
  free(copy);
  return r;
}

struct name_case {
  char const *expr;
  char const *name;
  char const *expected;
};

TEST_F(Transform, ExpressionsRewriteNames) {
  static const name_case cases[] = {
      // Occurrences and the global flag.
      {"s/a/b/", "aaa", "baa"},
      {"s/a/b/g", "aaa", "bbb"},
      {"s/a/b/2", "aaa", "aba"},
      {"s/a/b/2g", "aaa", "abb"},
      {"s/a/b/g2", "aaa", "abb"},
      {"s/a/b/4", "aaa", "aaa"},
      {"s/a/b/010", "aaaaaaaaaa", "aaaaaaabaa"},  // octal
      {"s/a/b/0x3", "aaaa", "aaba"},              // hexadecimal
      {"s/z/b/", "aaa", "aaa"},
      // Anchored expressions replace once even with g.
      {"s/^a/b/g", "aaa", "baa"},
      {"s/a$/b/g", "aaa", "aab"},
      {"s/^/x/", "abc", "xabc"},
      {"s/$/.bak/", "abc", "abc.bak"},
      // Case-insensitive and extended syntax.
      {"s/A/b/", "aAa", "aba"},
      {"s/A/b/i", "aAa", "bAa"},
      {"s/A/b/gi", "aAa", "bbb"},
      {"s/a+/X/", "baaac", "baaac"},
      {"s/a+/X/x", "baaac", "bXc"},
      {"s/A+/X/xi", "baAc", "bXc"},
      {"s/(a)(b)/\\2\\1/x", "xaby", "xbay"},
      // Back references.
      {"s/\\(.*\\)\\.c/\\1.o/", "dir/foo.c", "dir/foo.o"},
      {"s/\\(a\\)\\(b\\)/\\2\\1/", "xaby", "xbay"},
      {"s/b/[&]/g", "abcb", "a[b]c[b]"},
      {"s/\\(x\\)*a/[\\1]/", "a", "[]"},  // a group that took no part
      {"s/a/\\0\\0/", "a", "aa"},
      // Case conversion.
      {"s/\\(.*\\)\\.c/\\U\\1.C/", "foo.c", "FOO.C"},
      {"s/./\\u&/", "foo", "Foo"},
      {"s/.*/\\U&/", "foo", "FOO"},
      {"s/.*/\\L&/", "FOO", "foo"},
      {"s/.*/\\l&/", "FOO", "fOO"},
      {"s/\\(a\\)\\(b\\)/\\U\\1\\E\\2/", "ab", "Ab"},
      {"s/\\(.\\)\\(.*\\)/\\L\\u\\1\\2/", "fOO", "Foo"},  // \u inside \L, then \L again
      {"s/\\(x*\\)a/\\u\\1b/", "a", "b"},                 // an empty piece uses up \u
      {"s/a/\\Ux/g", "aba", "XbX"},
      // Escapes in the replacement.
      {"s/a/\\t/", "a", "\t"},
      {"s/a/\\n\\r\\f\\v\\b\\a/", "a", "\n\r\f\v\b\a"},
      {"s/a/\\&/", "a", "&"},
      {"s/a/\\\\/", "a", "\\"},
      {"s/a/\\q/", "a", "\\q"},
      {"s/a/\\//", "a", "\\/"},  // an escaped delimiter keeps its backslash
      {"s,a,b\\,c,", "a", "b\\,c"},
      {"s/a\\/b/X/", "a/b", "X"},
      {"s|/usr|/opt|", "/usr/lib", "/opt/lib"},
      // Empty matches neither stall nor drop nor repeat text.
      {"s/x*/-/g", "abc", "-a-b-c"},
      {"s/b*/x/g", "abc", "xaxc"},
      {"s/x*/-/", "abc", "-abc"},
      {"s/x*/-/2", "abc", "a-bc"},
      {"s/x*/-/9", "abc", "abc"},
      // Several expressions, ";"-separated, each working on the output of the one before.
      {"s/a/b/;s/b/c/g", "ab", "cc"},
      {"s/a/b/g;s/^b/X/", "aa", "Xb"},
      {"flags=r;s/a/b/", "a", "b"},
  };
  for (name_case const &c : cases) {
    SCOPED_TRACE(c.expr);
    // Without this the expressions of earlier rows would run first on the name.
    release_transform_exprs();
    set_transform_expr(c.expr);
    transform_result r = apply(c.name);
    // Applied means that an expression covers this type of name, not that it matched; rows whose
    // name stays the same expect true as well.
    EXPECT_TRUE(r.applied);
    EXPECT_EQ(r.name, c.expected);
  }
}

TEST_F(Transform, MultibyteNamesStepWholeCharactersPastEmptyMatches) {
  // The two bytes of an accented letter form one character only in a multibyte locale; stepping by
  // bytes would put a hyphen between them.
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  set_transform_expr("s/x*/-/g");
  EXPECT_EQ(apply("\xc3\xa9t\xc3\xa9").name, "-\xc3\xa9-t-\xc3\xa9");
  // The locale is process-wide and would otherwise carry over into later tests.
  setlocale(LC_CTYPE, "C");
}

TEST_F(Transform, SecondArgumentWorksOnTheOutputOfTheFirst) {
  set_transform_expr("s/a/b/");
  set_transform_expr("s/b/c/");
  // The first expression turns ab into bb; the second, without g, changes only the first b.
  EXPECT_EQ(apply("ab").name, "cb");
}

struct scope_case {
  char const *expr;
  int type;
  bool applies;
};

TEST_F(Transform, ScopeFlagsChooseTheNameTypes) {
  // Without flags all three types are covered; a lower-case letter adds a type and an upper-case
  // one removes it, in the order written, so Rr ends with regular names included. After flags=hs,
  // a trailing H leaves symbolic links only.
  static const scope_case cases[] = {
      {"s/a/b/", XFORM_REGFILE, true},
      {"s/a/b/", XFORM_LINK, true},
      {"s/a/b/", XFORM_SYMLINK, true},
      {"s/a/b/R", XFORM_REGFILE, false},
      {"s/a/b/R", XFORM_LINK, true},
      {"s/a/b/H", XFORM_LINK, false},
      {"s/a/b/H", XFORM_SYMLINK, true},
      {"s/a/b/S", XFORM_SYMLINK, false},
      {"s/a/b/S", XFORM_REGFILE, true},
      {"s/a/b/Rr", XFORM_REGFILE, true},
      {"s/a/b/RHS", XFORM_REGFILE | XFORM_LINK | XFORM_SYMLINK, false},
      {"flags=r;s/a/b/", XFORM_REGFILE, true},
      {"flags=r;s/a/b/", XFORM_LINK, false},
      {"flags=r;s/a/b/", XFORM_SYMLINK, false},
      {"flags=S;s/a/b/", XFORM_SYMLINK, false},
      {"flags=S;s/a/b/", XFORM_REGFILE, false},  // flags= starts from an empty mask
      {"flags=;s/a/b/s", XFORM_SYMLINK, true},
      {"flags=hs;s/a/b/H", XFORM_LINK, false},
      {"flags=hs;s/a/b/H", XFORM_SYMLINK, true},
      {"flags=S", XFORM_REGFILE, false},  // a flags item alone changes no name
  };
  for (scope_case const &c : cases) {
    SCOPED_TRACE(testing::Message() << c.expr << " type " << c.type);
    release_transform_exprs();
    set_transform_expr(c.expr);
    transform_result r = apply("a", c.type);
    EXPECT_EQ(r.applied, c.applies);
    EXPECT_EQ(r.name, c.applies ? "b" : "a");
  }
}

TEST_F(Transform, FlagsItemAppliesOnlyToLaterExpressions) {
  set_transform_expr("s/a/b/");
  // The new default scope lasts beyond this call and governs the expression added next, but not
  // the one already stored.
  set_transform_expr("flags=s");
  set_transform_expr("s/b/c/");
  EXPECT_EQ(apply("a", XFORM_REGFILE).name, "b");
  // Both expressions cover a symbolic link, so a becomes b and then c; a regular name stops at b.
  EXPECT_EQ(apply("a", XFORM_SYMLINK).name, "c");
}

TEST_F(Transform, ParseXformFlagsRejectsOtherLetters) {
  int mask = 0;
  // False means the letter was accepted. A letter that is no scope flag returns true and must
  // leave the mask as it was.
  EXPECT_FALSE(parse_xform_flags(&mask, 'h'));
  EXPECT_EQ(mask, XFORM_LINK);
  EXPECT_TRUE(parse_xform_flags(&mask, 'g'));
  EXPECT_EQ(mask, XFORM_LINK);
}

TEST_F(Transform, ParseReturnsTheTextAfterTheExpression) {
  char const text[] = "s/a/b/g;s/c/d/";
  // Parses one expression and consumes its semicolon, so a caller can continue directly from the
  // returned text.
  EXPECT_STREQ(parse_transform_expr(text), "s/c/d/");
  EXPECT_STREQ(parse_transform_expr("flags=r;rest"), "rest");
}

char const *skip_first(char const *text, void *data) {
  ++*static_cast<int *>(data);
  // Returns a pointer into the given text; an empty text is returned as it is, since a step would
  // pass its terminator.
  return text[0] ? text + 1 : text;
}

TEST_F(Transform, CallbackSeesTheFinalText) {
  int calls = 0;
  char *name = xstrdup("abc");
  EXPECT_TRUE(transform_name_fp(&name, XFORM_REGFILE, skip_first, &calls));
  EXPECT_STREQ(name, "bc");  // no expression, but the callback still runs
  set_transform_expr("s/b/X/");
  set_transform_expr("s/c/Y/");
  // The name is bc by now: the expressions make it Xc and then XY, and only then does the callback
  // drop the first character. It runs once per call, not once per expression, hence the total of
  // 2.
  EXPECT_TRUE(transform_name_fp(&name, XFORM_REGFILE, skip_first, &calls));
  EXPECT_STREQ(name, "Y");
  EXPECT_EQ(calls, 2);
  free(name);
}

struct error_case {
  char const *expr;
  std::string message;
};

std::string regex_error_text(char const *regex, int cflags) {
  regex_t re;
  // The flags must be those the parser uses for the same expression: 0 for basic syntax,
  // REG_EXTENDED for the x flag.
  int rc = regcomp(&re, regex, cflags);
  char buf[512];
  // Asking the C library for the text keeps the expected messages independent of its wording.
  regerror(rc, &re, buf, sizeof buf);
  regfree(&re);
  return buf;
}

TEST_F(Transform, InvalidExpressionsAreUsageErrors) {
  // In s/a/b\/ the last delimiter is escaped, so the expression never ends. In s/(a)/\1/ the
  // parentheses are literal characters of basic syntax, which leaves no group to refer to.
  const std::vector<error_case> cases = {
      {"", ""},  // nothing to parse: no error
      {"x", "Invalid transform expression"},
      {"s", "Invalid transform expression"},
      {"s/a", "Invalid transform expression"},
      {"s/a/b", "Invalid transform expression"},
      {"s/a/b\\/", "Invalid transform expression"},
      {";s/a/b/", "Invalid transform expression"},
      {"s/a/b/;x", "Invalid transform expression"},
      {"flag=r", "Invalid transform expression"},
      {"flags=rq", "Unknown transform flag: q"},
      {"s/a/b/q", "Unknown flag in transform expression: q"},
      {"s/a/b/G", "Unknown flag in transform expression: G"},
      {"s/\\(a\\)\\(b\\)/\\3/", "Invalid transform replacement: back reference out of range"},
      {"s/a/\\1/", "Invalid transform replacement: back reference out of range"},
      {"s/(a)/\\1/", "Invalid transform replacement: back reference out of range"},
      {"s/\\(/x/", "Invalid transform expression: " + regex_error_text("\\(", 0)},
      {"s/a{/x/x", "Invalid transform expression: " + regex_error_text("a{", REG_EXTENDED)},
  };
  const std::string hint = "Try `zunk --help' or `zunk --usage' for more information.\n";
  for (error_case const &c : cases) {
    SCOPED_TRACE(c.expr);
    // An empty message marks input that must return normally, so it runs in the test process;
    // EXPECT_EXIT would fail on it.
    if (c.message.empty()) {
      set_transform_expr(c.expr);
      continue;
    }
    // The explicit string matcher asks for equality. A bare string would be taken as a regular
    // expression, and these messages contain characters that are special there.
    EXPECT_EXIT(set_transform_expr(c.expr), testing::ExitedWithCode(2),
                testing::Matcher<const std::string &>("zunk: " + c.message + "\n" + hint));
  }
}

}  // namespace
