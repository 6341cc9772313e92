// Growth of arrays and formatted allocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/xalloc.h"

namespace {
std::string own(char *p) {
  std::string s = p;
  free(p);
  return s;
}

TEST(Xalloc, X2nreallocFirstSizeAndGrowth) {
  size_t n = 0;
  void *p = x2nrealloc(nullptr, &n, 16);
  EXPECT_EQ(n, 4u);
  free(p);

  n = 0;
  p = x2nrealloc(nullptr, &n, 100);
  EXPECT_EQ(n, 1u);
  free(p);

  n = 10;
  p = x2nrealloc(nullptr, &n, 8);
  EXPECT_EQ(n, 10u);
  for (size_t expected : {15u, 23u, 35u}) {
    p = x2nrealloc(p, &n, 8);
    EXPECT_EQ(n, expected);
  }
  free(p);
}

TEST(Xalloc, Xasprintf) {
  struct {
    std::string got, expected;
  } const cases[] = {
      {own(xasprintf("%s%s", "ab", "cd")), "abcd"},
      {own(xasprintf("%s-%s", "ab", "cd")), "ab-cd"},
      {own(xasprintf("%s%d", "ab", 7)), "ab7"},
      {own(xasprintf("%s", "")), ""},
  };
  for (auto const &c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Xalloc, SumsSaturate) {
  EXPECT_EQ(xsum(1, 2), 3u);
  EXPECT_EQ(xsum(SIZE_MAX, 1), SIZE_MAX);
  EXPECT_EQ(xsum4(1, 2, 3, SIZE_MAX - 5), SIZE_MAX);
  EXPECT_EQ(xsum3(1, 2, 3), 6u);
}

TEST(Xalloc, ZeroSizedRequestsReturn) {
  free(xmalloc(0));
  free(xzalloc(0));
}
}  // namespace
