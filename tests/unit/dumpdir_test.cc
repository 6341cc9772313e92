// Tests of directory listings: the listing object, the check of rename records and the listing
// printed for verbose lists.
#include "src/dumpdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/paxexit.h"
#include "src/incremen.h"
#include "src/settings.h"
#include "src/warning.h"
#include "support/progname.h"

namespace {

// A listing written as a C++ literal: the final empty entry must be spelt out, so the text is
// taken with its length.
template <size_t N>
std::string text(char const (&s)[N]) {
  // N includes the NUL the compiler adds to the literal, which is not part of the listing.
  return std::string(s, N - 1);
}

TEST(Dumpdir, SizeCountsTheFinalEmptyEntry) {
  // Even an empty listing has one byte, its final empty entry. The third case below is 4 + 3 + 1 =
  // 8: two entries with their NULs, then the end.
  EXPECT_EQ(dumpdir_size(""), 1u);
  EXPECT_EQ(dumpdir_size(text("Ya\0\0").c_str()), 4u);
  EXPECT_EQ(dumpdir_size(text("Yab\0Dc\0\0").c_str()), 8u);
}

TEST(Dumpdir, CreateSelectsTheEntriesOfFilesAndLocatesThemByName) {
  std::string t = text("Ya\0Dc\0Ne\0Rx\0Ty\0Xz\0\0");
  dumpdir *d = dumpdir_create(t.c_str());
  // total counts the six entries, elc only those with the letters Y, D and N.
  EXPECT_EQ(d->total, 6u);
  EXPECT_EQ(d->elc, 3u);
  EXPECT_STREQ(dumpdir_locate(d, "a"), "Ya");
  EXPECT_STREQ(dumpdir_locate(d, "c"), "Dc");
  EXPECT_STREQ(dumpdir_locate(d, "e"), "Ne");
  EXPECT_EQ(dumpdir_locate(d, "b"), nullptr);
  EXPECT_EQ(dumpdir_locate(d, "x"), nullptr);  // rename records are not looked up
  EXPECT_EQ(dumpdir_locate(nullptr, "a"), nullptr);

  std::string selected, all;
  dumpdir_iter *itr;
  // The second argument picks the selected entries (0) or the whole listing (1). The iterator is
  // allocated by dumpdir_first and freed by the caller.
  for (char const *p = dumpdir_first(d, 0, &itr); p; p = dumpdir_next(itr)) selected += p;
  free(itr);
  for (char const *p = dumpdir_first(d, 1, &itr); p; p = dumpdir_next(itr)) all += p;
  free(itr);
  EXPECT_EQ(selected, "YaDcNe");
  EXPECT_EQ(all, "YaDcNeRxTyXz");
  dumpdir_free(d);

  // Every entry, whatever its letter, when no letter set is given.
  d = dumpdir_create0(t.c_str(), nullptr);
  EXPECT_EQ(d->elc, 6u);
  // elv points at names, past the letter, and ends with a null pointer, while dumpdir_locate
  // answers the entry with its letter.
  EXPECT_STREQ(d->elv[5], "z");
  EXPECT_EQ(d->elv[6], nullptr);
  dumpdir_free(d);

  d = dumpdir_create("");
  EXPECT_EQ(d->total, 0u);
  EXPECT_EQ(dumpdir_locate(d, "a"), nullptr);
  dumpdir_free(d);
}

TEST(Dumpdir, OkChecksTheRenameRecords) {
  // An empty name in 'R' or 'T' stands for the temporary one given by 'X', so it is refused
  // without an 'X' before it. The third case swaps d/a and d/b that way. 0131 is the octal code of
  // 'Y'. An 'X' left unused gives a message but the listing is still accepted.
  struct {
    std::string listing;
    bool ok;
    char const *message;
  } const cases[] = {
      {text("Ya\0Nb\0Dc\0\0"), true, ""},
      {text("Rd/a\0Td/b\0\0"), true, ""},
      {text("Xd\0Rd/a\0T\0Rd/b\0Td/a\0R\0Td/b\0\0"), true, ""},
      {text("R\0Td/b\0\0"), false, "zunk: Malformed dumpdir: empty name in 'R'\n"},
      {text("Xd\0Xe\0\0"), false, "zunk: Malformed dumpdir: 'X' duplicated\n"},
      {text("Rd/a\0\0"), false, "zunk: Malformed dumpdir: expected 'T' but found end of data\n"},
      {text("Rd/a\0Yb\0\0"), false, "zunk: Malformed dumpdir: expected 'T' but found 0131\n"},
      {text("Td/a\0\0"), false, "zunk: Malformed dumpdir: 'T' not preceeded by 'R'\n"},
      {text("Rd/a\0T\0\0"), false, "zunk: Malformed dumpdir: empty name in 'T'\n"},
      {text("Xd\0Ya\0\0"), true, "zunk: Malformed dumpdir: 'X' never used\n"},
  };
  // The program name starts each message, and the expected texts rely on it.
  set_program_name("zunk");
  warning_option = WARN_ALL;
  for (auto const &c : cases) {
    // A rejected listing sets this global to 2, which would carry over into the next case.
    exit_status = 0;
    testing::internal::CaptureStderr();
    bool ok = dumpdir_ok(c.listing.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.ok) << c.message;
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(exit_status, c.ok ? 0 : 2) << c.message;
  }
  exit_status = 0;
}

TEST(Dumpdir, ListingPrintsOneEntryALine) {
  FILE *saved = stdlis;
  stdlis = tmpfile();
  ASSERT_NE(stdlis, nullptr);
  // Only the first character is the letter, so "DYes" prints as "D Yes". The final empty entry
  // gives the blank line at the end.
  std::string t = text("Ya\0DYes\0R\0\0");
  list_dumpdir(t.data(), t.size());
  std::string got(64, '\0');
  rewind(stdlis);
  got.resize(fread(got.data(), 1, got.size(), stdlis));
  fclose(stdlis);
  stdlis = saved;
  EXPECT_EQ(got, "Y a\nD Yes\nR \n\n");
}

}  // namespace
