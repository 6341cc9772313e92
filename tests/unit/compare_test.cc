// Directory listings compared the way -d compares an archived one with the disk's.
#include "src/compare.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Listings are written with '|' for each NUL; the final empty entry is added.
std::string listing(std::string text) {
  for (char &c : text)
    if (c == '|') c = '\0';
  text.push_back('\0');
  return text;
}

TEST(DumpdirCmp, TableOfListings) {
  struct {
    char const *archived;
    char const *disk;
    bool same;
  } const cases[] = {
      {"", "", true},
      {"Ya|Nb|Dc|", "Ya|Nb|Dc|", true},
      {"Ya|Nb|", "Na|Yb|", true},   // which are dumped does not count
      {"Ya|", "Yb|", false},        // another name
      {"Ya|", "Da|", false},        // a file became a directory
      {"Da|", "Ya|", false},        // and the other way round
      {"Ya|", "Ya|Yb|", false},     // the disk gained a file
      {"Ya|Yb|", "Ya|", false},     // or lost one
      {"Ya|Rb|Tc|", "Ya|", true},   // renames end the comparison
      {"Ya|Xb|", "Ya|Yz|", false},  // ... where the disk must end too
      {"Ya|Qb|", "Ya|Qb|", false},  // a letter this program never writes
  };
  for (auto const &c : cases) {
    std::string a = listing(c.archived);
    std::string b = listing(c.disk);
    EXPECT_EQ(dumpdir_cmp(a.c_str(), b.c_str()) == 0, c.same) << c.archived << " / " << c.disk;
  }
}

}  // namespace
