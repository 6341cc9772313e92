// File-name components of names with and without slashes in every place.
#include "support/dirname.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
// The fields base and dir are lengths counted from the start of the name. For "a//b//" base is 4
// ("a//b", without trailing slashes) and dir is 1 ("a", without the slashes before the last
// component). A dir of 0 goes with the directory name ".".
struct dirname_case {
  char const *name;
  char const *last;
  size_t base;
  size_t dir;
  char const *dir_name;
  char const *stripped;
  bool strip_removed;
};

constexpr dirname_case cases[] = {
    {"a/b/c", "c", 5, 3, "a/b", "a/b/c", false}, {"a/b/", "b/", 3, 1, "a", "a/b", true},
    {"/a", "a", 2, 1, "/", "/a", false},         {"/", "", 1, 1, "/", "/", false},
    {"///", "", 1, 1, "/", "/", true},           {"//a", "a", 3, 1, "/", "//a", false},
    {"a", "a", 1, 0, ".", "a", false},           {"", "", 0, 0, ".", "", false},
    {"a//b", "b", 4, 1, "a", "a//b", false},     {"a//b//", "b//", 4, 1, "a", "a//b", true},
};

TEST(Dirname, ComponentsOfEachName) {
  for (auto const &c : cases) {
    SCOPED_TRACE(std::string("name: \"") + c.name + "\"");
    EXPECT_STREQ(last_component(c.name), c.last);
    EXPECT_EQ(base_len(c.name), c.base);
    EXPECT_EQ(dir_len(c.name), c.dir);

    char *d = dir_name(c.name);
    EXPECT_STREQ(d, c.dir_name);
    free(d);
    d = mdir_name(c.name);
    EXPECT_STREQ(d, c.dir_name);
    free(d);

    // Stripping writes into the buffer, so it gets a copy. The string's size stays the same, hence
    // the comparison through c_str, which stops at the new end.
    std::string copy = c.name;
    EXPECT_EQ(strip_trailing_slashes(copy.data()), c.strip_removed);
    EXPECT_STREQ(copy.c_str(), c.stripped);
  }
}

TEST(Dirname, LastComponentPointsIntoTheName) {
  char const *name = "x/yy/zzz";
  // The pointers are compared, not the text: no copy may be returned.
  EXPECT_EQ(last_component(name), name + 5);
}
}  // namespace
