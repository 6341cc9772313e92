// Name transformations: parsing --transform expressions and applying them to names.
#include "src/transform.h"

#include <error.h>
#include <regex.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "src/zunk.h"
#include "support/xalloc.h"

namespace {

enum transform_type { transform_first = 0, transform_global = 1 };

enum replace_segm_type { segm_literal = 0, segm_backref = 1, segm_case_ctl = 2 };

enum case_ctl_type {
  ctl_stop = 0,
  ctl_upcase_next = 1,
  ctl_locase_next = 2,
  ctl_upcase = 3,
  ctl_locase = 4
};

struct replace_segment {
  replace_segment *next = nullptr;
  replace_segm_type type = segm_literal;
  std::string literal;           // segm_literal
  size_t ref = 0;                // segm_backref: subexpression number, 0 the whole match
  case_ctl_type ctl = ctl_stop;  // segm_case_ctl
};

struct transform_expr {
  transform_expr *next = nullptr;
  transform_type type = transform_first;
  int flags = 0;              // name-type mask
  uint32_t match_number = 0;  // the match to replace; 0 the first
  regex_t regex;
  replace_segment *repl_head = nullptr;
  replace_segment *repl_tail = nullptr;
  size_t segm_count = 0;
};

transform_expr *transform_head;
transform_expr *transform_tail;

// Where transformed names are built; reused from one name to the next.
std::string stk;

// Every parse error is a usage error: the message, then the hint and status 2.
[[noreturn]] void transform_usage_error(char const *message) {
  error(0, 0, "%s", message);
  usage(2);
}

[[noreturn]] void transform_usage_error_char(char const *format, char c) {
  error(0, 0, format, c);
  usage(2);
}

[[noreturn]] void invalid_expression() { transform_usage_error("Invalid transform expression"); }

transform_expr *new_transform_expr() {
  auto *tf = new transform_expr;
  if (transform_tail)
    transform_tail->next = tf;
  else
    transform_head = tf;
  transform_tail = tf;
  return tf;
}

replace_segment *add_segment(transform_expr *tf, replace_segm_type type) {
  auto *segm = new replace_segment;
  segm->type = type;
  if (tf->repl_tail)
    tf->repl_tail->next = segm;
  else
    tf->repl_head = segm;
  tf->repl_tail = segm;
  tf->segm_count++;
  return segm;
}

void add_literal_segment(transform_expr *tf, char const *begin, char const *end) {
  if (begin < end) add_segment(tf, segm_literal)->literal.assign(begin, end);
}

void add_char_segment(transform_expr *tf, char c) { add_segment(tf, segm_literal)->literal = c; }

void add_backref_segment(transform_expr *tf, size_t ref) {
  add_segment(tf, segm_backref)->ref = ref;
}

void add_case_ctl_segment(transform_expr *tf, case_ctl_type ctl) {
  add_segment(tf, segm_case_ctl)->ctl = ctl;
}

// Returns the index of the next delimiter at or after start that no backslash
// escapes; a backslash escapes any byte but the terminating NUL.
size_t find_delimiter(char const *expr, size_t start, char delim) {
  size_t i = start;
  for (; expr[i] && expr[i] != delim; i++)
    if (expr[i] == '\\' && expr[i + 1]) i++;
  if (expr[i] != delim) invalid_expression();
  return i;
}

// Parses the flags after the last delimiter, up to the end or ";" (skipped).
char const *parse_expr_flags(transform_expr *tf, char const *p, int *cflags) {
  for (; *p && *p != ';'; p++) {
    switch (*p) {
      case 'g':
        tf->type = transform_global;
        break;
      case 'i':
        *cflags |= REG_ICASE;
        break;
      case 'x':
        *cflags |= REG_EXTENDED;
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        char *end;
        tf->match_number = static_cast<uint32_t>(strtoul(p, &end, 0));
        p = end - 1;
        break;
      }
      default:
        if (parse_xform_flags(&tf->flags, *p))
          transform_usage_error_char("Unknown flag in transform expression: %c", *p);
    }
  }
  if (*p == ';') p++;
  return p;
}

void compile_regex(transform_expr *tf, std::string const &text, int cflags) {
  int rc = regcomp(&tf->regex, text.c_str(), cflags);
  if (rc != 0) {
    char errbuf[512];
    regerror(rc, &tf->regex, errbuf, sizeof errbuf);
    error(0, 0, "Invalid transform expression: %s", errbuf);
    usage(2);
  }
}

char escaped_char(char c) {
  switch (c) {
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    default:  // '\\' and '&' stand for themselves
      return c;
  }
}

// Builds the segments of the replacement text [begin, end), left to right.
void parse_replacement(transform_expr *tf, char const *begin, char const *end) {
  char const *literal = begin;
  char const *cur = begin;
  while (cur < end) {
    if (*cur == '&') {
      add_literal_segment(tf, literal, cur);
      add_backref_segment(tf, 0);
      literal = ++cur;
      continue;
    }
    if (*cur != '\\') {
      cur++;
      continue;
    }
    add_literal_segment(tf, literal, cur);
    // The delimiter scan guarantees a byte after every backslash.
    char c = *++cur;
    switch (c) {
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        char *digits_end;
        unsigned long n = strtoul(cur, &digits_end, 10);
        if (n > tf->regex.re_nsub)
          transform_usage_error("Invalid transform replacement: back reference out of range");
        add_backref_segment(tf, n);
        cur = digits_end;
        break;
      }
      case '\\':
      case 'a':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
      case 'v':
      case '&':
        add_char_segment(tf, escaped_char(c));
        cur++;
        break;
      case 'L':
        add_case_ctl_segment(tf, ctl_locase);
        cur++;
        break;
      case 'l':
        add_case_ctl_segment(tf, ctl_locase_next);
        cur++;
        break;
      case 'U':
        add_case_ctl_segment(tf, ctl_upcase);
        cur++;
        break;
      case 'u':
        add_case_ctl_segment(tf, ctl_upcase_next);
        cur++;
        break;
      case 'E':
        add_case_ctl_segment(tf, ctl_stop);
        cur++;
        break;
      default:
        // Anything else, the delimiter included, is kept with its backslash.
        add_literal_segment(tf, cur - 1, cur + 1);
        cur++;
        break;
    }
    literal = cur;
  }
  add_literal_segment(tf, literal, end);
}

char const *parse_flags_item(char const *p) {
  transform_flags = 0;
  for (; *p; p++) {
    if (*p == ';') return p + 1;
    if (parse_xform_flags(&transform_flags, *p))
      transform_usage_error_char("Unknown transform flag: %c", *p);
  }
  return p;
}

void free_transform_expr(transform_expr *tf) {
  for (replace_segment *segm = tf->repl_head; segm;) {
    replace_segment *next = segm->next;
    delete segm;
    segm = next;
  }
  regfree(&tf->regex);
  delete tf;
}

// The case conversion in force when a piece of replacement text is appended.
struct case_state {
  case_ctl_type current = ctl_stop;
  case_ctl_type saved = ctl_stop;
};

void apply_case_ctl(case_state *cs, case_ctl_type ctl) {
  if (ctl == ctl_upcase_next || ctl == ctl_locase_next) {
    if (cs->saved == ctl_stop || cs->saved == ctl_upcase || cs->saved == ctl_locase)
      cs->saved = cs->current;
  }
  cs->current = ctl;
}

// Appends text with the case of its characters changed: all of them, or only
// the first. Characters are the locale's, so a multibyte letter changes as a
// whole; a byte that starts no valid character is copied as it is.
void append_case_changed(char const *text, size_t len, bool upper, bool first_only) {
  mbstate_t state{};
  while (len > 0) {
    wchar_t wc;
    size_t n = mbrtowc(&wc, text, len, &state);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
      state = mbstate_t{};
      stk.append(text, 1);
      text++;
      len--;
    } else {
      char out[MB_LEN_MAX];
      mbstate_t out_state{};
      size_t m = wcrtomb(out, static_cast<wchar_t>(upper ? towupper(wc) : towlower(wc)), &out_state);
      if (m == static_cast<size_t>(-1))
        stk.append(text, n);
      else
        stk.append(out, m);
      text += n;
      len -= n;
    }
    if (first_only) {
      stk.append(text, len);
      return;
    }
  }
}

void append_piece(case_state *cs, char const *text, size_t len) {
  switch (cs->current) {
    case ctl_stop:
      stk.append(text, len);
      return;
    case ctl_upcase_next:
      append_case_changed(text, len, true, true);
      break;
    case ctl_locase_next:
      append_case_changed(text, len, false, true);
      break;
    case ctl_upcase:
      append_case_changed(text, len, true, false);
      break;
    case ctl_locase:
      append_case_changed(text, len, false, false);
      break;
  }
  // A one-character control is used up by the piece it met, even an empty one.
  if (cs->current == ctl_upcase_next || cs->current == ctl_locase_next) {
    cs->current = cs->saved;
    cs->saved = ctl_stop;
  }
}

void append_replacement(transform_expr const *tf, char const *text, regmatch_t const *rmp,
                        case_state *cs) {
  for (replace_segment const *segm = tf->repl_head; segm; segm = segm->next) {
    switch (segm->type) {
      case segm_literal:
        append_piece(cs, segm->literal.data(), segm->literal.size());
        break;
      case segm_backref:
        if (rmp[segm->ref].rm_so != -1)
          append_piece(cs, text + rmp[segm->ref].rm_so,
                       static_cast<size_t>(rmp[segm->ref].rm_eo - rmp[segm->ref].rm_so));
        break;
      case segm_case_ctl:
        apply_case_ctl(cs, segm->ctl);
        break;
    }
  }
}

// The length of the character at text, so that stepping past an empty match
// never splits a multibyte character.
size_t char_length(char const *text) {
  mbstate_t state{};
  size_t len = mbrlen(text, MB_CUR_MAX, &state);
  return len == 0 || len > MB_CUR_MAX ? 1 : len;
}

// Copies the character at *input to stk and moves past it.
void step_one_char(char const **input) {
  size_t len = char_length(*input);
  stk.append(*input, len);
  *input += len;
}

// Appends input, transformed by one expression, to stk.
void single_transform_name_to_obstack(transform_expr const *tf, char const *input) {
  std::vector<regmatch_t> rmp(tf->regex.re_nsub + 1);
  uint32_t nmatches = 0;
  case_state cs;
  // An empty match right where the previous match ended is no new match (as in
  // sed): s/b*/x/g turns abc into xaxc.
  bool after_match = false;

  while (*input) {
    if (regexec(&tf->regex, input, rmp.size(), rmp.data(), 0) != 0) {
      stk.append(input);
      break;
    }
    size_t start = static_cast<size_t>(rmp[0].rm_so);
    size_t end = static_cast<size_t>(rmp[0].rm_eo);
    if (end == 0 && after_match) {
      step_one_char(&input);
      after_match = false;
      continue;
    }
    stk.append(input, start);
    nmatches++;
    bool replace = tf->match_number == 0 || nmatches >= tf->match_number;
    if (replace)
      append_replacement(tf, input, rmp.data(), &cs);
    else
      stk.append(input + start, end - start);
    input += end;
    after_match = true;
    if (replace && tf->type == transform_first) {
      stk.append(input);
      break;
    }
    // An empty match makes no progress: the character after it is kept as it is.
    if (end == 0 && *input) {
      step_one_char(&input);
      after_match = false;
    }
  }
}

void replace_name(char **name, char const *text) {
  char *copy = xstrdup(text);
  free(*name);
  *name = copy;
}

}  // namespace

int transform_flags = XFORM_ALL;

bool parse_xform_flags(int *mask, char letter) {
  switch (letter) {
    case 'r':
      *mask |= XFORM_REGFILE;
      break;
    case 'R':
      *mask &= ~XFORM_REGFILE;
      break;
    case 'h':
      *mask |= XFORM_LINK;
      break;
    case 'H':
      *mask &= ~XFORM_LINK;
      break;
    case 's':
      *mask |= XFORM_SYMLINK;
      break;
    case 'S':
      *mask &= ~XFORM_SYMLINK;
      break;
    default:
      return true;
  }
  return false;
}

char const *parse_transform_expr(char const *expr) {
  if (expr[0] != 's') {
    if (strncmp(expr, "flags=", 6) == 0) return parse_flags_item(expr + 6);
    invalid_expression();
  }
  char delim = expr[1];
  if (delim == '\0') invalid_expression();
  size_t regex_end = find_delimiter(expr, 2, delim);
  size_t repl_end = find_delimiter(expr, regex_end + 1, delim);

  transform_expr *tf = new_transform_expr();
  tf->type = transform_first;
  tf->flags = transform_flags;
  tf->match_number = 0;

  int cflags = 0;
  char const *rest = parse_expr_flags(tf, expr + repl_end + 1, &cflags);

  std::string regex_text(expr + 2, regex_end - 2);
  compile_regex(tf, regex_text, cflags);
  // An anchored expression can match only once.
  if (regex_text.starts_with('^') || regex_text.ends_with('$')) tf->type = transform_first;

  parse_replacement(tf, expr + regex_end + 1, expr + repl_end);
  return rest;
}

void set_transform_expr(char const *arg) {
  while (*arg) arg = parse_transform_expr(arg);
}

bool transform_name_fp(char **name, int name_type, transform_callback fun, void *data) {
  bool applied = false;
  for (transform_expr const *tf = transform_head; tf; tf = tf->next) {
    if (!(tf->flags & name_type)) continue;
    stk.clear();
    single_transform_name_to_obstack(tf, *name);
    replace_name(name, stk.c_str());
    applied = true;
  }
  if (fun) {
    replace_name(name, fun(*name, data));
    return true;
  }
  return applied;
}

bool transform_name(char **name, int name_type) {
  return transform_name_fp(name, name_type, nullptr, nullptr);
}

void release_transform_exprs() {
  for (transform_expr *tf = transform_head; tf;) {
    transform_expr *next = tf->next;
    free_transform_expr(tf);
    tf = next;
  }
  transform_head = transform_tail = nullptr;
  transform_flags = XFORM_ALL;
}
