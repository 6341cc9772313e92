// Tests of pax records: lengths, bad records and their messages, value forms, overrides and
// deletions, global against member records, --pax-option and the header name templates.
#include "src/xheader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/paxexit.h"
#include "src/member.h"
#include "src/pax_options.h"
#include "src/settings.h"
#include "src/utf8.h"
#include "src/volume.h"
#include "src/warning.h"
#include "support/xalloc.h"

namespace {

using std::string;

// Pairs the messages with the exit status because a warning and an error both print, and only the
// status tells them apart.
struct outcome {
  string messages;  // what was printed, program-name prefixes removed
  int status;
};

// Runs f with a cleared exit_status and captured stderr, then strips the program name from each
// line, so that tests compare the bare messages.
outcome observe(std::function<void()> const &f) {
  exit_status = 0;
  testing::internal::CaptureStderr();
  f();
  string err = testing::internal::GetCapturedStderr();
  string prefix = string(program_invocation_name) + ": ";
  string out;
  size_t pos = 0;
  while (pos < err.size()) {
    size_t end = err.find('\n', pos);
    // A last line without a newline runs to the end of the text.
    if (end == string::npos) end = err.size();
    string line = err.substr(pos, end - pos);
    if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
    // The newline goes between lines and not after the last, so expected messages are written
    // without a final one.
    if (!out.empty()) out += '\n';
    out += line;
    pos = end + 1;
  }
  // Taken before the reset, since the status an error leaves behind would otherwise carry over
  // into later checks.
  int status = exit_status;
  exit_status = 0;
  return {out, status};
}

// Puts text into st's buffer the way reading an 'x' header does: a header block, the
// records, a NUL.
void give_records(zunk_stat_info *st, string const &text) {
  // One test may decode several texts into the same structure, so the previous buffer is released
  // first.
  xheader_destroy(&st->xheader);
  // The first 512 bytes stand for the header block and stay zero. size covers that block and the
  // records, but not the extra byte allocated below for the closing NUL.
  st->xheader.size = 512 + text.size();
  st->xheader.buffer = static_cast<char *>(xzalloc(st->xheader.size + 1));
  // The length is explicit because values may contain NUL bytes.
  memcpy(st->xheader.buffer + 512, text.data(), text.size());
}

// The records of a global header.
void read_global(string const &text) {
  struct xheader xhdr = {};
  xhdr.size = 512 + text.size();
  xhdr.buffer = static_cast<char *>(xzalloc(xhdr.size + 1));
  memcpy(xhdr.buffer + 512, text.data(), text.size());
  xheader_decode_global(&xhdr);
  // The buffer goes away here, while its records are applied to members decoded later, so decoding
  // must not keep pointers into it.
  xheader_destroy(&xhdr);
}

// A record as written: the length counts itself.
string rec(string const &keyword, string const &value) {
  // The 3 stands for the blank, the equal sign and the newline.
  size_t base = keyword.size() + value.size() + 3;
  size_t n = 0, prev;
  // Adding the length's own digits can lengthen the number, so this repeats until the digit count
  // settles. For base 98 it goes 98, then 100, then 101, where three digits stay three.
  do {
    prev = n;
    n = std::to_string(base + prev).size();
  } while (n != prev);
  return std::to_string(base + n) + " " + keyword + "=" + value + "\n";
}

// The text accumulated in st's buffer, once finished.
string finished_text(zunk_stat_info *st) {
  // No stack means that nothing was stored, which gives an empty text without a call to finish.
  if (!st->xheader.stack) return "";
  xheader_finish(&st->xheader);
  return string(st->xheader.buffer, st->xheader.size);
}

// The override lists, header templates and volume data are global and would leak from one test
// into the next, so the fixture clears them after each test.
class XheaderTest : public testing::Test {
 protected:
  void SetUp() override {
    zunk_stat_init(&st);
    saved_warnings = warning_option;
    // Warnings are switched on so that the tests see those that a default setting might hide.
    warning_option = WARN_ALL;
  }
  // Frees what options and global headers left behind. The pointers are nulled as well as freed,
  // because the code under test and some tests take null to mean not set.
  void TearDown() override {
    zunk_stat_destroy(&st);
    xheader_list_destroy(&keyword_pattern_list);
    xheader_list_destroy(&keyword_global_override_list);
    xheader_list_destroy(&keyword_override_list);
    xheader_list_destroy(&global_header_override_list);
    for (char **p : {&exthdr_name, &globexthdr_name, &exthdr_mtime_option, &globexthdr_mtime_option,
                     &volume_label, &continued_file_name}) {
      free(*p);
      *p = nullptr;
    }
    exthdr_mtime = globexthdr_mtime = 0;
    continued_file_size = continued_file_offset = 0;
    // Generated global header names are numbered from this count, so it has to start from 0 again.
    global_header_count = 0;
    warning_option = saved_warnings;
  }

  // Decodes text as st's member records.
  outcome decode(string const &text) {
    give_records(&st, text);
    return observe([this] { xheader_decode(&st); });
  }

  void set_option(string const &text) {
    // xheader_set_option takes a writable string, so it gets a private copy with its own NUL. The
    // copy is gone on return, while the lists are read later, so they must not point into it.
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    xheader_set_option(copy.data());
  }

  zunk_stat_info st;
  uint32_t saved_warnings;
};

// ---------------------------------------------------------------------------
// Writing.

TEST_F(XheaderTest, RecordLengthCountsItsOwnDigits) {
  // "path" and the three separators make 7 bytes, so the base in each case is 7 plus the value's
  // length. The cases sit where adding the digits does or does not lengthen the number.
  struct {
    size_t value_length;
    string length_digits;
  } const cases[] = {
      {3, "12"},    // base 10
      {91, "101"},  // base 98: two digits would make 100, which needs three
      {92, "102"},  // base 99
      {0, "8"},     // base 7
      {2, "11"},    // base 9 gives 10, two digits
  };
  for (auto const &c : cases) {
    // Each case needs a fresh structure because a finished text takes no further records.
    zunk_stat_info s;
    zunk_stat_init(&s);
    string value(c.value_length, 'v');
    s.file_name = xstrdup(value.c_str());
    xheader_store("path", &s, nullptr);
    string text = finished_text(&s);
    EXPECT_EQ(text, c.length_digits + " path=" + value + "\n") << c.value_length;
    // Checks the written length against the real size, independently of the expected string.
    EXPECT_EQ(text.size(), std::stoul(c.length_digits));
    zunk_stat_destroy(&s);
  }
}

TEST_F(XheaderTest, StoredValuesInTheirForms) {
  st.file_name = xstrdup("dir/f");
  st.link_name = xstrdup("target");
  st.uname = xstrdup("someone");
  st.stat.st_uid = 3000000;
  st.stat.st_gid = 7;
  st.stat.st_size = 8589934592;
  // Nanoseconds count forward from the seconds, so -2 plus half a second is written as -1.5.
  st.atime = {-2, 500000000};
  st.ctime = {5, 1000000000};  // invalid nanoseconds are written as 0
  st.mtime = {12, 0};
  struct timespec other = {1, 250000000};
  // The last three keywords leave no record: nothing in the expected text below comes from them.
  for (char const *k : {"path", "linkpath", "uname", "uid", "gid", "size", "atime", "ctime",
                        "mtime", "comment", "YAX.sparse.map", "nonesuch"})
    xheader_store(k, &st, nullptr);
  // A time passed as the third argument is written instead of the one in the structure; 250000000
  // nanoseconds become .25, without trailing zeros.
  xheader_store("mtime", &st, &other);
  xheader_store("path", &st, nullptr);  // twice: two records
  EXPECT_EQ(finished_text(&st), rec("path", "dir/f") + rec("linkpath", "target") +
                                    rec("uname", "someone") + rec("uid", "3000000") +
                                    rec("gid", "7") + rec("size", "8589934592") +
                                    rec("atime", "-1.5") + rec("ctime", "5") + rec("mtime", "12") +
                                    rec("mtime", "1.25") + rec("path", "dir/f"));
  // A finished text takes no more records.
  size_t size = st.xheader.size;
  xheader_store("uid", &st, nullptr);
  EXPECT_EQ(st.xheader.size, size);
}

// The record's length comes before its value but is known only when the value is complete, so the
// pieces are gathered first and string_end then turns them into a single record. The path record
// stored earlier must stay intact.
TEST_F(XheaderTest, ValueBuilderMakesOneRecord) {
  struct xheader &x = st.xheader;
  st.file_name = xstrdup("a");
  xheader_store("path", &st, nullptr);
  xheader_string_begin(&x);
  string value;
  // Thirty pieces make a value of well over a hundred bytes, so the record needs a three-digit
  // length.
  for (int i = 0; i < 30; i++) {
    string piece = (i ? "," : "") + std::to_string(i * 512) + ",512";
    xheader_string_add(&x, piece.c_str());
    value += piece;
  }
  EXPECT_TRUE(xheader_string_end(&x, "YAX.sparse.map"));
  // The size already counts the completed record before the text is finished.
  EXPECT_EQ(x.size, rec("path", "a").size() + rec("YAX.sparse.map", value).size());
  EXPECT_EQ(finished_text(&st), rec("path", "a") + rec("YAX.sparse.map", value));
  // The text has been finished by now, so there is nothing to add a record to and the call reports
  // false.
  EXPECT_FALSE(xheader_string_end(&x, "YAX.sparse.map"));

  // An empty value, from an empty buffer.
  zunk_stat_info s;
  zunk_stat_init(&s);
  xheader_string_begin(&s.xheader);
  EXPECT_TRUE(xheader_string_end(&s.xheader, "k"));
  // One keyword byte and three separators make 4, and the length's own digit makes 5.
  EXPECT_EQ(finished_text(&s), "5 k=\n");
  zunk_stat_destroy(&s);
}

TEST_F(XheaderTest, DeletedAndOverriddenKeywordsAreNotStored) {
  // This sets one of each kind: a* deletes atime, := sets member overrides for mtime and comment,
  // and = sets a global override for uid. The blank after "there" belongs to the value.
  set_option("delete=a*,mtime:=7,comment:=hi there ,uid=5");
  st.file_name = xstrdup("f");
  st.mtime = {1, 5};
  // atime and mtime are skipped here. uid is written as 0, the structure's own value, because the
  // global 5 is not used for a member's records.
  for (char const *k : {"atime", "mtime", "uid", "path"}) xheader_store(k, &st, nullptr);
  // The member overrides follow the member's own records, newest first; the global override
  // belongs in the global header only.
  EXPECT_EQ(finished_text(&st),
            rec("uid", "0") + rec("path", "f") + rec("comment", "hi there ") + rec("mtime", "7"));

  // Nothing stored: no extended header, and so no override records either.
  zunk_stat_info s;
  zunk_stat_init(&s);
  xheader_store("atime", &s, nullptr);
  xheader_store("mtime", &s, nullptr);
  // Neither call started a record, so the stack was not even created.
  EXPECT_EQ(s.xheader.stack, nullptr);
  zunk_stat_destroy(&s);
}

TEST_F(XheaderTest, TextsAreWrittenInUtf8OrAsTheyAre) {
  // The tests run in the C locale, whose character set has no byte above 0x7f.
  char *out = nullptr;
  EXPECT_TRUE(utf8_convert(true, "plain", &out));
  EXPECT_STREQ(out, "plain");
  free(out);
  // Reset so that the free after the failed conversion does not release the earlier string twice.
  out = nullptr;
  EXPECT_FALSE(utf8_convert(true, "caf\xe9", &out));
  free(out);

  st.file_name = xstrdup("caf\xe9");
  xheader_store("path", &st, nullptr);
  // When conversion fails the bytes are written unchanged, and the length counts the single byte
  // 0xe9.
  EXPECT_EQ(finished_text(&st), rec("path", "caf\xe9"));

  EXPECT_TRUE(string_ascii_p("abc ~"));
  EXPECT_TRUE(string_ascii_p(""));
  // 0x80 is the first value beyond ASCII.
  EXPECT_FALSE(string_ascii_p("a\x80"));
}

// ---------------------------------------------------------------------------
// Reading records.

TEST_F(XheaderTest, BadRecordsStopTheHeader) {
  // The length spans the whole record. "  14 path=foo" has two blanks, two digits, a blank, eight
  // characters and a newline, which make 14. A length of 5 ends inside "path", before the equal
  // sign. "014 path=foo" has 13 bytes where 14 are claimed, and the message repeats the digits as
  // written.
  struct {
    string text;
    string message;  // empty: nothing reported
    string path;     // what path ends up as
  } const cases[] = {
      {"", "", ""},
      {rec("path", "ok"), "", "ok"},
      {"  14 path=foo\n", "", "foo"},  // leading blanks count in the length
      {"12 path=foo\n\t 11 uid=5\n" + rec("path", "no"), "", "no"},
      {"0 path=foo\n", "Malformed extended header: missing equal sign", ""},
      {"5 path=foo\n", "Malformed extended header: missing equal sign", ""},
      {"99 path=foo\n", "Extended header length 99 is out of range", ""},
      {rec("path", "a") + "014 path=foo\n", "Extended header length 014 is out of range", "a"},
      {"123456789012345678901234 path=x\n", "Extended header length is out of allowed range", ""},
      {"x12 path=foo\n", "Malformed extended header: missing length", ""},
      {"12path=fooo\n", "Malformed extended header: missing blank after length", ""},
      {"12 path=fooX", "Malformed extended header: missing newline", ""},
      {"12 pathxfoo\n", "Malformed extended header: missing equal sign", ""},
      // What came before an error stays applied; what follows is not read.
      {rec("path", "first") + "zz\n" + rec("path", "second"),
       "Malformed extended header: missing length", "first"},
  };
  for (auto const &c : cases) {
    zunk_stat_destroy(&st);
    // Gives the comparison below a string to read in cases where no path record is applied.
    st.file_name = xstrdup("");
    outcome o = decode(c.text);
    EXPECT_EQ(o.messages, c.message) << c.text;
    // In this table a message goes with status 2, and silence with 0.
    EXPECT_EQ(o.status, c.message.empty() ? 0 : 2) << c.text;
    EXPECT_STREQ(st.file_name, c.path.c_str()) << c.text;
  }
}

TEST_F(XheaderTest, ValuesMayHoldAnyByte) {
  // The length 7 is needed because the literal holds a NUL, where the string would otherwise end.
  // The record's own length decides where the value stops, so a newline, a NUL or a second equal
  // sign inside it does no harm.
  string value("a=b\nc\0d", 7);
  outcome o = decode(rec("YAX.dumpdir", value) + rec("linkpath", "x=y"));
  EXPECT_EQ(o.messages, "");
  ASSERT_NE(st.dumpdir, nullptr);
  // Compared over 7 bytes, since a C string comparison would stop at the NUL.
  EXPECT_EQ(string(st.dumpdir, 7), value);
  EXPECT_STREQ(st.link_name, "x=y");
}

TEST_F(XheaderTest, TimeValues) {
  // Fractions are stored as nanoseconds counted forward, so -1.1 is -2 seconds plus 900000000.
  // Digits after the ninth round down: 1.1234567891 loses its last digit, while -1.0000000001
  // becomes -2 and 999999999. For the same reason -9223372036854775808.5 is out of range, as it
  // needs a second below the smallest.
  struct {
    string value;
    long long sec;
    long nsec;
    string message;
  } const cases[] = {
      {"10.5", 10, 500000000, ""},
      {"-1.1", -2, 900000000, ""},
      {"-0.5", -1, 500000000, ""},
      {"1.1234567891", 1, 123456789, ""},
      {"-1.0000000001", -2, 999999999, ""},
      {"-1.9999999999", -2, 0, ""},
      {"5.", 5, 0, ""},
      {"-5", -5, 0, ""},
      {"007.250", 7, 250000000, ""},
      {"9223372036854775807", 9223372036854775807, 0, ""},
      {"-9223372036854775808", INT64_MIN, 0, ""},
      {"+1", 0, 0, "Malformed extended header: invalid mtime=+1"},
      {".5", 0, 0, "Malformed extended header: invalid mtime=.5"},
      {"1a", 0, 0, "Malformed extended header: invalid mtime=1a"},
      {"1.5.", 0, 0, "Malformed extended header: invalid mtime=1.5."},
      {"-", 0, 0, "Malformed extended header: invalid mtime=-"},
      {"", 0, 0, "Malformed extended header: invalid mtime="},
      {"9223372036854775808", 0, 0,
       "Extended header mtime=9223372036854775808 is out of range "
       "-9223372036854775808..9223372036854775807"},
      {"-9223372036854775808.5", 0, 0,
       "Extended header mtime=-9223372036854775808.5 is out of range "
       "-9223372036854775808..9223372036854775807"},
      {"99999999999999999999", 0, 0,
       "Extended header mtime=99999999999999999999 is out of range "
       "-9223372036854775808..9223372036854775807"},
  };
  for (auto const &c : cases) {
    // Cleared for each value, so a refused one must leave zeros and not the result of the case
    // before.
    st.mtime = {0, 0};
    outcome o = decode(rec("mtime", c.value));
    EXPECT_EQ(o.messages, c.message) << c.value;
    EXPECT_EQ(o.status, c.message.empty() ? 0 : 2) << c.value;
    EXPECT_EQ(st.mtime.tv_sec, c.sec) << c.value;
    EXPECT_EQ(st.mtime.tv_nsec, c.nsec) << c.value;
  }
}

TEST_F(XheaderTest, NumberValues) {
  // The limits follow the field: 2147483647 for the owner ids, 9223372036854775807 for sizes and
  // 4294967295 for the sparse version numbers. A sign, a blank or trailing text makes the value
  // invalid rather than out of range.
  struct {
    string keyword, value, message;
    std::function<uintmax_t(zunk_stat_info const &)> field;
    uintmax_t expected;
  } const cases[] = {
      {"uid", "2147483647", "", [](auto const &s) { return s.stat.st_uid; }, 2147483647},
      {"uid", "2147483648", "Extended header uid=2147483648 is out of range 0..2147483647",
       [](auto const &s) { return s.stat.st_uid; }, 99},
      {"uid", " 5", "Malformed extended header: invalid uid= 5",
       [](auto const &s) { return s.stat.st_uid; }, 99},
      {"gid", "12x", "Malformed extended header: invalid gid=12x",
       [](auto const &s) { return s.stat.st_gid; }, 99},
      {"size", "9223372036854775807", "", [](auto const &s) { return s.stat.st_size; },
       9223372036854775807},
      {"size", "9223372036854775808",
       "Extended header size=9223372036854775808 is out of range 0..9223372036854775807",
       [](auto const &s) { return s.stat.st_size; }, 99},
      {"size", "-1", "Malformed extended header: invalid size=-1",
       [](auto const &s) { return s.stat.st_size; }, 99},
      {"YAX.sparse.major", "4294967296",
       "Extended header YAX.sparse.major=4294967296 is out of range 0..4294967295",
       [](auto const &s) { return s.sparse_major; }, 99},
      {"YAX.sparse.minor", "1", "", [](auto const &s) { return s.sparse_minor; }, 1},
      // The real size is kept aside: it is the member's size only once the member is sparse.
      {"YAX.sparse.realsize", "77", "", [](auto const &s) { return s.sparse_real_size; }, 77},
      {"YAX.sparse.size", "78", "", [](auto const &s) { return s.sparse_real_size; }, 78},
      {"YAX.sparse.size", "78", "", [](auto const &s) { return s.stat.st_size; }, 99},
  };
  for (auto const &c : cases) {
    // 99 marks a field as untouched: a refused record must leave it there.
    st.stat.st_uid = st.stat.st_gid = 99;
    st.stat.st_size = 99;
    st.sparse_major = st.sparse_minor = 99;
    outcome o = decode(rec(c.keyword, c.value));
    EXPECT_EQ(o.messages, c.message) << c.keyword << "=" << c.value;
    EXPECT_EQ(o.status, c.message.empty() ? 0 : 2);
    EXPECT_EQ(c.field(st), c.expected) << c.keyword << "=" << c.value;
  }
}

TEST_F(XheaderTest, PathAndOwnerTexts) {
  // The second path replaces the first completely, including the trailing-slash flag that "a/b//"
  // would have set.
  outcome o = decode(rec("path", "a/b//") + rec("uname", "u") + rec("gname", "g") +
                     rec("linkpath", "l") + rec("path", "c\xc3\xa9"));
  EXPECT_EQ(o.messages, "");
  // Not expressible in the C locale: the bytes are kept.
  EXPECT_STREQ(st.orig_file_name, "c\xc3\xa9");
  EXPECT_STREQ(st.file_name, "c\xc3\xa9");
  EXPECT_FALSE(st.had_trailing_slash);
  EXPECT_STREQ(st.uname, "u");
  EXPECT_STREQ(st.gname, "g");
  EXPECT_STREQ(st.link_name, "l");

  decode(rec("path", "d/"));
  // The original name keeps its slash. The working name loses it, and the flag records that it was
  // there.
  EXPECT_STREQ(st.orig_file_name, "d/");
  EXPECT_STREQ(st.file_name, "d");
  EXPECT_TRUE(st.had_trailing_slash);
}

TEST_F(XheaderTest, SparseRecords) {
  // numblocks sets how many entries the map may take, and an entry counts only when both its
  // numbers are read, so "0,512,4096" yields one. Without numblocks there is no room at all.
  // Excess offset and numbytes records are reported one by one, and reading goes on after each.
  struct {
    string text, message;
    std::vector<std::pair<off_t, uint64_t>> map;
  } const cases[] = {
      {rec("YAX.sparse.numblocks", "2") + rec("YAX.sparse.map", "0,512,4096,0"),
       "",
       {{0, 512}, {4096, 0}}},
      {rec("YAX.sparse.numblocks", "1") + rec("YAX.sparse.map", "0,512,4096,0"),
       "Malformed extended header: excess YAX.sparse.map=0",
       {{0, 512}}},
      {rec("YAX.sparse.numblocks", "2") + rec("YAX.sparse.map", "0,512,4096"),
       "Malformed extended header: invalid YAX.sparse.map: odd number of values",
       {{0, 512}}},
      {rec("YAX.sparse.numblocks", "2") + rec("YAX.sparse.map", "0,512;4096,0"),
       "Malformed extended header: invalid YAX.sparse.map: unexpected delimiter ;",
       {{0, 512}}},
      {rec("YAX.sparse.numblocks", "2") + rec("YAX.sparse.map", "0,512,,1"),
       "Malformed extended header: invalid YAX.sparse.map=,1",
       {{0, 512}}},
      {rec("YAX.sparse.numblocks", "2") + rec("YAX.sparse.map", "9223372036854775808,1"),
       "Extended header YAX.sparse.map=9223372036854775808,1 is out of range "
       "0..9223372036854775807",
       {}},
      {rec("YAX.sparse.map", "0,1"), "Malformed extended header: excess YAX.sparse.map=1", {}},
      {rec("YAX.sparse.numblocks", "2") + rec("YAX.sparse.offset", "10") +
           rec("YAX.sparse.numbytes", "20") + rec("YAX.sparse.offset", "30") +
           rec("YAX.sparse.numbytes", "40") + rec("YAX.sparse.offset", "50") +
           rec("YAX.sparse.numbytes", "60"),
       "Malformed extended header: excess YAX.sparse.offset=50\n"
       "Malformed extended header: excess YAX.sparse.numbytes=60",
       {{10, 20}, {30, 40}}},
  };
  for (auto const &c : cases) {
    zunk_stat_destroy(&st);
    outcome o = decode(c.text);
    EXPECT_EQ(o.messages, c.message) << c.text;
    EXPECT_EQ(o.status, c.message.empty() ? 0 : 2);
    // An ASSERT, because the loop below indexes the decoded map by the expected count.
    ASSERT_EQ(st.sparse_map_count, c.map.size()) << c.text;
    for (size_t i = 0; i < c.map.size(); i++) {
      EXPECT_EQ(st.sparse_map[i].offset, c.map[i].first);
      EXPECT_EQ(st.sparse_map[i].numbytes, c.map[i].second);
    }
  }
}

TEST_F(XheaderTest, UnknownKeywordsAreSkippedWithAWarning) {
  outcome o = decode(rec("nonesuch", "1") + rec("path", "p"));
  // An unknown keyword is only a warning: the status stays 0 and the path record after it is still
  // read.
  EXPECT_EQ(o.messages, "Ignoring unknown extended header keyword `nonesuch'");
  EXPECT_EQ(o.status, 0);
  EXPECT_STREQ(st.file_name, "p");

  // Clears just this one warning; the others stay on.
  warning_option &= ~WARN_UNKNOWN_KEYWORD;
  o = decode(rec("nonesuch", "1"));
  EXPECT_EQ(o.messages, "");
  // Keywords that the table knows but ignores say nothing.
  warning_option = WARN_ALL;
  o = decode(rec("comment", "x") + rec("charset", "y"));
  EXPECT_EQ(o.messages, "");
}

// ---------------------------------------------------------------------------
// Overrides, deletions and global headers.

TEST_F(XheaderTest, OverridesAndDeletionsWhenReading) {
  // Global overrides come first and yield to the member's records; member overrides come
  // last and replace them; a deleted keyword is not read from the member.
  set_option("uid=11,gid=22,mtime:=33,delete=atime,uname=first,uname=second");
  // A known start value shows the deletion: the 9 in the member's record must not replace it.
  st.atime = {1, 0};
  outcome o = decode(rec("uid", "1") + rec("mtime", "5") + rec("atime", "9"));
  EXPECT_EQ(o.messages, "");
  // uid is first set to 11 by the global override and then to 1 by the record. gid has no record
  // and keeps 22. mtime goes from 5 to 33, as member overrides are applied after the records.
  EXPECT_EQ(st.stat.st_uid, 1u);
  EXPECT_EQ(st.stat.st_gid, 22u);
  EXPECT_EQ(st.mtime.tv_sec, 33);
  EXPECT_EQ(st.atime.tv_sec, 1);
  // Of two overrides of one keyword, the one given first is applied last.
  EXPECT_STREQ(st.uname, "first");

  // Overrides apply to a member without any records too.
  zunk_stat_destroy(&st);
  xheader_decode(&st);
  EXPECT_EQ(st.mtime.tv_sec, 33);
  EXPECT_EQ(st.stat.st_gid, 22u);
}

TEST_F(XheaderTest, GlobalHeaderRecordsApplyToLaterMembersUntilReplaced) {
  set_option("delete=atime");
  // atime is deleted by option and nonesuch is unknown, yet reading the global header prints
  // nothing and atime is kept for members.
  outcome o = observe([] {
    read_global(rec("path", "from/global") + rec("YAX.volume.label", "Vol 1") + rec("atime", "42") +
                rec("YAX.volume.filename", "big") + rec("YAX.volume.size", "100") +
                rec("YAX.volume.offset", "200") + rec("nonesuch", "kept silently"));
  });
  EXPECT_EQ(o.messages, "");
  // The volume keywords took effect at once.
  EXPECT_STREQ(volume_label, "Vol 1");
  EXPECT_STREQ(continued_file_name, "big");
  EXPECT_EQ(continued_file_size, 100u);
  EXPECT_EQ(continued_file_offset, 200u);

  // Members without their own record take the global one; deletion does not apply to it.
  xheader_decode(&st);
  EXPECT_STREQ(st.file_name, "from/global");
  EXPECT_EQ(st.atime.tv_sec, 42);
  // The member's own path is applied after the global one and so wins.
  decode(rec("path", "own"));
  EXPECT_STREQ(st.file_name, "own");

  // The volume keywords are not remembered for later members.
  free(volume_label);
  // Cleared by hand, so that a label appearing after the next decode could only come from
  // remembered global records.
  volume_label = nullptr;
  zunk_stat_destroy(&st);
  xheader_decode(&st);
  EXPECT_EQ(volume_label, nullptr);

  // The next global header replaces the previous one's records.
  read_global(rec("uid", "7"));
  zunk_stat_destroy(&st);
  // The earlier global path would overwrite this name if its record had survived the new global
  // header.
  st.file_name = xstrdup("header/name");
  xheader_decode(&st);
  EXPECT_STREQ(st.file_name, "header/name");
  EXPECT_EQ(st.stat.st_uid, 7u);

  // An empty global header changes nothing.
  struct xheader empty = {};
  // Without size or buffer there is nothing to read, and the records already remembered must stay:
  // uid is still 7 afterwards.
  xheader_decode_global(&empty);
  zunk_stat_destroy(&st);
  xheader_decode(&st);
  EXPECT_EQ(st.stat.st_uid, 7u);
}

TEST_F(XheaderTest, GlobalHeaderErrorsKeepWhatCameBefore) {
  // "junk" stands where a length should begin, so reading stops there. uid is already remembered,
  // while gid is not reached and stays 0.
  outcome o = observe([] { read_global(rec("uid", "3") + "junk" + rec("gid", "4")); });
  EXPECT_EQ(o.messages, "Malformed extended header: missing length");
  EXPECT_EQ(o.status, 2);
  xheader_decode(&st);
  EXPECT_EQ(st.stat.st_uid, 3u);
  EXPECT_EQ(st.stat.st_gid, 0u);
}

// ---------------------------------------------------------------------------
// --pax-option.

TEST_F(XheaderTest, OptionTokens) {
  // Tokens are separated by commas, and a keyword may contain a blank. Blanks before a value are
  // dropped and those after it are kept, so "k:=  v  " gives "v  ".
  set_option(
      "a b=c,k:=  v  ,delete=YAX.sparse.map,delete=foo*,exthdr.name=%f.x,"
      "globexthdr.name=G%n,exthdr.mtime=-5,globexthdr.mtime=");
  ASSERT_NE(keyword_global_override_list, nullptr);
  EXPECT_STREQ(keyword_global_override_list->pattern, "a b");
  EXPECT_STREQ(keyword_global_override_list->value, "c");
  ASSERT_NE(keyword_override_list, nullptr);
  EXPECT_STREQ(keyword_override_list->pattern, "k");
  EXPECT_STREQ(keyword_override_list->value, "v  ");
  ASSERT_NE(keyword_pattern_list, nullptr);
  // New patterns go to the front of the list, so foo*, given second, comes first.
  EXPECT_STREQ(keyword_pattern_list->pattern, "foo*");
  EXPECT_STREQ(keyword_pattern_list->next->pattern, "YAX.sparse.map");
  EXPECT_TRUE(xheader_keyword_deleted_p("foobar"));
  EXPECT_TRUE(xheader_keyword_deleted_p("YAX.sparse.map"));
  // A pattern has to match the whole keyword, not a part of it.
  EXPECT_FALSE(xheader_keyword_deleted_p("xfoo"));
  EXPECT_STREQ(exthdr_name, "%f.x");
  EXPECT_STREQ(globexthdr_name, "G%n");
  // The text is kept beside the parsed number, so a time that was given can be told from one that
  // was not. An empty time counts as given and means 0.
  EXPECT_STREQ(exthdr_mtime_option, "-5");
  EXPECT_EQ(exthdr_mtime, -5);
  EXPECT_STREQ(globexthdr_mtime_option, "");
  EXPECT_EQ(globexthdr_mtime, 0);

  // Keywords that the table does not know are accepted.
  set_option("comment=x");
  EXPECT_STREQ(keyword_global_override_list->pattern, "comment");
}

TEST_F(XheaderTest, BadHeaderTimesAreRefusedAndTheRunGoesOn) {
  for (char const *bad : {"exthdr.mtime=12a", "exthdr.mtime=99999999999999999999"}) {
    outcome o = observe([&] { set_option(bad); });
    EXPECT_EQ(o.messages, "Time stamp is out of allowed range") << bad;
    EXPECT_EQ(o.status, 2);
    // A refused time leaves the option unset, as if it had not been given.
    EXPECT_EQ(exthdr_mtime_option, nullptr);
  }
  // The largest unsigned 64-bit number is accepted and wraps to -1 when stored as a signed time.
  set_option("globexthdr.mtime=18446744073709551615");
  EXPECT_EQ(globexthdr_mtime, -1);
}

using XheaderDeathTest = XheaderTest;

TEST_F(XheaderDeathTest, RefusedTokensStopTheRun) {
  // The messages are regular expressions, hence the escaped star and question mark. The empty
  // token in "a=1,,plain" is passed over, so the complaint is about plain. "?abel" is refused
  // because it would match YAX.volume.label, which may not be overridden either.
  struct {
    char const *option, *message;
  } const cases[] = {
      {"mtime", "Keyword mtime is unknown or not yet implemented"},
      {"a=1,,plain", "Keyword plain is unknown or not yet implemented"},
      {"delete=*", "Pattern `\\*' cannot be used"},
      {"delete=YAX.volume.?abel", "Pattern `YAX.volume.\\?abel' cannot be used"},
      {"YAX.volume.label=x", "Keyword YAX.volume.label cannot be overridden"},
      {"YAX.dumpdir:=x", "Keyword YAX.dumpdir cannot be overridden"},
  };
  for (auto const &c : cases)
    EXPECT_EXIT(set_option(c.option), testing::ExitedWithCode(2), c.message) << c.option;
}

// ---------------------------------------------------------------------------
// Name templates.

TEST_F(XheaderTest, NameTemplates) {
  // %p stands for the process id, so the expected names are built with the id of this run.
  string pid = std::to_string(getpid());
  // %d is the directory, "." when there is none, and %f the last component. For "a/../b/c"
  // everything through the ".." is removed first, leaving b and c. Without a member both are
  // empty. Unknown codes and a lone final % stay as they are, and trailing slashes are cut from
  // the result.
  struct {
    char const *orig_name;  // null: no member
    char const *fmt;
    uintmax_t n;
    string expected;
  } const cases[] = {
      {"usr/bin/ls", "%d/PaxHeaders.%p/%f", 0, "usr/bin/PaxHeaders." + pid + "/ls"},
      {"ls", "%d/PaxHeaders.%p/%f", 0, "./PaxHeaders." + pid + "/ls"},
      {"a/../b/c", "%d|%f", 0, "b|c"},
      {"dir/", "%d/x/%f", 0, "./x/dir"},
      {nullptr, "/tmp/GlobalHead.%p.%n", 3, "/tmp/GlobalHead." + pid + ".3"},
      {nullptr, "%d%f", 0, ""},
      {nullptr, "%%n", 5, "%n"},
      {nullptr, "a%zb%", 0, "a%zb%"},
      {nullptr, "dir//", 0, "dir"},
      {nullptr, "///", 0, ""},
      {nullptr, "%n", 18446744073709551615u, "18446744073709551615"},
  };
  for (auto const &c : cases) {
    zunk_stat_info s;
    zunk_stat_init(&s);
    // The templates work from the original name, so no other name has to be set.
    if (c.orig_name) s.orig_file_name = xstrdup(c.orig_name);
    char *got = nullptr;
    // Removed prefixes are reported; that is not what is tested here.
    observe([&] { got = xheader_format_name(c.orig_name ? &s : nullptr, c.fmt, c.n); });
    EXPECT_EQ(got, c.expected) << c.fmt;
    free(got);
    zunk_stat_destroy(&s);
  }
}

TEST_F(XheaderTest, AbsoluteNamesInTemplates) {
  string pid = std::to_string(getpid());
  st.orig_file_name = xstrdup("/etc/passwd");
  char *got = nullptr;
  // No template has been set, so the default is used. The leading slash is removed from the
  // result, with a message that observe swallows.
  observe([&] { got = xheader_xhdr_name(&st); });
  EXPECT_EQ(got, "etc/PaxHeaders." + pid + "/passwd");
  free(got);
  bool saved = absolute_names_option;
  // With absolute names allowed, the same member keeps its leading slash.
  absolute_names_option = true;
  got = xheader_xhdr_name(&st);
  EXPECT_EQ(got, "/etc/PaxHeaders." + pid + "/passwd");
  free(got);
  absolute_names_option = saved;
}

TEST_F(XheaderTest, GlobalHeaderNames) {
  string pid = std::to_string(getpid());
  char const *saved = getenv("TMPDIR");
  // Copied at once, because the setenv and unsetenv calls below may invalidate the pointer from
  // getenv.
  string saved_value = saved ? saved : "";
  // TMPDIR becomes part of the template, so a %n inside it is expanded too: "/var/t%n" gives
  // "/var/t1". An empty TMPDIR counts as set and leaves only the slash, while an unset one falls
  // back to /tmp.
  struct {
    char const *tmpdir;  // null: unset
    string expected;
  } const cases[] = {
      {nullptr, "/tmp/GlobalHead." + pid + ".1"},
      {"", "/GlobalHead." + pid + ".1"},
      {"/var/t%n", "/var/t1/GlobalHead." + pid + ".1"},
  };
  for (auto const &c : cases) {
    // Drops the template built for the previous case; otherwise the new TMPDIR would not be looked
    // at.
    free(globexthdr_name);
    globexthdr_name = nullptr;
    if (c.tmpdir)
      setenv("TMPDIR", c.tmpdir, 1);
    else
      unsetenv("TMPDIR");
    char *got = xheader_ghdr_name();
    EXPECT_EQ(got, c.expected);
    free(got);
  }
  // The template is built once; the count numbers the next header.
  unsetenv("TMPDIR");
  // TMPDIR is unset by now, yet the name still starts with /var/t, from the template of the last
  // case. The number is the count plus one, so 1 gives 2 in both places.
  global_header_count = 1;
  char *got = xheader_ghdr_name();
  EXPECT_EQ(got, "/var/t2/GlobalHead." + pid + ".2");
  free(got);
  // The environment belongs to the whole test program, so TMPDIR is put back, or removed if it was
  // not set before.
  if (saved)
    setenv("TMPDIR", saved_value.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
