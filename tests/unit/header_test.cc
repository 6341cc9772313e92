// Tests of the numeric header fields, the header checksum and format recognition.
#include "src/header.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "lib/paxexit.h"
#include "src/buffer.h"
#include "src/settings.h"

namespace {

using std::string;

// The bytes of a field, written with explicit NULs.
string bytes(char const *s, size_t n) { return string(s, n); }

// The message has to match exactly, so a test pins both the wording of a diagnostic and the exit
// status it leaves behind.
struct outcome {
  string message;  // what the call printed, without the program name and newline
  int status;      // the exit status afterwards
};

// Runs f from a clean exit status and collects its diagnostic.
outcome observe(std::function<void()> const &f) {
  // exit_status is a global that a failed conversion raises, so a value left by earlier code would
  // otherwise be taken for the work of f.
  exit_status = 0;
  testing::internal::CaptureStderr();
  f();
  string err = testing::internal::GetCapturedStderr();
  string prefix = string(program_invocation_name) + ": ";
  // The program name depends on how the test binary was started, so it is cut off before
  // comparing. For an empty err the comparison is unequal and nothing is erased.
  if (err.compare(0, prefix.size(), prefix) == 0) err.erase(0, prefix.size());
  // Only one newline is dropped. If f printed two diagnostics, the newline between them stays in
  // the message and the exact comparison fails.
  if (!err.empty() && err.back() == '\n') err.pop_back();
  int status = exit_status;
  // The status is copied first and then cleared, so an expected failure does not leak into code
  // that runs after this call.
  exit_status = 0;
  return {err, status};
}

// archive_format is a global that steers the encoders and the name copying. Tests that assign it
// use this fixture, which puts the old value back so that other tests do not depend on the order
// of running.
class HeaderTest : public testing::Test {
 protected:
  void SetUp() override { saved_format = archive_format; }
  void TearDown() override { archive_format = saved_format; }
  int saved_format;
};

// An empty field selects the refusal checks and leaves message in use; otherwise field must hold
// exactly width bytes, because the comparison covers the whole width including NULs.
struct encode_case {
  char const *what;
  int format;
  size_t width;
  // Wrapping each call in a function lets one table drive encoders that take different value
  // types. The result tells whether the value was written.
  std::function<bool(char *, size_t)> encode;
  string field;    // expected bytes; empty when the value is refused
  string message;  // expected report when refused
};

// A field keeps its last byte for a NUL, so width 8 holds seven octal digits, up to 8^7-1 =
// 2097151, and width 12 holds eleven, up to 8^11-1 = 8589934591. Beyond that, or below zero, the
// yax and oldyax rows switch to base-256 while the v7, ustar and posix rows refuse.
TEST_F(HeaderTest, EncodersWriteOctalOrBase256OrRefuse) {
  // In base-256 a first byte of 0x80 marks a positive value and 0xff a negative one, with the
  // number big-endian at the end: 2097152 is 0x200000, hence the final bytes 20 00 00. The
  // checksum row uses 512 * 255 = 130560, octal 377000, the largest byte sum of a block. The
  // device row writes both numbers into the same field, so only the minor number 1 remains to be
  // seen.
  encode_case const cases[] = {
      {"mode 0644 in octal", USTAR_FORMAT, 8,
       [](char *p, size_t s) { return mode_to_chars(0644, p, s); }, bytes("0000644\0", 8), ""},
      {"uid at the octal limit", USTAR_FORMAT, 8,
       [](char *p, size_t s) { return uid_to_chars(2097151, p, s); }, bytes("7777777\0", 8), ""},
      {"uid past the octal limit in yax", YAX_FORMAT, 8,
       [](char *p, size_t s) { return uid_to_chars(2097152, p, s); },
       bytes("\x80\0\0\0\0\x20\0\0", 8), ""},
      {"negative uid in yax", YAX_FORMAT, 8,
       [](char *p, size_t s) { return uid_to_chars(-2, p, s); },
       bytes("\xff\xff\xff\xff\xff\xff\xff\xfe", 8), ""},
      {"negative gid in oldyax", OLDYAX_FORMAT, 8,
       [](char *p, size_t s) { return gid_to_chars(INT32_MIN, p, s); },
       bytes("\xff\xff\xff\xff\x80\0\0\0", 8), ""},
      {"negative uid in ustar", USTAR_FORMAT, 8,
       [](char *p, size_t s) { return uid_to_chars(-2, p, s); }, "",
       "value -2 out of uid_t range 0..2097151"},
      {"large uid in v7", V7_FORMAT, 8,
       [](char *p, size_t s) { return uid_to_chars(2097152, p, s); }, "",
       "value 2097152 out of uid_t range 0..2097151"},
      {"size past the octal limit in ustar", USTAR_FORMAT, 12,
       [](char *p, size_t s) { return off_to_chars(8589934592, p, s); }, "",
       "value 8589934592 out of off_t range 0..8589934591"},
      {"size past the octal limit in posix", POSIX_FORMAT, 12,
       [](char *p, size_t s) { return off_to_chars(8589934592, p, s); }, "",
       "value 8589934592 out of off_t range 0..8589934591"},
      {"size past the octal limit in yax", YAX_FORMAT, 12,
       [](char *p, size_t s) { return off_to_chars(8589934592, p, s); },
       bytes("\x80\0\0\0\0\0\0\x02\0\0\0\0", 12), ""},
      {"size at the octal limit", USTAR_FORMAT, 12,
       [](char *p, size_t s) { return off_to_chars(8589934591, p, s); }, bytes("77777777777\0", 12),
       ""},
      {"largest unsigned size in yax", YAX_FORMAT, 12,
       [](char *p, size_t s) { return size_to_chars(UINT64_MAX, p, s); },
       bytes("\x80\0\0\0\xff\xff\xff\xff\xff\xff\xff\xff", 12), ""},
      {"largest unsigned size in ustar", USTAR_FORMAT, 12,
       [](char *p, size_t s) { return size_to_chars(UINT64_MAX, p, s); }, "",
       "value 18446744073709551615 out of size_t range 0..8589934591"},
      {"earliest time in yax", YAX_FORMAT, 12,
       [](char *p, size_t s) { return time_to_chars(INT64_MIN, p, s); },
       bytes("\xff\xff\xff\xff\x80\0\0\0\0\0\0\0", 12), ""},
      {"earliest time in posix", POSIX_FORMAT, 12,
       [](char *p, size_t s) { return time_to_chars(INT64_MIN, p, s); }, "",
       "value -9223372036854775808 out of time_t range 0..8589934591"},
      {"device numbers", USTAR_FORMAT, 8,
       [](char *p, size_t s) { return major_to_chars(8, p, s) && minor_to_chars(1, p, s); },
       bytes("0000001\0", 8), ""},
      {"large major in ustar", USTAR_FORMAT, 8,
       [](char *p, size_t s) { return major_to_chars(UINT32_MAX, p, s); }, "",
       "value 4294967295 out of major_t range 0..2097151"},
      {"large minor in yax", YAX_FORMAT, 8,
       [](char *p, size_t s) { return minor_to_chars(UINT32_MAX, p, s); },
       bytes("\x80\0\0\0\xff\xff\xff\xff", 8), ""},
      {"checksum width", USTAR_FORMAT, 7,
       [](char *p, size_t s) { return uintmax_to_chars(512 * 255, p, s); }, bytes("377000\0", 7),
       ""},
      {"regular file mode in oldyax keeps its type", OLDYAX_FORMAT, 8,
       [](char *p, size_t s) { return mode_to_chars(0100644, p, s); }, bytes("0100644\0", 8), ""},
      {"regular file mode in v7 keeps its type", V7_FORMAT, 8,
       [](char *p, size_t s) { return mode_to_chars(0100644, p, s); }, bytes("0100644\0", 8), ""},
      {"regular file mode in yax keeps the permissions", YAX_FORMAT, 8,
       [](char *p, size_t s) { return mode_to_chars(0104755, p, s); }, bytes("0004755\0", 8), ""},
      {"directory mode in posix keeps the permissions", POSIX_FORMAT, 8,
       [](char *p, size_t s) { return mode_to_chars(041777, p, s); }, bytes("0001777\0", 8), ""},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    // The format must be set before the call, since the same value gives different results: mode
    // 0100644 keeps its type bits in v7 and oldyax, while yax and posix rows keep only the low
    // twelve bits.
    archive_format = c.format;
    // Twelve bytes is the widest field in the table; narrower cases use the front of the buffer.
    char field[12];
    // The letter z occurs in no expected field, so a byte that the encoder skipped, or wrote
    // during a refusal, shows up in the comparisons.
    memset(field, 'z', sizeof field);
    bool ok = false;
    // The lambda captures by reference, which is how the encoder's result gets out of observe
    // alongside the diagnostic.
    outcome o = observe([&] { ok = c.encode(field, c.width); });
    if (c.field.empty()) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(o.message, c.message);
      // A refused value is an error for the whole run, not just a warning, so the status becomes
      // 2.
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(string(field, c.width), string(c.width, 'z'));  // untouched
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(o.message, "");
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(string(field, c.width), c.field);
    }
  }
}

// The value is compared for invalid fields too, so each such row also fixes what the decoder
// returns after reporting: -1 in the signed types, all ones for a major number.
struct decode_case {
  char const *what;
  string field;
  // All rows share this signature, widened to intmax_t, and reach the typed decoders through the
  // wrappers below.
  std::function<intmax_t(char const *, size_t)> decode;
  intmax_t value;
  string message;  // empty when the field is valid
};

intmax_t as_uid(char const *p, size_t s) { return uid_from_header(p, s); }
// A major number is unsigned here, so its failure value widens to 4294967295 and not to -1.
intmax_t as_major(char const *p, size_t s) { return major_from_header(p, s); }
intmax_t as_off(char const *p, size_t s) { return off_from_header(p, s); }
// The cast folds sizes above 63 bits into negative numbers. UINT64_MAX therefore appears as -1,
// the same as a failure elsewhere, and only the empty message tells that the row is a success.
intmax_t as_size(char const *p, size_t s) { return static_cast<intmax_t>(size_from_header(p, s)); }
intmax_t as_time(char const *p, size_t s) { return time_from_header(p, s); }

TEST(FromHeader, FieldsDecodeToValuesOrExactMessages) {
  // Blanks that end in a NUL read as 0, but a field of nothing but blanks is an error. An
  // out-of-range base-256 value is quoted when its magnitude fits in 64 bits, such as 0x80000000 =
  // 2147483648 for a uid; 2^64 and -2^64 do not fit, so their message has no number. The split
  // literal in the third row keeps \0 and the following digits from being read as one octal
  // escape.
  decode_case const cases[] = {
      {"seven digits and a NUL", bytes("0000644\0", 8), as_uid, 0644, ""},
      {"blanks around the digits", bytes("    644 ", 8), as_uid, 0644, ""},
      {"a NUL before the digits",
       bytes("\0"
             "000644\0",
             8),
       as_uid, 0644, ""},
      {"blanks ending in a NUL", bytes("       \0", 8), as_uid, 0, ""},
      {"all NULs", bytes("\0\0\0\0\0\0\0\0", 8), as_uid, 0, ""},
      {"blanks only", bytes("        ", 8), as_uid, -1,
       "Blanks in header where numeric uid_t value expected"},
      {"digits filling the field", bytes("77777777777 ", 12), as_off, 8589934591, ""},
      {"junk after the digits", bytes("12x4567\0", 8), as_uid, -1,
       "Archive contains `12x4567' where numeric uid_t value expected"},
      {"junk with trailing NULs removed", bytes("abc\0\0\0\0\0", 8), as_off, -1,
       "Archive contains `abc' where numeric off_t value expected"},
      {"base-256 uid above its range", bytes("\x80\0\0\0\x80\0\0\0", 8), as_uid, -1,
       "Archive value 2147483648 is out of uid_t range -2147483648..2147483647"},
      {"base-256 negative uid", bytes("\xff\xff\xff\xff\xff\xff\xff\xfe", 8), as_uid, -2, ""},
      {"base-256 uid below its range", bytes("\xff\xff\xff\xff\x7f\xff\xff\xff", 8), as_uid, -1,
       "Archive value -2147483649 is out of uid_t range -2147483648..2147483647"},
      {"base-256 most negative uid", bytes("\xff\xff\xff\xff\x80\0\0\0", 8), as_uid, INT32_MIN, ""},
      {"base-256 major", bytes("\x80\0\0\0\xff\xff\xff\xff", 8), as_major, UINT32_MAX, ""},
      {"base-256 negative major", bytes("\xff\xff\xff\xff\xff\xff\xff\xff", 8), as_major,
       UINT32_MAX, "Archive value -1 is out of major_t range 0..4294967295"},
      {"base-256 size", bytes("\x80\0\0\0\0\0\0\x02\0\0\0\0", 12), as_off, 8589934592, ""},
      {"base-256 beyond 64 bits", bytes("\x80\0\0\x01\0\0\0\0\0\0\0\0", 12), as_off, -1,
       "Archive base-256 value is out of off_t range"},
      {"base-256 above the largest offset", bytes("\x80\0\0\0\x80\0\0\0\0\0\0\0", 12), as_off, -1,
       "Archive value 9223372036854775808 is out of off_t range 0..9223372036854775807"},
      {"base-256 largest size", bytes("\x80\0\0\0\xff\xff\xff\xff\xff\xff\xff\xff", 12), as_size,
       -1 /* UINT64_MAX */, ""},
      {"base-256 size above 63 bits", bytes("\x80\0\0\0\x80\0\0\0\0\0\0\x01", 12), as_size,
       static_cast<intmax_t>(0x8000000000000001u), ""},
      {"base-256 earliest time", bytes("\xff\xff\xff\xff\x80\0\0\0\0\0\0\0", 12), as_time,
       INT64_MIN, ""},
      {"base-256 time before the earliest",
       bytes("\xff\xff\xff\xff\x7f\xff\xff\xff\xff\xff\xff\xff", 12), as_time, -1,
       "Archive value -9223372036854775809 is out of time_t range "
       "-9223372036854775808..9223372036854775807"},
      {"base-256 time of 65 bits", bytes("\xff\xff\xff\xff\0\0\0\0\0\0\0\0", 12), as_time, -1,
       "Archive base-256 value is out of time_t range"},
      {"base-256 negative beyond 64 bits", bytes("\xff\xff\xfe\0\0\0\0\0\0\0\0\0", 12), as_time, -1,
       "Archive base-256 value is out of time_t range"},
      {"base-256 negative offset", bytes("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12),
       as_off, -1, "Archive value -1 is out of off_t range 0..9223372036854775807"},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    intmax_t v = 0;
    // The size comes from the string object and not from strlen, so embedded and trailing NULs are
    // part of the field.
    outcome o = observe([&] { v = c.decode(c.field.data(), c.field.size()); });
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(o.message, c.message);
    // A field that gives a message also fails the run with status 2; a valid one must leave the
    // status at 0.
    EXPECT_EQ(o.status, c.message.empty() ? 0 : 2);
  }
}

// The first call passes no type name and the second names one but sets the final flag. Either is
// enough to silence junk that uid_from_header reports in the table above, and the caller learns of
// the failure only from the -1.
TEST(FromHeader, UntypedOrSilentDecodingReportsNothing) {
  string junk = bytes("12x4567\0", 8);
  outcome o = observe([&] {
    EXPECT_EQ(from_header(junk.data(), 8, nullptr, 0, UINTMAX_MAX, false, false), -1);
    EXPECT_EQ(from_header(junk.data(), 8, "uid_t", 0, UINTMAX_MAX, false, true), -1);
  });
  EXPECT_EQ(o.message, "");
  EXPECT_EQ(o.status, 0);
}

TEST(FromHeader, ModeKeepsHighBitsApartAndInvalidModeReadsAsAllBits) {
  uint32_t hbits = 0;
  // The literal has seven digits, and its terminating NUL is the eighth byte of the field. Octal
  // 0100644 splits into 0644 in the low twelve bits and 0100000 above them.
  EXPECT_EQ(mode_from_header("0100644", 8, &hbits), 0644u);
  EXPECT_EQ(hbits, 0100000u);
  EXPECT_EQ(mode_from_header("0004755", 8, &hbits), 04755u);
  // The bits from the previous call must be overwritten with zero, not merged.
  EXPECT_EQ(hbits, 0u);
  outcome o = observe(
      [&] { EXPECT_EQ(mode_from_header(bytes("xyz\0\0\0\0\0", 8).data(), 8, &hbits), 07777u); });
  // Together with the 07777 returned above, this makes up a 32-bit value with all bits set, split
  // at the same twelve-bit border as a valid mode.
  EXPECT_EQ(hbits, 0xfffff000u);
  EXPECT_EQ(o.message, "Archive contains `xyz' where numeric mode_t value expected");
}

// Base-64 fields share one test: the warning is given once per process.
TEST(FromHeader, ObsoleteBase64IsReadAndAnnouncedOnce) {
  // The leading sign marks base-64, where A is 0, B is 1 and C is 2, so these are 1 and -2. One
  // ends in a NUL and the other in a blank, and both endings are accepted.
  string plus = bytes("+AAAAAB\0", 8), minus = bytes("-AAAAAC ", 8);
  // This has to be the first base-64 field decoded in the process. A test that runs earlier and
  // reads one would use up the warning and leave this message empty.
  outcome first = observe([&] { EXPECT_EQ(uid_from_header(plus.data(), 8), 1); });
  EXPECT_EQ(first.message, "Archive contains obsolescent base-64 headers");
  // The warning alone does not make the run fail.
  EXPECT_EQ(first.status, 0);
  outcome second = observe([&] {
    EXPECT_EQ(uid_from_header(minus.data(), 8), -2);
    EXPECT_EQ(uid_from_header(plus.data(), 8), 1);
  });
  EXPECT_EQ(second.message, "");
  // Eleven digits of 63 set 66 bits, more than 64 can hold, so the value is refused and the text
  // of the field is quoted.
  string big = bytes("+///////////", 12);
  outcome over = observe([&] { EXPECT_EQ(off_from_header(big.data(), 12), -1); });
  EXPECT_EQ(over.message, "Archive signed base-64 string `+///////////' is out of off_t range");
  EXPECT_EQ(over.status, 2);
  string digits = bytes("+zZ09+/\0", 8);
  // z=51 Z=25 0=52 9=61 +=62 /=63
  uintmax_t expect = ((((uintmax_t{51} * 64 + 25) * 64 + 52) * 64 + 61) * 64 + 62) * 64 + 63;
  EXPECT_EQ(uintmax_from_header(digits.data(), 8), expect);
}

// A small record buffer so that simple_finish_header can mark its block used.
class ChecksumTest : public testing::Test {
 protected:
  void SetUp() override {
    // Zeroing matters because the checksum covers every byte of a block and one test needs a block
    // of zeros.
    memset(blocks, 0, sizeof blocks);
    // The globals describe a record of two blocks, with record_end one past the last. Finishing
    // blocks[0] can then advance current_block to blocks[1] and stay inside the array.
    record_start = current_block = blocks;
    record_end = blocks + 2;
  }
  union block blocks[2];
};

TEST_F(ChecksumTest, WrittenChecksumReadsBackAndMarksTheBlock) {
  union block *h = &blocks[0];
  strcpy(h->header.name, "file");
  // The size of TMAGIC includes its NUL, which belongs to the magic, while the version is copied
  // as two characters without one.
  memcpy(h->header.magic, TMAGIC, sizeof TMAGIC);
  memcpy(h->header.version, TVERSION, 2);
  simple_finish_header(h);
  EXPECT_EQ(current_block, &blocks[1]);
  // Six digits, a NUL and the blank left from the fill.
  EXPECT_EQ(h->header.chksum[6], '\0');
  EXPECT_EQ(h->header.chksum[7], ' ');
  // The sum is worked out on a copy, so the checksum stored in h stays intact for the two checks
  // at the end.
  union block copy = *h;
  // The checksum field counts as eight blanks in its own sum, since its final content is not known
  // while summing.
  memset(copy.header.chksum, ' ', 8);
  unsigned sum = 0;
  // Plain char may be signed, so the cast is needed to add a byte such as 0xe9 as 233.
  for (char c : copy.buffer) sum += static_cast<unsigned char>(c);
  char text[9];
  snprintf(text, sizeof text, "%06o", sum);
  // snprintf puts six digits and a NUL in the first seven bytes; the eighth is set by hand to
  // match the blank that is left in the header.
  text[7] = ' ';
  EXPECT_EQ(string(h->header.chksum, 8), string(text, 8));
  EXPECT_EQ(zunk_checksum(h), HEADER_SUCCESS);
}

// Summing as signed char counts 0xe9 as -23 in place of 233, so two such bytes put the sums 512
// apart. A reader has to accept both.
TEST_F(ChecksumTest, EitherSignedOrUnsignedSumIsAccepted) {
  union block *h = &blocks[0];
  strcpy(h->header.name, "\xe9t\xe9");  // bytes above 127 make the two sums differ
  h->header.typeflag = REGTYPE;
  long unsigned_sum = 0, signed_sum = 0;
  // Both sums are taken with the field blank, and this must come before any checksum is stored in
  // it.
  memset(h->header.chksum, ' ', 8);
  for (char c : h->buffer) {
    unsigned_sum += static_cast<unsigned char>(c);
    signed_sum += static_cast<signed char>(c);
  }
  // If the sums were equal, the two acceptance checks below would test the same thing.
  ASSERT_NE(unsigned_sum, signed_sum);
  // Six digits and a NUL fill seven bytes, and the blank from the memset remains in the eighth.
  // Only the checksum field changes between the three checks, so the sums stay valid.
  snprintf(h->header.chksum, 8, "%06lo", signed_sum);
  EXPECT_EQ(zunk_checksum(h), HEADER_SUCCESS);
  snprintf(h->header.chksum, 8, "%06lo", unsigned_sum);
  EXPECT_EQ(zunk_checksum(h), HEADER_SUCCESS);
  // One more than the larger sum matches neither of them.
  snprintf(h->header.chksum, 8, "%06lo", unsigned_sum + 1);
  EXPECT_EQ(zunk_checksum(h), HEADER_FAILURE);
}

TEST_F(ChecksumTest, ZeroBlockAndUnreadableChecksum) {
  // SetUp has cleared the block, and all zeros is a result of its own, not a bad checksum.
  EXPECT_EQ(zunk_checksum(&blocks[0]), HEADER_ZERO_BLOCK);
  union block *h = &blocks[0];
  // One nonzero byte is enough to stop the block from counting as a zero block, so the checks
  // below reach the checksum field.
  strcpy(h->header.name, "x");
  // Neither junk nor a base-256 checksum is accepted, and nothing is reported.
  outcome o = observe([&] {
    // Seven characters and the terminating NUL of the literal fill the eight bytes.
    memcpy(h->header.chksum, "12x4567", 8);
    EXPECT_EQ(zunk_checksum(h), HEADER_FAILURE);
    memcpy(h->header.chksum, "\x80\0\0\0\0\0\x01\x20", 8);
    EXPECT_EQ(zunk_checksum(h), HEADER_FAILURE);
    memcpy(h->header.chksum, "        ", 8);
    EXPECT_EQ(zunk_checksum(h), HEADER_FAILURE);
  });
  EXPECT_EQ(o.message, "");
  EXPECT_EQ(o.status, 0);
}

// The two flags are independent of the magic, so the table can show which evidence wins when they
// disagree.
struct format_case {
  char const *what;
  string magic;  // the 8 bytes of magic and version
  char const *mode;
  bool star_tail;
  bool after_xheader;
  int format;
};

TEST(HeaderFormat, RecognisedByMagicModeAndTail) {
  // The star tail outranks a preceding pax header, and that header turns plain ustar into posix.
  // With the yax magic only the file-type bits of the mode matter, and without a complete magic
  // the result is v7 whatever else is set. The ustar literals are split after \0 so that the
  // digits 00 do not join the escape.
  format_case const cases[] = {
      {"ustar",
       bytes("ustar\0"
             "00",
             8),
       "0000644", false, false, USTAR_FORMAT},
      {"ustar after a pax header",
       bytes("ustar\0"
             "00",
             8),
       "0000644", false, true, POSIX_FORMAT},
      {"star tail",
       bytes("ustar\0"
             "00",
             8),
       "0000644", true, false, STAR_FORMAT},
      {"star tail after a pax header",
       bytes("ustar\0"
             "00",
             8),
       "0000644", true, true, STAR_FORMAT},
      {"yax", bytes("ustar  \0", 8), "0000644", false, false, YAX_FORMAT},
      {"yax with file-type bits", bytes("ustar  \0", 8), "0100644", false, false, OLDYAX_FORMAT},
      {"yax magic ignores the star tail", bytes("ustar  \0", 8), "0000644", true, false,
       YAX_FORMAT},
      {"no magic", bytes("\0\0\0\0\0\0\0\0", 8), "0100644", false, true, V7_FORMAT},
      {"magic without its NUL", bytes("ustarX00", 8), "0000644", false, false, V7_FORMAT},
      {"two blanks without the NUL", bytes("ustar   ", 8), "0000644", false, false, V7_FORMAT},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    union block h;
    // Clearing the block leaves the bytes around the star times at zero, so only what a row sets
    // can decide its format.
    memset(&h, 0, sizeof h);
    memcpy(h.header.magic, c.magic.data(), 8);
    memcpy(h.header.mode, c.mode, 8);
    if (c.star_tail) {
      // Eleven digits and a blank fill the twelve bytes, and the NUL of the literal is not copied.
      // The trailing blank is part of what marks the tail.
      memcpy(h.star_header.atime, "14000000000 ", 12);
      memcpy(h.star_header.ctime, "14000000000 ", 12);
    }
    uint32_t hbits;
    // Only the high bits are wanted here. Mode 0100644 gives 0100000, which turns yax into oldyax,
    // and 0000644 gives 0.
    mode_from_header(h.header.mode, sizeof h.header.mode, &hbits);
    EXPECT_EQ(header_format(&h, hbits, c.after_xheader), c.format);
  }
  // One byte of the star tail out of place makes it plain ustar.
  union block h;
  memset(&h, 0, sizeof h);
  memcpy(h.header.magic,
         "ustar\0"
         "00",
         8);
  memcpy(h.star_header.atime, "14000000000 ", 12);
  // The last byte of ctime is a NUL where the recognised tail has a blank; atime is still correct.
  memcpy(h.star_header.ctime, "14000000000\0", 12);
  EXPECT_EQ(header_format(&h, 0, false), USTAR_FORMAT);
}

TEST_F(HeaderTest, TextFieldsStopAtTheirWidth) {
  char field[8];
  // The filler shows which bytes a copy leaves alone.
  memset(field, 'z', sizeof field);
  zunk_copy_str(field, "ab", sizeof field);
  EXPECT_EQ(string(field, 8), bytes("ab\0zzzzz", 8));  // the rest is left alone
  zunk_copy_str(field, "abcdefghij", sizeof field);
  EXPECT_EQ(string(field, 8), "abcdefgh");  // a full field has no NUL

  // With yax a name may use all eight bytes and then has no terminator.
  archive_format = YAX_FORMAT;
  zunk_name_copy_str(field, "abcdefghij", sizeof field);
  EXPECT_EQ(string(field, 8), "abcdefgh");
  // With oldyax the last byte is kept for a NUL, so the same name loses one more character.
  archive_format = OLDYAX_FORMAT;
  zunk_name_copy_str(field, "abcdefghij", sizeof field);
  EXPECT_EQ(string(field, 8), bytes("abcdefg\0", 8));

  // This call takes the text first and the field second, the reverse of the copies above, and it
  // also ends the field with a NUL.
  string_to_chars("abcdefghij", field, sizeof field);
  EXPECT_EQ(string(field, 8), bytes("abcdefg\0", 8));
}

}  // namespace
