// Tests of option decoding: what the decoder leaves in the settings for a command line.
#include "src/options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "src/checkpoint.h"
#include "src/names.h"
#include "src/option_table.h"
#include "src/pax_options.h"
#include "src/settings.h"
#include "src/warning.h"
#include "support/backupfile.h"
#include "support/exclude.h"
#include "support/exitfail.h"
#include "support/progname.h"
#include "support/quotearg.h"
#include "support/xalloc.h"

// The obstack_init macro uses these two names where it is expanded, so they must be defined before
// start_run.
#define obstack_chunk_alloc xmalloc
#define obstack_chunk_free free

namespace {

using Words = std::vector<std::string>;

// Sets up what main prepares before it decodes the options.
void start_run() {
  set_program_name("zunk");
  // Fatal errors then end the process with status 2, which the death tests below expect.
  exit_failure = 2;
  set_quoting_style(nullptr, escape_quoting_style);
  // The capacity recorded here must match the number of elements allocated on the next line, since
  // the decoder grows the array by comparing against it.
  allocated_archive_names = 10;
  archive_name_array = static_cast<char const **>(xnmalloc(10, sizeof *archive_name_array));
  archive_names = 0;
  obstack_init(&argv_stk);
}

// Decodes args (argv[0] "zunk" is added) in this process; meant to run inside
// a death-test child, so the settings start from their defaults every time.
void decode(Words const &args) {
  start_run();
  // The vector is allocated once and never destroyed, because settings such as archive names still
  // point at its strings when the checks run after decoding.
  static std::vector<char *> &argv = *new std::vector<char *>;  // the settings point into it
  argv.push_back(xstrdup("zunk"));
  for (auto const &a : args) argv.push_back(xstrdup(a.c_str()));
  // The closing null is part of the vector but not of the count: for {"-t"} it holds three
  // elements and the decoder is told two.
  argv.push_back(nullptr);
  decode_options(static_cast<int>(argv.size() - 1), argv.data());
}

// Runs the decoder on args in a child process and then check; the child ends
// with status 0 when every expectation of check held.
void expect_decoded(Words const &args, std::function<void()> const &check,
                    char const *environment = nullptr) {
  // The caller's own ZUNK_OPTIONS and TAPE are cleared first so they cannot change a result. The
  // optional environment text is one "NAME=value" string, which putenv keeps by pointer, so it has
  // to outlive the call. A failed expectation in the child is unknown to the parent, so it is
  // turned into exit status 1 and the words decoded are printed.
  EXPECT_EXIT(
      {
        // Failures printed by the child then show in the death test's report.
        dup2(2, 1);
        unsetenv("ZUNK_OPTIONS");
        unsetenv("TAPE");
        if (environment) putenv(const_cast<char *>(environment));
        decode(args);
        check();
        if (::testing::Test::HasFailure()) {
          fputs("checks failed after decoding:", stderr);
          for (auto const &a : args) fprintf(stderr, " [%s]", a.c_str());
          fputc('\n', stderr);
          exit(1);
        }
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The elements of the name array, in order: "-C DIR" for a change of directory.
Words name_elements() {
  // The name list must be set up before elements are taken from it. Taking them consumes the list,
  // and each text is copied at once into a string of its own.
  name_init();
  Words elements;
  while (name_element const *e = name_next_elt(false))
    elements.push_back(e->type == NELT_CHDIR ? std::string("-C ") + e->v.name : e->v.name);
  return elements;
}

Words member_names() {
  Words names;
  // Directory changes are recognised by the "-C " that name_elements puts in front, so a member
  // whose own name begins that way would be left out too.
  for (auto const &e : name_elements())
    if (e.rfind("-C ", 0) != 0) names.push_back(e);
  return names;
}

Words archives() {
  Words names;
  // Only the entries in use are read; the rest of the allocated array was never filled.
  for (size_t i = 0; i < archive_names; i++) names.emplace_back(archive_name_array[i]);
  return names;
}

// A scratch file with the given bytes; the name lives for the test process.
std::string scratch_file(std::string const &contents) {
  // The name is a writable array because mkstemp replaces the X's in it with the name it chose.
  char name[] = "/tmp/options_test.XXXXXX";
  int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  // The length comes from the string object, so contents with NUL bytes are written whole.
  EXPECT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
  close(fd);
  return name;
}

class OptionsTest : public ::testing::Test {
 protected:
  // In this style the child starts the test program afresh and runs the test body again up to its
  // own death test. Scratch files made earlier in the body are therefore created anew in the
  // child, and the names it decodes are its own.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(OptionsTest, DefaultsAfterDecoding) {
  // Listing alone already counts as one level of verbosity, and each -v adds to it. A record is 20
  // blocks of 512 bytes, 10240 in all. The value -1 stands for "not given" in the owner, group,
  // seek and level settings and in the nanoseconds of the date limit.
  expect_decoded({"-t"}, [] {
    EXPECT_EQ(subcommand_option, LIST_SUBCOMMAND);
    EXPECT_EQ(verbose_option, 1);
    EXPECT_EQ(archives(), Words{"-"});
    EXPECT_EQ(archive_name_cursor, archive_name_array);
    EXPECT_EQ(archive_format, YAX_FORMAT);
    EXPECT_EQ(blocking_factor, 20);
    EXPECT_EQ(record_size, 10240u);
    EXPECT_EQ(newer_mtime_option.tv_nsec, -1);
    EXPECT_EQ(recursion_option, FNM_LEADING_DIR);
    EXPECT_EQ(owner_option, -1);
    EXPECT_EQ(group_option, -1);
    EXPECT_EQ(seek_option, -1);
    EXPECT_EQ(incremental_level, -1);
    EXPECT_TRUE(unquote_option);
    EXPECT_TRUE(check_device_option);
    EXPECT_TRUE(warn_regex_usage);
    EXPECT_EQ(stdlis, stdout);
    EXPECT_STREQ(kovi_command, ZUNK_DEFAULT_KOVI_COMMAND);
    EXPECT_EQ(rsh_command_option, nullptr);
  });
}

TEST_F(OptionsTest, ArchiveNameFromTape) {
  // TAPE supplies the archive only when no -f is given; in the second run -f x replaces it instead
  // of adding to it.
  expect_decoded(
      {"-t"}, [] { EXPECT_EQ(archives(), Words{"/dev/st0"}); }, "TAPE=/dev/st0");
  expect_decoded(
      {"-tf", "x"}, [] { EXPECT_EQ(archives(), Words{"x"}); }, "TAPE=/dev/st0");
}

TEST_F(OptionsTest, ArchiveArrayGrowsPastTen) {
  // Several -f options go with -M. Twenty-five of them exceed the ten places start_run allocates,
  // so the array has to grow while the earlier names keep their order.
  Words args{"-M", "-t"};
  Words expected;
  for (int i = 0; i < 25; i++) {
    args.push_back("-f");
    args.push_back("a" + std::to_string(i));
    expected.push_back("a" + std::to_string(i));
  }
  expect_decoded(args, [expected] {
    EXPECT_EQ(archives(), expected);
    EXPECT_GE(allocated_archive_names, 25u);
  });
}

TEST_F(OptionsTest, OldStyleLetters) {
  expect_decoded({"cvf", "a.zunk", "dir"}, [] {
    EXPECT_EQ(subcommand_option, CREATE_SUBCOMMAND);
    // Creating starts from 0, so a single v gives 1 here, where -t with -v gives 2.
    EXPECT_EQ(verbose_option, 1);
    EXPECT_EQ(archives(), Words{"a.zunk"});
    EXPECT_EQ(member_names(), Words{"dir"});
  });
  // The order of the letters does not matter: c takes no argument, so the first word still goes to
  // f.
  expect_decoded({"fc", "a.zunk", "dir"}, [] {
    EXPECT_EQ(subcommand_option, CREATE_SUBCOMMAND);
    EXPECT_EQ(archives(), Words{"a.zunk"});
    EXPECT_EQ(member_names(), Words{"dir"});
  });
  // Each letter that takes an argument takes the next one in turn.
  expect_decoded({"tfbC", "a.zunk", "4", "d", "x"}, [] {
    // The words are handed out in the order of the letters: f takes "a.zunk", b takes "4", C takes
    // "d", and "x" is left over as a member name.
    EXPECT_EQ(archives(), Words{"a.zunk"});
    EXPECT_EQ(blocking_factor, 4);
    EXPECT_EQ(name_elements(), (Words{"-C d", "x"}));
  });
}

TEST_F(OptionsTest, ZunkOptionsComeFirstAndAreNeverOldStyle) {
  expect_decoded(
      {"-tf", "a"},
      [] {
        // One level comes from -t on the command line and one from -v in the variable.
        EXPECT_EQ(verbose_option, 2);
        EXPECT_STREQ(use_compress_program_option, "gzip");
      },
      "ZUNK_OPTIONS=-v -z");
  // A first word without a dash stays a member name.
  expect_decoded(
      {"-t"}, [] { EXPECT_EQ(member_names(), Words{"v"}); }, "ZUNK_OPTIONS=v");
  // The words go before the expanded old-style arguments.
  expect_decoded(
      {"tf", "y"},
      [] {
        // "tf y" is still read as old-style letters, although words from the variable now stand
        // before it, and x comes ahead of y.
        EXPECT_EQ(archives(), (Words{"x", "y"}));
      },
      "ZUNK_OPTIONS=-M -f x");
  // The backslash keeps the space inside the word, so the label is "a b" and no member named b
  // appears.
  expect_decoded(
      {"-t"}, [] { EXPECT_STREQ(volume_label_option, "a b"); }, "ZUNK_OPTIONS=--label=a\\ b");
}

TEST_F(OptionsTest, FilesFromNewlineListCarriesOptions) {
  // The empty line is skipped, -C takes the following line as its argument, -v acts as an option,
  // and the last line counts without a newline.
  std::string list = scratch_file("a\n\n-C\nsub\nb\n-v\nlast");
  expect_decoded({"-c", "-T", list, "z"}, [] {
    EXPECT_TRUE(files_from_option);
    EXPECT_EQ(verbose_option, 1);
    // Names from the list take the place of the -T option, so "z" from the command line comes
    // after them.
    EXPECT_EQ(name_elements(), (Words{"a", "-C sub", "b", "last", "z"}));
  });
}

TEST_F(OptionsTest, FilesFromNullListKeepsDashNames) {
  // The visible bytes number nine, so a length of 10 takes in the literal's own final NUL as well.
  // The list then ends in two NULs, and the empty name between them is left out.
  std::string list = scratch_file(std::string("a\0b\0-c\0-\0", 10));
  expect_decoded({"-t", "--null", "-T", list}, [] {
    // Had the "-c" in the list been taken as an option, it would have asked for a second operation
    // besides -t.
    EXPECT_EQ(subcommand_option, LIST_SUBCOMMAND);
    EXPECT_EQ(member_names(), (Words{"a", "b", "-c", "-"}));
  });
  // --no-null restores newline lists for the next -T.
  std::string lines = scratch_file("x y\n-v\n");
  expect_decoded({"-t", "--null", "--no-null", "-T", lines}, [] {
    // A line is one name even with a space in it, and with newline lists back in force the -v line
    // is an option again.
    EXPECT_EQ(member_names(), Words{"x y"});
    EXPECT_EQ(verbose_option, 2);
  });
}

TEST_F(OptionsTest, NulInNewlineListMergesWhatWasRead) {
  // The length of 12 includes the literal's final NUL, which ends "f". By the time the first NUL
  // turns up after "c", the lines a and b have already been split off, so they must be joined
  // again with their newlines into one name.
  std::string list = scratch_file(std::string("a\nb\nc\0d\ne\0f", 12));
  std::string later = scratch_file("g\nh\n");
  expect_decoded({"-t", "-T", list, "-T", later}, [] {
    // The rest of that file is NUL-separated; the next list is newline-separated again.
    EXPECT_EQ(member_names(), (Words{"a\nb\nc", "d\ne", "f", "g", "h"}));
  });
}

TEST_F(OptionsTest, SameListTwiceIsFatal) {
  std::string list = scratch_file("a\n");
  std::string other = list + ".link";
  // A hard link gives the same file a second name, so comparing names would not notice the
  // repetition; the file itself has to be recognised.
  ASSERT_EQ(link(list.c_str(), other.c_str()), 0);
  EXPECT_EXIT(decode({"-t", "-T", list, "-T", other}), ::testing::ExitedWithCode(2),
              "file list already read\nzunk: Error is not recoverable: exiting now");
  unlink(other.c_str());
}

TEST_F(OptionsTest, MatchingOptionsOfNamesAndPatterns) {
  expect_decoded(
      {"-t", "--wildcards", "--ignore-case", "a", "--no-anchored", "--no-recursion", "b",
       "--no-wildcards", "--exclude", "*.o", "--wildcards", "--anchored", "--exclude=x*"},
      [] {
        // The names must be set up and gathered before namelist holds anything to look at.
        name_init();
        name_gather();
        ASSERT_NE(namelist, nullptr);
        ASSERT_NE(namelist->next, nullptr);
        EXPECT_STREQ(namelist->name, "a");
        EXPECT_EQ(namelist->matching_flags,
                  EXCLUDE_WILDCARDS | EXCLUDE_ANCHORED | FNM_CASEFOLD | FNM_LEADING_DIR);
        EXPECT_STREQ(namelist->next->name, "b");
        // Matching options act on the names after them: --no-anchored and --no-recursion stand
        // between the two names, so only b loses the anchored and leading-directory flags.
        EXPECT_EQ(namelist->next->matching_flags, EXCLUDE_WILDCARDS | FNM_CASEFOLD);
        // The first pattern is literal and folds case.
        EXPECT_TRUE(excluded_file_name(excluded, "*.O"));
        // The pattern came after --no-wildcards, so its star matches only a star.
        EXPECT_FALSE(excluded_file_name(excluded, "a.o"));
        // The second is an anchored wildcard pattern: patterns never take the
        // anchoring of member names, only --anchored.
        EXPECT_TRUE(excluded_file_name(excluded, "Xa"));
        EXPECT_FALSE(excluded_file_name(excluded, "d/xa"));
        // The warning flag is cleared once wildcard use has been settled by an option; with plain
        // defaults it stays set.
        EXPECT_FALSE(warn_regex_usage);
      });
  expect_decoded({"-t", "--exclude=*.o"}, [] {
    // Unanchored, wildcards, and everything below a matching directory.
    EXPECT_TRUE(excluded_file_name(excluded, "d/a.o"));
    EXPECT_TRUE(excluded_file_name(excluded, "a.o/x"));
    EXPECT_FALSE(excluded_file_name(excluded, "a.O"));
  });
}

TEST_F(OptionsTest, BuiltInExclusionTables) {
  expect_decoded({"-t", "--exclude-vcs", "--exclude-backups"}, [] {
    // The names match at any depth, as d/.git shows, and braces or an equals sign in them have no
    // special meaning.
    for (char const *name : {"CVS", ".git", "d/.git", "{arch}", "=RELEASE-ID", "_darcs"})
      EXPECT_TRUE(excluded_file_name(excluded, name)) << name;
    // The version-control names are literal.
    EXPECT_FALSE(excluded_file_name(excluded, ".gi?"));
    // Only the directory itself matches here, not a path below it, unlike a pattern given with
    // --exclude.
    EXPECT_FALSE(excluded_file_name(excluded, ".git/x"));
    for (char const *name : {"a~", "d/.#lock", "#draft#"})
      EXPECT_TRUE(excluded_file_name(excluded, name)) << name;
    // The backup patterns are wildcards that must reach the end of the name, so a tilde in the
    // middle does not count.
    EXPECT_FALSE(excluded_file_name(excluded, "a~b"));
  });
}

TEST_F(OptionsTest, NumbersAndSizes) {
  expect_decoded({"-t", "-b", "1"}, [] {
    EXPECT_EQ(blocking_factor, 1);
    EXPECT_EQ(record_size, 512u);
  });
  // The factor is worked back from the size: 1024 / 512 = 2.
  expect_decoded({"-t", "--record-size=1024"}, [] {
    EXPECT_EQ(blocking_factor, 2);
    EXPECT_EQ(record_size, 1024u);
  });
  expect_decoded({"-t", "-b", "2147483647"}, [] {
    EXPECT_EQ(blocking_factor, 2147483647);
    // The product is 1099511627264, far beyond an int, so the multiplication has to be done in
    // size_t.
    EXPECT_EQ(record_size, size_t{2147483647} * 512);
  });
  expect_decoded({"-t", "-L", "20"}, [] {
    // The length is given in units of 1024 bytes, 20 * 1024 = 20480, and asking for it turns on
    // multi-volume mode as well.
    EXPECT_EQ(tape_length_option, 20480.0);
    EXPECT_TRUE(multi_volume_option);
  });
  expect_decoded({"-t", "--checkpoint=.100"}, [] {
    EXPECT_EQ(checkpoint_option, 100);
    // The dot is an action of its own, compiled as the option is met.
    ASSERT_NE(checkpoint_action, nullptr);
    EXPECT_EQ(checkpoint_action->type, cop_dot);
    EXPECT_EQ(checkpoint_action->next, nullptr);
  });
  // The number may be written in hexadecimal, and without a number the next case falls back to 10.
  expect_decoded({"-t", "--checkpoint=0x10"}, [] { EXPECT_EQ(checkpoint_option, 16); });
  expect_decoded({"-t", "--checkpoint"}, [] { EXPECT_EQ(checkpoint_option, 10); });
  expect_decoded({"-t", "--sparse-version=2.5"}, [] {
    EXPECT_TRUE(sparse_option);
    EXPECT_EQ(zunk_sparse_major, 2);
    EXPECT_EQ(zunk_sparse_minor, 5);
  });
  // A number and a name are both accepted; root is looked up and gives id 0.
  expect_decoded({"-t", "--owner=0", "--group=root"}, [] {
    EXPECT_EQ(owner_option, 0);
    EXPECT_EQ(group_option, 0);
  });
  // The largest int is still a valid id and must not be confused with the -1 that means "not
  // given".
  expect_decoded({"-t", "--owner=root", "--group=2147483647"}, [] {
    EXPECT_EQ(owner_option, 0);
    EXPECT_EQ(group_option, 2147483647);
  });
  expect_decoded({"-t", "x", "--occurrence"}, [] { EXPECT_EQ(occurrence_option, 1u); });
  expect_decoded({"-t", "x", "--occurrence=3", "--strip-components=2", "--level=0"}, [] {
    EXPECT_EQ(occurrence_option, 3u);
    EXPECT_EQ(strip_name_components, 2u);
    EXPECT_EQ(incremental_level, 0);
  });
}

TEST_F(OptionsTest, CombinationsSettledAfterParsing) {
  // The meaning of -o depends on the operation: with -c it picks the old archive format, with -x
  // it turns off restoring owners. It can only be settled once the operation is known.
  expect_decoded({"-c", "-o", "a"}, [] { EXPECT_EQ(archive_format, V7_FORMAT); });
  expect_decoded({"-x", "-o"}, [] { EXPECT_EQ(same_owner_option, -1); });
  // The unlinking mode wins although -k comes later on the command line.
  expect_decoded({"-x", "--recursive-unlink", "-k"},
                 [] { EXPECT_EQ(old_files_option, UNLINK_FIRST_OLD_FILES); });
  expect_decoded({"-t", "--utc"}, [] { EXPECT_EQ(verbose_option, 2); });
  expect_decoded({"--test-label"}, [] { EXPECT_EQ(verbose_option, 1); });
  // A label given to compare with makes the run quiet, even though --utc alone would raise the
  // verbosity, as it does with -t above.
  expect_decoded({"--test-label", "--utc", "lab"}, [] { EXPECT_EQ(verbose_option, 0); });
  expect_decoded({"-t", "--pax-option=a=b"}, [] { EXPECT_EQ(archive_format, POSIX_FORMAT); });
  expect_decoded({"-t", "-H", "pax"}, [] { EXPECT_EQ(archive_format, POSIX_FORMAT); });
  expect_decoded({"-t", "-tt"}, [] { EXPECT_EQ(verbose_option, 3); });
  expect_decoded({"-t", "-v"}, [] { EXPECT_EQ(warning_option & 0x3000u, 0x3000u); });
  // Standard output carries the file contents with -O, so the listing moves to standard error. For
  // the same reason nothing on disk is replaced, and the next case shows backups being dropped.
  expect_decoded({"-x", "-O"}, [] { EXPECT_EQ(stdlis, stderr); });
  expect_decoded({"-x", "--backup=numbered", "-O"}, [] { EXPECT_FALSE(backup_option); });
  // A suffix alone is enough to turn backups on.
  expect_decoded({"-x", "--suffix=.old"}, [] {
    EXPECT_TRUE(backup_option);
    EXPECT_STREQ(simple_backup_suffix, ".old");
  });
  expect_decoded(
      {"-x", "--backup=t"},
      [] {
        EXPECT_EQ(backup_type, numbered_backups);
        EXPECT_STREQ(simple_backup_suffix, ".bak");
      },
      "SIMPLE_BACKUP_SUFFIX=.bak");
  // VERSION_CONTROL is used when --backup has no value of its own, and "never" there still means
  // simple backups.
  expect_decoded(
      {"-x", "--backup"}, [] { EXPECT_EQ(backup_type, simple_backups); }, "VERSION_CONTROL=never");
  expect_decoded({"-x", "--backup=off"}, [] { EXPECT_FALSE(backup_option); });
  // The program follows from the archive's suffix. Here -a comes before -f, so the choice has to
  // wait until all options are read. "-" has no suffix to go by and leaves the program unset.
  expect_decoded({"-c", "-a", "-f", "x.gz", "a"},
                 [] { EXPECT_STREQ(use_compress_program_option, "gzip"); });
  expect_decoded({"-c", "-a", "-f", "-", "a"},
                 [] { EXPECT_EQ(use_compress_program_option, nullptr); });
  expect_decoded({"-c", "-a", "--no-auto-compress", "-f", "x.gz", "a"},
                 [] { EXPECT_EQ(use_compress_program_option, nullptr); });
}

TEST_F(OptionsTest, IndexFileReceivesTheListing) {
  std::string index = scratch_file("old");
  expect_decoded({"-t", "-v", "--index-file", index}, [index] {
    ASSERT_NE(stdlis, stdout);
    ASSERT_NE(stdlis, stderr);
    fputs("line\n", stdlis);
    // The line is read back through a second stream, so it must leave the first one's buffer
    // before that. A count of 5 also shows that the old contents are gone.
    fflush(stdlis);
    FILE *f = fopen(index.c_str(), "r");
    char buffer[16] = {};
    EXPECT_EQ(fread(buffer, 1, sizeof buffer - 1, f), 5u);
    EXPECT_STREQ(buffer, "line\n");
    fclose(f);
  });
}

TEST_F(OptionsTest, DateSampleFiles) {
  std::string sample = scratch_file("");
  // The access time is left alone; the modification time becomes 1234567890 s and 250 ns, so a
  // lost fraction would show.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 250}};
  ASSERT_EQ(utimensat(AT_FDCWD, sample.c_str(), times, 0), 0);
  expect_decoded({"-c", "-N", sample, "a"}, [] {
    EXPECT_EQ(after_date_option, 1);
    EXPECT_EQ(newer_mtime_option.tv_sec, 1234567890);
    EXPECT_EQ(newer_mtime_option.tv_nsec, 250);
  });
  expect_decoded({"-c", "--mtime", sample, "a"}, [] {
    EXPECT_TRUE(set_mtime_option);
    EXPECT_EQ(mtime_option.tv_sec, 1234567890);
  });
  // The expanded text goes to the pax keyword decoder as the option is met.
  std::string pax = "exthdr.mtime={" + sample + "},globexthdr.mtime=  {" + sample +
                    "},exthdr.name=x{" + sample + "}";
  // Text before the brace means the value is not just a file name, so this one must come through
  // unexpanded.
  std::string name = "x{" + sample + "}";
  expect_decoded({"-t", "--pax-option=" + pax}, [name] {
    // The expanded text holds whole seconds only; the 250 ns are left out.
    EXPECT_STREQ(exthdr_mtime_option, "1234567890");
    EXPECT_EQ(exthdr_mtime, 1234567890);
    EXPECT_EQ(globexthdr_mtime, 1234567890);
    EXPECT_EQ(exthdr_name, name);
  });
}

TEST_F(OptionsTest, ExpandPaxOption) {
  std::string sample = scratch_file("");
  // A time before the epoch checks that the seconds are written with their sign, as "-100".
  struct timespec times[2] = {{0, UTIME_OMIT}, {-100, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, sample.c_str(), times, 0), 0);
  struct Case {
    std::string text, expected;
  } const cases[] = {
      {"delete=x", "delete=x"},
      {"plain", "plain"},
      {"a=  b", "a=b"},
      {"a={" + sample + "}", "a=-100"},
      {"a:= \t{" + sample + "},k", "a:=-100,k"},
      {"a={" + sample, "a={" + sample},
      {"a=x{" + sample + "}", "a=x{" + sample + "}"},
      {"a=b=c", "a=b=c"},
      {"", ""},
      {",,", ",,"},
  };
  decode_state ds{};
  for (auto const &c : cases) {
    // Only a value that is a braced name and nothing else is replaced, and an unclosed brace stays
    // as text. Blanks after the = go, so "a=  b" gives "a=b", while commas are kept one for one.
    // The result is a new string that the caller frees.
    char *got = expand_pax_option(&ds, c.text.c_str());
    EXPECT_EQ(got, c.expected) << c.text;
    free(got);
  }
}

TEST_F(OptionsTest, StandardInputClaims) {
  // Both claims are made without the decoder. The first is only remembered; the second ends the
  // run, and its message names the two options in the order they came.
  EXPECT_EXIT(
      {
        start_run();
        request_stdin("T");
        request_stdin("f");
      },
      ::testing::ExitedWithCode(2),
      "^zunk: Options `-T' and `-f' both want standard input\nTry `zunk --help'");
}

// Feeds text to standard input and answers two questions.
void confirm_twice(char const *text, bool first, bool second, char const *shown) {
  // The write end is closed once the text is in the pipe, so a reader that wants more finds end of
  // file instead of waiting. Status 3 means the pipe could not be prepared, 1 that an answer or
  // the shown text was wrong. Since && stops at the first wrong answer, the second question is
  // then never asked.
  EXPECT_EXIT(
      {
        start_run();
        int fds[2];
        if (pipe(fds) != 0) exit(3);
        if (write(fds[1], text, strlen(text)) < 0) exit(3);
        close(fds[1]);
        dup2(fds[0], 0);
        std::string out = scratch_file("");
        stdlis = fopen(out.c_str(), "w");
        bool ok = confirm("extract", "a b") == first && confirm("remove", "c'd") == second;
        fclose(stdlis);
        FILE *f = fopen(out.c_str(), "r");
        char buffer[128] = {};
        if (fread(buffer, 1, sizeof buffer - 1, f) == 0) ok = false;
        exit(ok && strcmp(buffer, shown) == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(OptionsTest, ConfirmReadsStandardInput) {
  confirm_twice("y\nno\n", true, false, "extract `a b'?remove `c\\'d'?");
  // A capital Y is a yes as well. The second question meets end of file, which counts as no, and a
  // newline is written because no typed one ended the line.
  confirm_twice("Yes\n", true, false, "extract `a b'?remove `c\\'d'?\n");
  confirm_twice("", false, false, "extract `a b'?\nremove `c\\'d'?\n");
}

TEST_F(OptionsTest, ConfirmUsesTerminalWhenStandardInputIsTaken) {
  // The tests run without a controlling terminal, so opening it fails.
  if (FILE *tty = fopen("/dev/tty", "r")) {
    fclose(tty);
    GTEST_SKIP() << "a terminal is available";
  }
  EXPECT_EXIT(
      {
        start_run();
        request_stdin("f");
        confirm("extract", "a");
      },
      ::testing::ExitedWithCode(2), "/dev/tty: Cannot open");
}

TEST_F(OptionsTest, HelpFilterTexts) {
  struct Case {
    int key;
    char const *text;
  } const cases[] = {{'j', "filter the archive through bzip2"},
                     {'z', "filter the archive through gzip"},
                     {'Z', "filter the archive through compress"},
                     {LZIP_OPTION, "filter the archive through lzip"},
                     {LZMA_OPTION, "filter the archive through lzma"},
                     {'J', "filter the archive through xz"}};
  for (auto const &c : cases) {
    char *text = zunk_help_filter(c.key, nullptr, nullptr);
    EXPECT_STREQ(text, c.text);
    free(text);
  }
  // This key has no text made for it, so the null passed in comes straight back.
  EXPECT_EQ(zunk_help_filter(LZOP_OPTION, nullptr, nullptr), nullptr);
  char const other[] = "unchanged";
  // An unrelated key returns the very pointer it was given, so unlike the texts above the result
  // must not be freed.
  EXPECT_EQ(zunk_help_filter('t', other, nullptr), other);

  // The defaults shown are the ones DefaultsAfterDecoding checks for the format, archive, blocking
  // factor and kovi command, so a change to one of them has to be made in both tests.
  char *extra = zunk_help_filter(ARGP_KEY_HELP_EXTRA, nullptr, nullptr);
  EXPECT_STREQ(extra,
               "Valid arguments for the --quoting-style option are:\n\n"
               "  literal\n  shell\n  shell-always\n  c\n  c-maybe\n  escape\n  locale\n"
               "  clocale\n"
               "\n*This* zunk defaults to:\n"
               "--format=yax -f- -b20 --quoting-style=escape "
               "--kovi-command=" ZUNK_DEFAULT_KOVI_COMMAND " --rsh-command=/usr/bin/rsh\n");
  free(extra);
}

TEST_F(OptionsTest, OptionTableShape) {
  size_t rows = 0, headers = 0;
  // The table ends with a row whose fields are all empty. Headers have no name and no key, so
  // testing those two alone would stop the loop at the first header.
  for (auto const *o = options; o->name || o->key || o->arg || o->flags || o->doc; o++) {
    rows++;
    if (!o->name && !o->key && o->doc && o->group % 10 == 0) headers++;
  }
  // The closing empty row is not counted by the loop and is added here: 177 rows and the end make
  // 178.
  EXPECT_EQ(rows + 1, 178u);
  EXPECT_EQ(headers, 15u);
  ASSERT_NE(find_argp_option(options, 'f'), nullptr);
  EXPECT_STREQ(find_argp_option(options, 'f')->arg, "ARCHIVE");
  EXPECT_EQ(find_argp_option(options, 'v')->arg, nullptr);
  EXPECT_STREQ(find_argp_option(options, RESTRICT_OPTION)->name, "restrict");
  EXPECT_EQ(find_argp_option(options, RESTRICT_OPTION)->group, -1);
  EXPECT_EQ(find_argp_option(options, 'y'), nullptr);
  // Every long-only key from 128 to 212 names exactly one option.
  for (int key = 128; key <= 212; key++) {
    int found = 0;
    for (auto const *o = options; o->name || o->key || o->doc; o++) found += o->key == key;
    EXPECT_EQ(found, 1) << key;
  }
}

}  // namespace
