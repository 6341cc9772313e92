// Tests of the ZUNK_OPTIONS word splitting.
#include "lib/prepargs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs both passes as a caller does: a null vector only counts the words, and the second call
// stores the pointers. The two counts must agree, because the vector is sized from the first.
std::vector<std::string> split(char const *text) {
  // The non-zero filler makes sure that a terminator found later was written by the split.
  std::vector<char> buffer(strlen(text) + 1, '\x7f');
  int counted = prepend_args(text, buffer.data(), nullptr);
  // The extra element keeps data() non-null when there are no words, since null would ask for
  // counting only.
  std::vector<char *> vector(counted + 1, nullptr);
  int n = prepend_args(text, buffer.data(), vector.data());
  EXPECT_EQ(counted, n);
  std::vector<std::string> words;
  for (int i = 0; i < n; i++) {
    // Every word lies inside the buffer, which strlen(text) + 1 bytes must hold.
    EXPECT_GE(vector[i], buffer.data());
    EXPECT_LT(vector[i] + strlen(vector[i]), buffer.data() + buffer.size());
    words.emplace_back(vector[i]);
  }
  return words;
}

using Words = std::vector<std::string>;

TEST(PrependArgs, SplitsAtWhiteSpace) {
  struct Case {
    char const *text;
    Words words;
  } const cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"-v", {"-v"}},
      {"-v -z", {"-v", "-z"}},
      {"  -v\t\t-z \n", {"-v", "-z"}},
      {"\v-b\f20\r", {"-b", "20"}},
  };
  for (auto const &c : cases) EXPECT_EQ(split(c.text), c.words) << '"' << c.text << '"';
}

TEST(PrependArgs, BackslashQuotesAnyCharacter) {
  struct Case {
    char const *text;
    Words words;
  } const cases[] = {
      {"a\\ b", {"a b"}}, {"a\\\\ b", {"a\\", "b"}}, {"\\\\", {"\\"}}, {"a\\\tb c", {"a\tb", "c"}},
      {"\\a\\b", {"ab"}}, {"end\\", {"end\\"}},      {"\\", {"\\"}},   {"x \\", {"x", "\\"}},
      {"\\ ", {" "}},
  };
  for (auto const &c : cases) EXPECT_EQ(split(c.text), c.words) << '"' << c.text << '"';
}

TEST(PrependArgs, QuoteCharactersAreOrdinary) {
  EXPECT_EQ(split("'a b' \"c d\""), (Words{"'a", "b'", "\"c", "d\""}));
}

// The words go between the program name and the user's arguments, so argc grows from 3 to 5. The
// new vector keeps the old argv[0] pointer and ends with a null.
TEST(PrependDefaultOptions, PlacesWordsAfterProgramName) {
  char a0[] = "zunk", a1[] = "-tf", a2[] = "a";
  char *argv_in[] = {a0, a1, a2, nullptr};
  int argc = 3;
  char **argv = argv_in;
  prepend_default_options("-v -z", &argc, &argv);
  ASSERT_EQ(argc, 5);
  Words got;
  for (int i = 0; i < argc; i++) got.emplace_back(argv[i]);
  EXPECT_EQ(got, (Words{"zunk", "-v", "-z", "-tf", "a"}));
  EXPECT_EQ(argv[argc], nullptr);
  EXPECT_EQ(argv[0], a0);
}

// Null text must leave argv itself alone. For blank text only the contents are checked, so the
// vector may be replaced.
TEST(PrependDefaultOptions, NullOrEmptyText) {
  char a0[] = "zunk", a1[] = "-t";
  char *argv_in[] = {a0, a1, nullptr};
  int argc = 2;
  char **argv = argv_in;
  prepend_default_options(nullptr, &argc, &argv);
  EXPECT_EQ(argv, argv_in);
  EXPECT_EQ(argc, 2);
  prepend_default_options("   ", &argc, &argv);
  EXPECT_EQ(argc, 2);
  EXPECT_STREQ(argv[1], "-t");
  EXPECT_EQ(argv[2], nullptr);
}

}  // namespace
