// Tests of the locale's character set name and the alias file.
#include "support/localcharset.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/scratch_dir.h"

namespace {

using pairs = std::vector<std::pair<std::string, std::string>>;

// A table is a run of NUL-terminated strings, alias then name, closed by an empty string. Each
// step skips a string and its NUL, so every alias must be followed by a name.
pairs table_pairs(char const *table) {
  pairs out;
  for (char const *p = table; *p;) {
    std::string alias = p;
    p += alias.size() + 1;
    std::string name = p;
    p += name.size() + 1;
    out.emplace_back(alias, name);
  }
  return out;
}

// Runs f in a child process, whose alias table is still unread, and answers what it wrote.
std::string in_child(std::function<std::string()> const &f) {
  int fd[2];
  if (pipe(fd) != 0) abort();
  pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    // Environment changes and the table that f loads stay in the child. A failed expectation would
    // stay there too, so f returns text for the parent to compare.
    std::string s = f();
    ssize_t ignored = write(fd[1], s.data(), s.size());
    (void)ignored;
    // _exit skips the exit handlers and the flushing of stdio, so output buffered before the fork
    // is not printed twice.
    _exit(0);
  }
  // The parent must close its write end before reading, or the read would never see end of file.
  close(fd[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fd[0], buf, sizeof buf)) > 0) out.append(buf, n);
  close(fd[0]);
  int status;
  waitpid(pid, &status, 0);
  return out;
}

TEST(LocalCharset, AliasFileEntries) {
  scratch_dir dir;
  std::string long_word(60, 'w');
  // A # starts a comment only at the start of a word, so e#f is kept whole. A word is cut at 50
  // characters and the rest is read as the next one, so 60 letters become a pair of 50 and 10,
  // which leaves n without a partner.
  struct {
    std::string text;
    pairs expected;
  } const cases[] = {
      {"", {}},
      {"# only a comment", {}},
      {"a b\n\t c   d # tail\n# x y\ne#f g\n", {{"a", "b"}, {"c", "d"}, {"e#f", "g"}}},
      {"a\nb", {{"a", "b"}}},
      {"a b c", {{"a", "b"}}},  // a lone word ends the reading
      {long_word + " n", {{std::string(50, 'w'), std::string(10, 'w')}}},
      {"x y\n#", {{"x", "y"}}},
  };
  for (auto const &c : cases) {
    dir.file("charset.alias", c.text);
    char *table = read_charset_aliases((dir / "charset.alias").c_str());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table_pairs(table), c.expected) << c.text;
    free(table);
  }
  // A missing file gives an empty table, not a null pointer, and the caller frees it in the same
  // way.
  char *table = read_charset_aliases((dir / "missing").c_str());
  EXPECT_STREQ(table, "");
  free(table);
}

TEST(LocalCharset, FirstMatchingAliasOrStarDecides) {
  // The star comes before ISO8859-2, so that entry is not reached. The literal's own NUL supplies
  // the closing empty string.
  static char const table[] = "ISO8859-1\0ISO-8859-1\0*\0UTF-8\0ISO8859-2\0never\0";
  EXPECT_STREQ(charset_alias_lookup(table, "ISO8859-1"), "ISO-8859-1");
  EXPECT_STREQ(charset_alias_lookup(table, "ISO8859-2"), "UTF-8");
  EXPECT_STREQ(charset_alias_lookup(table, ""), "UTF-8");
  EXPECT_STREQ(charset_alias_lookup("", "KOI8-R"), "KOI8-R");
  // The comparison respects case, and a name without a match comes back unchanged.
  EXPECT_STREQ(charset_alias_lookup("A\0B\0", "a"), "a");
}

TEST(LocalCharset, AliasDirectoryFromTheEnvironment) {
  scratch_dir dir;
  // The files below are built from the codeset of the running locale, so the test does not rely on
  // a particular one.
  std::string codeset = nl_langinfo(CODESET);
  dir.file("charset.alias", codeset + " MAPPED\n");

  // A trailing slash gets no second one.
  EXPECT_EQ(in_child([&] {
              setenv("CHARSETALIASDIR", (dir.path() + "/").c_str(), 1);
              return std::string(locale_charset());
            }),
            "MAPPED");

  // The file is read once per run.
  EXPECT_EQ(in_child([&] {
              setenv("CHARSETALIASDIR", dir.path().c_str(), 1);
              std::string first = locale_charset();
              // Both calls share one child, so the new directory comes too late to change the
              // table already loaded.
              setenv("CHARSETALIASDIR", "/nonexistent", 1);
              return first + "," + locale_charset();
            }),
            "MAPPED,MAPPED");

  // Without a usable file the platform's name is used unchanged.
  EXPECT_EQ(in_child([&] {
              setenv("CHARSETALIASDIR", (dir / "none").c_str(), 1);
              return std::string(locale_charset());
            }),
            codeset);

  // An empty value counts as unset.
  EXPECT_EQ(in_child([&] {
              setenv("CHARSETALIASDIR", "", 1);
              // The words tell an empty table apart from a child that wrote nothing. The expected
              // word depends on whether this machine has the default file.
              return std::string(get_charset_aliases()).empty() ? "empty" : "read";
            }),
            access("/usr/local/lib/charset.alias", R_OK) == 0 ? "read" : "empty");

  // A star maps whatever no earlier entry named.
  dir.file("charset.alias", "NOT-THIS one\n* ANY\n" + codeset + " late\n");
  EXPECT_EQ(in_child([&] {
              setenv("CHARSETALIASDIR", dir.path().c_str(), 1);
              return std::string(locale_charset());
            }),
            "ANY");
}

}  // namespace
