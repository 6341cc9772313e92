// Quoting of names for messages and listings: styles, options and numbered result slots.
#include "support/quotearg.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "support/xalloc.h"

char const *const quoting_style_args[] = {"literal", "shell",  "shell-always", "c",    "c-maybe",
                                          "escape",  "locale", "clocale",      nullptr};

enum quoting_style const quoting_style_vals[] = {
    literal_quoting_style, shell_quoting_style,  shell_always_quoting_style, c_quoting_style,
    c_maybe_quoting_style, escape_quoting_style, locale_quoting_style,       clocale_quoting_style};

namespace {

// The process-wide record used wherever a null options pointer is given.
quoting_options default_quoting_options;

// Keeps errno across a quoting call, so that a caller can quote a name between
// a failed system call and the printing of its error text.
class errno_saver {
 public:
  errno_saver() : saved_(errno) {}
  ~errno_saver() { errno = saved_; }
  errno_saver(errno_saver const &) = delete;
  errno_saver &operator=(errno_saver const &) = delete;

 private:
  int saved_;
};

quoting_options *options_or_default(quoting_options *o) { return o ? o : &default_quoting_options; }

quoting_options const *options_or_default(quoting_options const *o) {
  return o ? o : &default_quoting_options;
}

// The quote texts of the locale styles; they are the same in every locale.
char const *gettext_quote(bool left, quoting_style s) {
  if (s == clocale_quoting_style) return "\"";
  return left ? "`" : "'";
}

// What a style means once shell and c-maybe are folded into their quoting forms.
struct style_setup {
  quoting_style style;
  bool backslash_escapes;
  bool bare;  // outer quotes left out as long as nothing needs them
  char const *open;
  char const *close;  // also the right quote that must be escaped inside
  size_t close_len;
};

style_setup set_up_style(quoting_style style, int flags, char const *left_quote,
                         char const *right_quote) {
  style_setup s{style, false, (flags & QUOTING_BARE_IF_SAFE) != 0, "", "", 0};
  switch (style) {
    case literal_quoting_style:
      s.bare = false;
      break;
    case shell_quoting_style:
      s.style = shell_always_quoting_style;
      s.bare = true;
      s.open = s.close = "'";
      break;
    case shell_always_quoting_style:
      s.open = s.close = "'";
      break;
    case c_maybe_quoting_style:
      s.style = c_quoting_style;
      s.bare = true;
      s.backslash_escapes = true;
      s.open = s.close = "\"";
      break;
    case c_quoting_style:
      s.backslash_escapes = true;
      s.open = s.close = "\"";
      break;
    case escape_quoting_style:
      s.backslash_escapes = true;
      s.bare = false;
      break;
    case locale_quoting_style:
    case clocale_quoting_style:
      s.backslash_escapes = true;
      s.open = gettext_quote(true, style);
      s.close = gettext_quote(false, style);
      break;
    case custom_quoting_style:
      if (!left_quote || !right_quote) abort();
      s.backslash_escapes = true;
      s.open = left_quote;
      s.close = right_quote;
      break;
    default:
      abort();
  }
  s.close_len = strlen(s.close);
  return s;
}

// Counts every produced byte but stores only those that fit, so that a call
// with size 0 measures the result.
struct output {
  char *buffer;
  size_t size;
  size_t len = 0;

  void put(char c) {
    if (len < size) buffer[len] = c;
    len++;
  }
  void put(char const *text) {
    while (*text) put(*text++);
  }
  void put_octal(unsigned char c) {
    put('\\');
    put(static_cast<char>('0' + (c >> 6)));
    put(static_cast<char>('0' + ((c >> 3) & 7)));
    put(static_cast<char>('0' + (c & 7)));
  }
  void terminate() {
    if (len < size) buffer[len] = '\0';
  }
};

// strchr would also find the terminator, so a NUL byte is never "one of" a set.
bool is_one_of(char c, char const *set) { return c != '\0' && strchr(set, c) != nullptr; }

bool is_marked(uint32_t const *quote_these_too, unsigned char c) {
  return quote_these_too && ((quote_these_too[c / 32] >> (c % 32)) & 1);
}

// Outcome of the byte class: the byte goes on to the common tail, it has been
// written out completely, or the argument needs the outer quotes after all.
enum class step { tail, done, restart };

// One pass of the quoting routine over the argument.  A pass with the bare
// flag may find that the argument needs outer quotes; it then reports
// failure and the caller starts over with the quotes on.
class quote_pass {
 public:
  quote_pass(output &out, char const *arg, size_t argsize, style_setup const &s, int flags,
             uint32_t const *quote_these_too)
      : out_(out), arg_(arg), argsize_(argsize), s_(s), flags_(flags), marked_(quote_these_too) {}

  bool run() {
    if (!s_.bare) out_.put(s_.open);
    for (i_ = 0; !at_end(i_); i_++) {
      c_ = static_cast<unsigned char>(arg_[i_]);
      is_right_quote_ = false;
      if (s_.backslash_escapes && s_.close_len && right_quote_at(i_)) {
        if (s_.bare) return false;
        is_right_quote_ = true;
      }
      step r = byte_class();
      if (r == step::restart) return false;
      if (r == step::done) continue;
      if (!common_tail()) return false;
    }
    // The shell style must not turn an empty argument into nothing at all.
    if (out_.len == 0 && shell()) return false;
    if (!s_.bare) out_.put(s_.close);
    out_.terminate();
    return true;
  }

 private:
  bool at_end(size_t i) const { return argsize_ == SIZE_MAX ? arg_[i] == '\0' : i >= argsize_; }

  // The shell style proper: shell-always that adds its quotes only when needed.
  bool shell() const { return s_.style == shell_always_quoting_style && s_.bare; }
  bool shell_always() const { return s_.style == shell_always_quoting_style && !s_.bare; }

  // Compares byte by byte so that a NUL-terminated argument is never read past its end.
  bool right_quote_at(size_t i) const {
    if (argsize_ - i < s_.close_len) return false;
    for (size_t k = 0; k < s_.close_len; k++)
      if (arg_[i + k] != s_.close[k]) return false;
    return true;
  }

  bool whole_arg_is_one_byte() const {
    return argsize_ == SIZE_MAX ? arg_[1] == '\0' : argsize_ == 1;
  }

  bool common_tail() {
    if (((s_.backslash_escapes || s_.bare) && is_marked(marked_, c_)) || is_right_quote_) {
      if (s_.bare) return false;
      out_.put('\\');
    }
    out_.put(static_cast<char>(c_));
    return true;
  }

  // A control character with a letter escape of its own.
  step escape_letter(char letter) {
    if (!s_.backslash_escapes) return step::tail;
    if (s_.bare) return step::restart;
    out_.put('\\');
    out_.put(letter);
    return step::done;
  }

  step shell_special() { return shell() ? step::restart : step::tail; }

  step byte_class() {
    switch (c_) {
      case '\0':
        return nul_byte();
      case '?':
        return question_mark();
      case '\a':
        return escape_letter('a');
      case '\b':
        return escape_letter('b');
      case '\f':
        return escape_letter('f');
      case '\v':
        return escape_letter('v');
      case '\n':
        return shell() ? step::restart : escape_letter('n');
      case '\r':
        return shell() ? step::restart : escape_letter('r');
      case '\t':
        return shell() ? step::restart : escape_letter('t');
      case '\\':
        return backslash();
      case '{':
      case '}':
        return whole_arg_is_one_byte() ? shell_special() : step::tail;
      case '#':
      case '~':
        return i_ == 0 ? shell_special() : step::tail;
      case ' ':
      case '!':
      case '"':
      case '$':
      case '&':
      case '(':
      case ')':
      case '*':
      case ';':
      case '<':
      case '=':
      case '>':
      case '[':
      case '^':
      case '`':
      case '|':
        return shell_special();
      case '\'':
        return apostrophe();
      case '%':
      case '+':
      case ',':
      case '-':
      case '.':
      case '/':
      case ':':
      case ']':
      case '_':
        return step::tail;
      default:
        if (('0' <= c_ && c_ <= '9') || ('A' <= c_ && c_ <= 'Z') || ('a' <= c_ && c_ <= 'z'))
          return step::tail;
        return character();
    }
  }

  // Only an explicit length lets a NUL reach here.
  step nul_byte() {
    if (!s_.backslash_escapes) return (flags_ & QUOTING_DROP_NULS) ? step::done : step::tail;
    if (s_.bare) return step::restart;
    out_.put('\\');
    // A following digit would otherwise be read as part of the octal escape.
    if (i_ + 1 < argsize_ && '0' <= arg_[i_ + 1] && arg_[i_ + 1] <= '9') {
      out_.put('0');
      out_.put('0');
    }
    c_ = '0';
    return step::tail;
  }

  step question_mark() {
    if (shell()) return step::restart;
    if (s_.style == c_quoting_style && (flags_ & QUOTING_SPLIT_TRIGRAPHS) && i_ + 2 < argsize_ &&
        arg_[i_ + 1] == '?' && is_one_of(arg_[i_ + 2], "!'()-/<=>:")) {
      if (s_.bare) return step::restart;
      out_.put("?\"\"?");
      i_ += 2;
      c_ = static_cast<unsigned char>(arg_[i_]);
    }
    return step::tail;
  }

  step backslash() {
    // The c-maybe style leaves a lone backslash alone while it can stay bare.
    if (s_.backslash_escapes && s_.bare && s_.close_len) {
      out_.put('\\');
      return step::done;
    }
    if (shell()) return step::restart;
    return escape_letter('\\');
  }

  step apostrophe() {
    if (shell()) return step::restart;
    // Close the quoted run, add an escaped apostrophe; the tail reopens it.
    if (shell_always()) out_.put("'\\'");
    return step::tail;
  }

  // Decodes the character that starts at i_; false when the shell style must
  // quote it because a later byte of it is special to the shell.
  bool decode_character(size_t &m, bool &printable) {
    m = 0;
    printable = true;
    if (MB_CUR_MAX == 1) {
      m = 1;
      printable = isprint(c_) != 0;
      return true;
    }
    if (argsize_ == SIZE_MAX) argsize_ = strlen(arg_);
    mbstate_t state;
    memset(&state, 0, sizeof state);
    do {
      wchar_t w;
      size_t bytes = mbrtowc(&w, arg_ + i_ + m, argsize_ - (i_ + m), &state);
      if (bytes == 0) break;
      if (bytes == static_cast<size_t>(-1)) {
        printable = false;
        break;
      }
      if (bytes == static_cast<size_t>(-2)) {
        printable = false;
        while (i_ + m < argsize_ && arg_[i_ + m]) m++;
        break;
      }
      if (shell())
        for (size_t j = 1; j < bytes; j++)
          if (is_one_of(arg_[i_ + m + j], "[\\^`|")) return false;
      if (!iswprint(static_cast<wint_t>(w))) printable = false;
      m += bytes;
    } while (!mbsinit(&state));
    return true;
  }

  step character() {
    size_t m;
    bool printable;
    if (!decode_character(m, printable)) return step::restart;
    if (m <= 1 && (printable || !s_.backslash_escapes)) return step::tail;
    // The bytes of the character go out one by one, the last one left in c_.
    size_t ilim = i_ + m;
    for (;;) {
      if (s_.backslash_escapes && !printable) {
        if (s_.bare) return step::restart;
        out_.put_octal(c_);
      } else {
        if (is_right_quote_) {
          out_.put('\\');
          is_right_quote_ = false;
        }
        out_.put(static_cast<char>(c_));
      }
      if (ilim <= i_ + 1) break;
      c_ = static_cast<unsigned char>(arg_[++i_]);
    }
    return step::done;
  }

  output &out_;
  char const *arg_;
  size_t argsize_;
  style_setup const &s_;
  int flags_;
  uint32_t const *marked_;
  size_t i_ = 0;
  unsigned char c_ = 0;
  bool is_right_quote_ = false;
};

// Quotes arg (argsize bytes, or up to its NUL when argsize is all ones) into
// buffer, storing at most buffersize bytes; returns the full quoted length.
size_t quotearg_buffer_restyled(char *buffer, size_t buffersize, char const *arg, size_t argsize,
                                quoting_style style, int flags, uint32_t const *quote_these_too,
                                char const *left_quote, char const *right_quote) {
  style_setup s = set_up_style(style, flags, left_quote, right_quote);
  output out{buffer, buffersize};
  if (quote_pass(out, arg, argsize, s, flags, quote_these_too).run()) return out.len;
  // Something needs the outer quotes: start over with them; marked bytes have
  // done their work by forcing the quotes.
  return quotearg_buffer_restyled(buffer, buffersize, arg, argsize, s.style,
                                  flags & ~QUOTING_BARE_IF_SAFE, nullptr, left_quote, right_quote);
}

size_t quote_with(char *buffer, size_t size, char const *arg, size_t argsize,
                  quoting_options const &o, int flags) {
  return quotearg_buffer_restyled(buffer, size, arg, argsize, o.style, flags, o.quote_these_too,
                                  o.left_quote, o.right_quote);
}

// A fresh record of a named style; the custom style needs quotes that a
// style alone cannot give.
quoting_options quoting_options_from_style(quoting_style style) {
  if (style == custom_quoting_style) abort();
  quoting_options o{};
  o.style = style;
  return o;
}

struct slotvec_entry {
  size_t size;
  char *val;
};

// Slot 0 starts in a static buffer, so the common case allocates nothing.
char slot0[256];
slotvec_entry slotvec0 = {sizeof slot0, slot0};
slotvec_entry *slotvec = &slotvec0;
unsigned int nslots = 1;

void grow_slotvec(int n) {
  size_t new_count = static_cast<size_t>(n) + 1;
  if (new_count > SIZE_MAX / 16) xalloc_die();
  bool preallocated = slotvec == &slotvec0;
  auto *sv = static_cast<slotvec_entry *>(
      xrealloc(preallocated ? nullptr : slotvec, new_count * sizeof *slotvec));
  if (preallocated) sv[0] = slotvec0;
  memset(sv + nslots, 0, (new_count - nslots) * sizeof *sv);
  slotvec = sv;
  nslots = static_cast<unsigned int>(new_count);
}

char *quotearg_n_options(int n, char const *arg, size_t argsize, quoting_options const &o) {
  errno_saver keep;
  if (n < 0) abort();
  if (static_cast<unsigned int>(n) >= nslots) grow_slotvec(n);
  slotvec_entry &slot = slotvec[n];
  int flags = o.flags | QUOTING_DROP_NULS;
  size_t qsize = quote_with(slot.val, slot.size, arg, argsize, o, flags);
  if (qsize >= slot.size) {
    slot.size = qsize + 1;
    if (slot.val != slot0) free(slot.val);
    slot.val = xcharalloc(slot.size);
    quote_with(slot.val, slot.size, arg, argsize, o, flags);
  }
  return slot.val;
}

}  // namespace

quoting_options *clone_quoting_options(quoting_options *o) {
  errno_saver keep;
  return static_cast<quoting_options *>(xmemdup(options_or_default(o), sizeof *o));
}

quoting_style get_quoting_style(quoting_options const *o) { return options_or_default(o)->style; }

void set_quoting_style(quoting_options *o, quoting_style s) { options_or_default(o)->style = s; }

int set_char_quoting(quoting_options *o, char c, int i) {
  unsigned char uc = static_cast<unsigned char>(c);
  uint32_t *word = options_or_default(o)->quote_these_too + uc / 32;
  unsigned shift = uc % 32;
  int previous = (*word >> shift) & 1;
  *word ^= static_cast<uint32_t>((i & 1) ^ previous) << shift;
  return previous;
}

int set_quoting_flags(quoting_options *o, int i) {
  quoting_options *p = options_or_default(o);
  int previous = p->flags;
  p->flags = i;
  return previous;
}

void set_custom_quoting(quoting_options *o, char const *left_quote, char const *right_quote) {
  if (!left_quote || !right_quote) abort();
  quoting_options *p = options_or_default(o);
  p->style = custom_quoting_style;
  p->left_quote = left_quote;
  p->right_quote = right_quote;
}

size_t quotearg_buffer(char *buffer, size_t buffersize, char const *arg, size_t argsize,
                       quoting_options const *o) {
  errno_saver keep;
  quoting_options const *p = options_or_default(o);
  return quote_with(buffer, buffersize, arg, argsize, *p, p->flags);
}

char *quotearg_alloc(char const *arg, size_t argsize, quoting_options const *o) {
  return quotearg_alloc_mem(arg, argsize, nullptr, o);
}

char *quotearg_alloc_mem(char const *arg, size_t argsize, size_t *size, quoting_options const *o) {
  errno_saver keep;
  quoting_options const *p = options_or_default(o);
  // Without a place for the length, a NUL in the result could not be told from its end.
  int flags = p->flags | (size ? 0 : QUOTING_DROP_NULS);
  size_t bufsize = quote_with(nullptr, 0, arg, argsize, *p, flags) + 1;
  char *buf = xcharalloc(bufsize);
  quote_with(buf, bufsize, arg, argsize, *p, flags);
  if (size) *size = bufsize - 1;
  return buf;
}

void quotearg_free() {
  errno_saver keep;
  for (unsigned int i = 1; i < nslots; i++) free(slotvec[i].val);
  if (slotvec[0].val != slot0) free(slotvec[0].val);
  if (slotvec != &slotvec0) free(slotvec);
  slotvec0 = {sizeof slot0, slot0};
  slotvec = &slotvec0;
  nslots = 1;
}

char *quotearg_n(int n, char const *arg) {
  return quotearg_n_options(n, arg, SIZE_MAX, default_quoting_options);
}

char *quotearg_n_mem(int n, char const *arg, size_t argsize) {
  return quotearg_n_options(n, arg, argsize, default_quoting_options);
}

char *quotearg(char const *arg) { return quotearg_n(0, arg); }

char *quotearg_mem(char const *arg, size_t argsize) { return quotearg_n_mem(0, arg, argsize); }

char *quotearg_n_style(int n, quoting_style s, char const *arg) {
  return quotearg_n_style_mem(n, s, arg, SIZE_MAX);
}

char *quotearg_n_style_mem(int n, quoting_style s, char const *arg, size_t argsize) {
  quoting_options const o = quoting_options_from_style(s);
  return quotearg_n_options(n, arg, argsize, o);
}

char *quotearg_style(quoting_style s, char const *arg) { return quotearg_n_style(0, s, arg); }

char *quotearg_style_mem(quoting_style s, char const *arg, size_t argsize) {
  return quotearg_n_style_mem(0, s, arg, argsize);
}

char *quotearg_char_mem(char const *arg, size_t argsize, char ch) {
  quoting_options options = default_quoting_options;
  set_char_quoting(&options, ch, 1);
  return quotearg_n_options(0, arg, argsize, options);
}

char *quotearg_char(char const *arg, char ch) { return quotearg_char_mem(arg, SIZE_MAX, ch); }

char *quotearg_colon(char const *arg) { return quotearg_char(arg, ':'); }

char *quotearg_colon_mem(char const *arg, size_t argsize) {
  return quotearg_char_mem(arg, argsize, ':');
}

char *quotearg_n_custom(int n, char const *left_quote, char const *right_quote, char const *arg) {
  return quotearg_n_custom_mem(n, left_quote, right_quote, arg, SIZE_MAX);
}

char *quotearg_n_custom_mem(int n, char const *left_quote, char const *right_quote, char const *arg,
                            size_t argsize) {
  quoting_options o = default_quoting_options;
  set_custom_quoting(&o, left_quote, right_quote);
  return quotearg_n_options(n, arg, argsize, o);
}

char *quotearg_custom(char const *left_quote, char const *right_quote, char const *arg) {
  return quotearg_n_custom(0, left_quote, right_quote, arg);
}

char *quotearg_custom_mem(char const *left_quote, char const *right_quote, char const *arg,
                          size_t argsize) {
  return quotearg_n_custom_mem(0, left_quote, right_quote, arg, argsize);
}

char const *quote_n(int n, char const *arg) {
  return quotearg_n_style(n, locale_quoting_style, arg);
}

char const *quote(char const *arg) { return quote_n(0, arg); }
