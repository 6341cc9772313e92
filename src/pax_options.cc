// --pax-option: keyword deletion and overrides, the names and times of extended header
// members, and the name templates.
#include "src/pax_options.h"

#include <errno.h>
#include <error.h>
#include <fnmatch.h>
#include <inttypes.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/paxexit.h"
#include "lib/paxnames.h"
#include "src/member.h"
#include "src/misc.h"
#include "src/options.h"
#include "src/settings.h"
#include "src/xheader.h"
#include "support/dirname.h"
#include "support/inttostr.h"
#include "support/quotearg.h"
#include "support/xalloc.h"

// Splits a --pax-option argument at commas and turns the items into settings: patterns and
// overrides go to the keyword lists, while header names and times go to the variables below. The
// name builders at the end read those variables later. A template that is still null gets its
// default on first use and keeps it, and each call expands the template afresh.
char *exthdr_name;
char *globexthdr_name;
char *exthdr_mtime_option;
int64_t exthdr_mtime;
char *globexthdr_mtime_option;
int64_t globexthdr_mtime;

namespace {

// Whether the pattern would delete a keyword the archiver's own layouts depend on.
bool xheader_protected_pattern_p(char const *pattern) {
  // The table ends at the row whose keyword is null.
  for (keyword_table_row const *p = xhdr_tab; p->keyword; p++)
    if ((p->flags & XHDR_PROTECTED) && fnmatch(pattern, p->keyword, 0) == 0) return true;
  return false;
}

// Compares exactly, since an override names one keyword, whereas a deletion pattern may match
// several.
bool xheader_protected_keyword_p(char const *keyword) {
  for (keyword_table_row const *p = xhdr_tab; p->keyword; p++)
    if ((p->flags & XHDR_PROTECTED) && strcmp(p->keyword, keyword) == 0) return true;
  return false;
}

// Read the way strtoumax reads, so a sign is accepted and large values wrap to negative
// times; anything after the number is refused.
void assign_time_option(char **sval, int64_t *tval, char const *input) {
  char *p;
  // strtoumax leaves errno alone on success, so an old ERANGE would otherwise reject a good
  // number.
  errno = 0;
  uintmax_t u = strtoumax(input, &p, 10);
  if (*p || errno == ERANGE) {
    error(0, 0, "%s", "Time stamp is out of allowed range");
    set_exit_status(2);
    // A refused value leaves both the earlier text and the earlier time in place; the run goes on,
    // with status 2 recorded.
    return;
  }
  *tval = static_cast<int64_t>(u);
  // Stored only once the number is accepted, so a non-null text means that the time beside it was
  // set.
  assign_string(sval, input);
}

// Every item without an equals sign ends here; usage_error does not return, so the remaining items
// are not looked at.
[[noreturn]] void xheader_set_single_keyword(char const *kw) {
  usage_error("Keyword %s is unknown or not yet implemented", kw);
}

// Cuts the item into keyword and value in place. "comment=x" goes to the global list; in
// "comment:=x" the colon before the equals sign is cut off too, and the override goes to the
// per-member list.
void xheader_set_keyword_equal(char *kw, char *eq) {
  bool global = true;
  char *kw_end = eq;
  if (eq > kw && eq[-1] == ':') {
    kw_end--;
    global = false;
  }
  char *value = eq + 1;
  while (*value && isspace(static_cast<unsigned char>(*value))) value++;
  *kw_end = '\0';

  if (strcmp(kw, "delete") == 0) {
    // A wildcard is refused as soon as it matches one protected keyword, even if it also matches
    // others.
    if (xheader_protected_pattern_p(value)) usage_error("Pattern %s cannot be used", quote(value));
    xheader_list_append(&keyword_pattern_list, value, nullptr);
  } else if (strcmp(kw, "exthdr.name") == 0) {
    assign_string(&exthdr_name, value);
  } else if (strcmp(kw, "globexthdr.name") == 0) {
    assign_string(&globexthdr_name, value);
  } else if (strcmp(kw, "exthdr.mtime") == 0) {
    assign_time_option(&exthdr_mtime_option, &exthdr_mtime, value);
  } else if (strcmp(kw, "globexthdr.mtime") == 0) {
    assign_time_option(&globexthdr_mtime_option, &globexthdr_mtime, value);
  } else {
    if (xheader_protected_keyword_p(kw)) usage_error("Keyword %s cannot be overridden", kw);
    xheader_list_append(global ? &keyword_global_override_list : &keyword_override_list, kw, value);
  }
}

}  // namespace

void xheader_set_option(char *string) {
  char *save;
  // strtok_r skips empty items, so "a=1,,b=2" yields two, and a value cannot contain a comma.
  for (char *token = strtok_r(string, ",", &save); token; token = strtok_r(nullptr, ",", &save)) {
    // Only the first equals sign divides the item; later ones belong to the value.
    char *p = strchr(token, '=');
    if (!p)
      xheader_set_single_keyword(token);
    else
      xheader_set_keyword_equal(token, p);
  }
}

char *xheader_format_name(zunk_stat_info const *st, char const *fmt, uintmax_t n) {
  std::string out;
  char const *name = st ? st->orig_file_name : nullptr;
  for (char const *p = fmt; *p; p++) {
    // A percent sign that ends the template has no letter after it and is copied as it is.
    if (*p != '%' || !p[1]) {
      out += *p;
      continue;
    }
    switch (*++p) {
      case '%':
        out += '%';
        break;
      case 'd':
        if (name) {
          char *dir = dir_name(name);
          out += safer_name_suffix(dir, false, absolute_names_option);
          free(dir);
        }
        break;
      case 'f':
        if (name) out += last_component(name);
        break;
      case 'p': {
        char buf[UINTMAX_STRSIZE_BOUND];
        out += umaxtostr(getpid(), buf);
        break;
      }
      case 'n': {
        char buf[UINTMAX_STRSIZE_BOUND];
        out += umaxtostr(n, buf);
        break;
      }
      default:
        // An unknown letter keeps its percent sign, so "%x" stays "%x".
        out += '%';
        out += *p;
        break;
    }
  }
  while (!out.empty() && out.back() == '/') out.pop_back();
  return xstrdup(out.c_str());
}

char *xheader_xhdr_name(zunk_stat_info const *st) {
  // With process id 42, the member "a/b" gives "a/PaxHeaders.42/b".
  if (!exthdr_name) assign_string(&exthdr_name, "%d/PaxHeaders.%p/%f");
  return xheader_format_name(st, exthdr_name, 0);
}

char *xheader_ghdr_name() {
  if (!globexthdr_name) {
    char const *tmp = getenv("TMPDIR");
    if (!tmp) tmp = "/tmp";
    // The doubled percent signs survive xasprintf as single ones, so the stored template is
    // "/tmp/GlobalHead.%p.%n" when TMPDIR is unset.
    globexthdr_name = xasprintf("%s/GlobalHead.%%p.%%n", tmp);
  }
  // The count is raised by one to number the header about to be made: with a count of 0, %n gives
  // 1.
  return xheader_format_name(nullptr, globexthdr_name, global_header_count + 1);
}
