// Growth of arrays and formatted allocation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/progname.h"
#include "support/xalloc.h"

namespace {
// Copies the text, then frees the original. The pointer must not be null.
std::string own(char *p) {
  std::string s = p;
  free(p);
  return s;
}

TEST(Xalloc, X2nreallocFirstSizeAndGrowth) {
  // A null block with a zero count lets the function choose the start: 4 elements of 16 bytes, but
  // 1 element of 100 bytes, since the count must not be zero.
  size_t n = 0;
  void *p = x2nrealloc(nullptr, &n, 16);
  EXPECT_EQ(n, 4u);
  free(p);

  n = 0;
  p = x2nrealloc(nullptr, &n, 100);
  EXPECT_EQ(n, 1u);
  free(p);

  // A nonzero count with a null block is used as it stands. Later calls add half, rounded up: 10 +
  // 5 = 15, 15 + 8 = 23, 23 + 12 = 35.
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
  // 1 + 2 + 3 is 6, one more than the 5 left below SIZE_MAX, so the sum stays at SIZE_MAX.
  EXPECT_EQ(xsum4(1, 2, 3, SIZE_MAX - 5), SIZE_MAX);
  EXPECT_EQ(xsum3(1, 2, 3), 6u);
}

TEST(Xalloc, ZeroSizedRequestsReturn) {
  // malloc(0) may return null or a block; free accepts both.
  free(xmalloc(0));
  free(xzalloc(0));
}

constexpr char exhausted[] =
    "^zunk: memory exhausted\nzunk: Error is not recoverable: exiting now\n$";

// Requests whose byte size cannot be represented end the program like a failed malloc.
TEST(XallocDeathTest, OverflowIsMemoryExhaustion) {
  struct {
    char const *what;
    void (*request)();
  } const cases[] = {
      {"xnmalloc", [] { xnmalloc(SIZE_MAX / 2 + 1, 2); }},
      {"xnrealloc", [] { xnrealloc(nullptr, SIZE_MAX / 4 + 1, 4); }},
      {"xcalloc", [] { xcalloc(SIZE_MAX / 8 + 1, 8); }},
      {"x2nrealloc start",
       [] {
         size_t n = SIZE_MAX / 16 + 1;
         x2nrealloc(nullptr, &n, 16);
       }},
      {"x2nrealloc growth",
       [] {
         // These bytes still fit, at about two thirds of the 64-bit range. Growing by half,
         // rounded up, gives 2^61 elements, and 8 bytes each make 2^64, which does not fit.
         size_t n = 0xAAAAAAAAAAAAAAAAull / 8;
         x2nrealloc(xmalloc(8), &n, 8);
       }},
  };
  for (auto const &c : cases) {
    // The child process sets its own program name, so the expected prefix does not depend on how
    // the tests were started.
    EXPECT_EXIT(
        {
          set_program_name("zunk");
          c.request();
        },
        testing::ExitedWithCode(2), exhausted)
        << c.what;
  }
}

TEST(XallocDeathTest, FatalExitRunsTheHookFirstAndOnce) {
  EXPECT_EXIT(
      {
        set_program_name("zunk");
        fatal_exit_hook = [] { fputs("hook\n", stderr); };
        fatal_exit();
      },
      testing::ExitedWithCode(2), "^hook\nzunk: Error is not recoverable: exiting now\n$");
  // A hook that runs out of memory itself still ends the run once, with status 2.
  EXPECT_EXIT(
      {
        set_program_name("zunk");
        fatal_exit_hook = [] {
          fputs("hook\n", stderr);
          // This re-enters the fatal exit from inside the hook. The second message appears, but
          // "hook" must not be printed again, or the two would call each other without end.
          xalloc_die();
        };
        xalloc_die();
      },
      testing::ExitedWithCode(2),
      "^zunk: memory exhausted\nhook\nzunk: memory exhausted\n"
      "zunk: Error is not recoverable: exiting now\n$");
}
}  // namespace
