// Conversion of header texts between the locale's character set and UTF-8.
#include "src/utf8.h"

#include <iconv.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/localcharset.h"
#include "support/xalloc.h"

namespace {

iconv_t const invalid_cd = reinterpret_cast<iconv_t>(-1);

// [0] converts from UTF-8 to the locale's set, [1] from the locale's set to UTF-8. Opened
// on first use and never closed; a failed open is kept and tried again next time.
iconv_t conv_desc[2] = {invalid_cd, invalid_cd};

iconv_t utf8_init(bool to_utf) {
  if (conv_desc[to_utf] == invalid_cd) {
    if (to_utf)
      conv_desc[to_utf] = iconv_open("UTF-8", locale_charset());
    else
      conv_desc[to_utf] = iconv_open(locale_charset(), "UTF-8");
  }
  return conv_desc[to_utf];
}

}  // namespace

bool utf8_convert(bool to_utf, char const *input, char **output) {
  iconv_t cd = utf8_init(to_utf);
  if (cd == nullptr) {
    *output = xstrdup(input);
    return true;
  }
  if (cd == invalid_cd) return false;

  size_t inlen = strlen(input) + 1;  // the NUL is converted too
  if (inlen > (SIZE_MAX - 2) / 5) xalloc_die();
  size_t outlen = inlen * 5 + 1;
  // One byte more than iconv may fill, so that the closing NUL always has room.
  char *ob = xcharalloc(outlen + 1);
  *output = ob;
  char *ib = const_cast<char *>(input);
  // A failure earlier may have left a shift state behind.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  size_t ret = iconv(cd, &ib, &inlen, &ob, &outlen);
  *ob = '\0';
  return ret != static_cast<size_t>(-1);
}

bool string_ascii_p(char const *str) {
  for (unsigned char const *p = reinterpret_cast<unsigned char const *>(str); *p; p++)
    if (*p & 0x80) return false;
  return true;
}
