// The free-form date parser: a lexer, a hand-written parser of the date grammar, and the
// conversion of what was read into seconds and nanoseconds through the C library's mktime.
#include "support/getdate.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "support/c_ctype.h"
#include "support/gettime.h"

namespace {

constexpr int tm_year_base = 1900;
constexpr int64_t billion = 1000000000;

// Token kinds. Single characters are tokens of their own, with their own (unsigned) value;
// the end of the text is 0.
enum token_kind : int {
  END = 0,
  WORD_AGO = 258,
  WORD_DST,
  UNIT_YEAR,
  UNIT_MONTH,
  UNIT_DAYS,
  UNIT_HOUR,
  UNIT_MINUTE,
  UNIT_SECOND,
  REL_DAY,
  ORDINAL_WORD,
  WEEKDAY,
  MONTH_NAME,
  AMPM,
  ZONE_NAME,
  DST_ZONE,
  LOCAL_ZONE_NAME,
  SIGNED_INT,
  UNSIGNED_INT,
  SIGNED_DEC,
  UNSIGNED_DEC,
};

// What the lexer returns for anything it cannot read; no rule accepts it.
constexpr int invalid_token = '?';

enum clock_style : int32_t { clock_am = 0, clock_pm = 1, clock_24 = 2 };

struct date_word {
  char const *name;
  int32_t type;
  int32_t value;
};

struct digit_number {
  bool negative;
  int64_t value;
  size_t digits;
};

struct date_offset {
  int64_t years, months, days, hours, minutes, seconds, nanoseconds;
};

// Every table ends with a row whose name is null.
constexpr date_word meridian_table[] = {{"AM", AMPM, clock_am},
                                        {"A.M.", AMPM, clock_am},
                                        {"PM", AMPM, clock_pm},
                                        {"P.M.", AMPM, clock_pm},
                                        {nullptr, 0, 0}};

constexpr date_word dst_table[] = {{"DST", WORD_DST, 0}, {nullptr, 0, 0}};

constexpr date_word month_and_day_table[] = {{"JANUARY", MONTH_NAME, 1},
                                             {"FEBRUARY", MONTH_NAME, 2},
                                             {"MARCH", MONTH_NAME, 3},
                                             {"APRIL", MONTH_NAME, 4},
                                             {"MAY", MONTH_NAME, 5},
                                             {"JUNE", MONTH_NAME, 6},
                                             {"JULY", MONTH_NAME, 7},
                                             {"AUGUST", MONTH_NAME, 8},
                                             {"SEPTEMBER", MONTH_NAME, 9},
                                             {"SEPT", MONTH_NAME, 9},
                                             {"OCTOBER", MONTH_NAME, 10},
                                             {"NOVEMBER", MONTH_NAME, 11},
                                             {"DECEMBER", MONTH_NAME, 12},
                                             {"SUNDAY", WEEKDAY, 0},
                                             {"MONDAY", WEEKDAY, 1},
                                             {"TUESDAY", WEEKDAY, 2},
                                             {"TUES", WEEKDAY, 2},
                                             {"WEDNESDAY", WEEKDAY, 3},
                                             {"WEDNES", WEEKDAY, 3},
                                             {"THURSDAY", WEEKDAY, 4},
                                             {"THUR", WEEKDAY, 4},
                                             {"THURS", WEEKDAY, 4},
                                             {"FRIDAY", WEEKDAY, 5},
                                             {"SATURDAY", WEEKDAY, 6},
                                             {nullptr, 0, 0}};

constexpr date_word time_units_table[] = {
    {"YEAR", UNIT_YEAR, 1},     {"MONTH", UNIT_MONTH, 1}, {"FORTNIGHT", UNIT_DAYS, 14},
    {"WEEK", UNIT_DAYS, 7},     {"DAY", UNIT_DAYS, 1},    {"HOUR", UNIT_HOUR, 1},
    {"MINUTE", UNIT_MINUTE, 1}, {"MIN", UNIT_MINUTE, 1},  {"SECOND", UNIT_SECOND, 1},
    {"SEC", UNIT_SECOND, 1},    {nullptr, 0, 0}};

constexpr date_word relative_time_table[] = {
    {"TOMORROW", REL_DAY, 1},       {"YESTERDAY", REL_DAY, -1},
    {"TODAY", REL_DAY, 0},          {"NOW", REL_DAY, 0},
    {"LAST", ORDINAL_WORD, -1},     {"THIS", ORDINAL_WORD, 0},
    {"NEXT", ORDINAL_WORD, 1},      {"FIRST", ORDINAL_WORD, 1},
    {"THIRD", ORDINAL_WORD, 3},     {"FOURTH", ORDINAL_WORD, 4},
    {"FIFTH", ORDINAL_WORD, 5},     {"SIXTH", ORDINAL_WORD, 6},
    {"SEVENTH", ORDINAL_WORD, 7},   {"EIGHTH", ORDINAL_WORD, 8},
    {"NINTH", ORDINAL_WORD, 9},     {"TENTH", ORDINAL_WORD, 10},
    {"ELEVENTH", ORDINAL_WORD, 11}, {"TWELFTH", ORDINAL_WORD, 12},
    {"AGO", WORD_AGO, 1},           {nullptr, 0, 0}};

constexpr date_word universal_time_zone_table[] = {
    {"GMT", ZONE_NAME, 0}, {"UT", ZONE_NAME, 0}, {"UTC", ZONE_NAME, 0}, {nullptr, 0, 0}};

// Minutes east of UTC; a daylight-saving name carries its standard offset.
constexpr date_word time_zone_table[] = {
    {"WET", ZONE_NAME, 0},    {"WEST", DST_ZONE, 0},    {"BST", DST_ZONE, 0},
    {"ART", ZONE_NAME, -180}, {"BRT", ZONE_NAME, -180}, {"BRST", DST_ZONE, -180},
    {"NST", ZONE_NAME, -210}, {"NDT", DST_ZONE, -210},  {"AST", ZONE_NAME, -240},
    {"ADT", DST_ZONE, -240},  {"CLT", ZONE_NAME, -240}, {"CLST", DST_ZONE, -240},
    {"EST", ZONE_NAME, -300}, {"EDT", DST_ZONE, -300},  {"CST", ZONE_NAME, -360},
    {"CDT", DST_ZONE, -360},  {"MST", ZONE_NAME, -420}, {"MDT", DST_ZONE, -420},
    {"PST", ZONE_NAME, -480}, {"PDT", DST_ZONE, -480},  {"AKST", ZONE_NAME, -540},
    {"AKDT", DST_ZONE, -540}, {"HST", ZONE_NAME, -600}, {"HAST", ZONE_NAME, -600},
    {"HADT", DST_ZONE, -600}, {"SST", ZONE_NAME, -720}, {"WAT", ZONE_NAME, 60},
    {"CET", ZONE_NAME, 60},   {"CEST", DST_ZONE, 60},   {"MET", ZONE_NAME, 60},
    {"MEZ", ZONE_NAME, 60},   {"MEST", DST_ZONE, 60},   {"MESZ", DST_ZONE, 60},
    {"EET", ZONE_NAME, 120},  {"EEST", DST_ZONE, 120},  {"CAT", ZONE_NAME, 120},
    {"SAST", ZONE_NAME, 120}, {"EAT", ZONE_NAME, 180},  {"MSK", ZONE_NAME, 180},
    {"MSD", DST_ZONE, 180},   {"IST", ZONE_NAME, 330},  {"SGT", ZONE_NAME, 480},
    {"KST", ZONE_NAME, 540},  {"JST", ZONE_NAME, 540},  {"GST", ZONE_NAME, 600},
    {"NZST", ZONE_NAME, 720}, {"NZDT", DST_ZONE, 720},  {nullptr, 0, 0}};

constexpr date_word military_table[] = {
    {"A", ZONE_NAME, -60},  {"B", ZONE_NAME, -120}, {"C", ZONE_NAME, -180}, {"D", ZONE_NAME, -240},
    {"E", ZONE_NAME, -300}, {"F", ZONE_NAME, -360}, {"G", ZONE_NAME, -420}, {"H", ZONE_NAME, -480},
    {"I", ZONE_NAME, -540}, {"K", ZONE_NAME, -600}, {"L", ZONE_NAME, -660}, {"M", ZONE_NAME, -720},
    {"N", ZONE_NAME, 60},   {"O", ZONE_NAME, 120},  {"P", ZONE_NAME, 180},  {"Q", ZONE_NAME, 240},
    {"R", ZONE_NAME, 300},  {"S", ZONE_NAME, 360},  {"T", ZONE_NAME, 420},  {"U", ZONE_NAME, 480},
    {"V", ZONE_NAME, 540},  {"W", ZONE_NAME, 600},  {"X", ZONE_NAME, 660},  {"Y", ZONE_NAME, 720},
    {"Z", ZONE_NAME, 0},    {nullptr, 0, 0}};

struct date_parse_state {
  char const *input;
  int64_t weekday_ordinal;
  int32_t weekday;
  int32_t local_dst;
  int64_t zone_minutes;
  int32_t clock;
  digit_number year;
  int64_t month, day, hour, minute;
  struct timespec second;
  date_offset offset;
  bool have_timestamp, have_offset;
  size_t n_dates, n_weekdays, n_local_zones, n_dst, n_times, n_zones;
  date_word local_zone_words[3];
};

// One token: its kind, and the value that goes with that kind.
struct token {
  int kind = END;
  int64_t word_value = 0;
  digit_number number{};
  struct timespec decimal {};
};

// ---------------------------------------------------------------- word lookup

date_word const *find_exact(date_word const *table, char const *word) {
  for (; table->name; table++)
    if (strcmp(word, table->name) == 0) return table;
  return nullptr;
}

date_word const *lookup_zone(date_parse_state const &pc, char const *name) {
  // The local names come before the general table: they say what this host means by them.
  if (date_word const *w = find_exact(universal_time_zone_table, name)) return w;
  if (date_word const *w = find_exact(pc.local_zone_words, name)) return w;
  return find_exact(time_zone_table, name);
}

date_word const *lookup_word(date_parse_state const &pc, char *word) {
  for (char *p = word; *p; p++) *p = static_cast<char>(c_toupper(static_cast<unsigned char>(*p)));

  if (date_word const *w = find_exact(meridian_table, word)) return w;

  size_t wordlen = strlen(word);
  bool abbrev = wordlen == 3 || (wordlen == 4 && word[3] == '.');
  for (date_word const *w = month_and_day_table; w->name; w++)
    if ((abbrev ? strncmp(word, w->name, 3) : strcmp(word, w->name)) == 0) return w;

  if (date_word const *w = lookup_zone(pc, word)) return w;
  if (date_word const *w = find_exact(dst_table, word)) return w;
  if (date_word const *w = find_exact(time_units_table, word)) return w;

  // Plural units: DAYS, WEEKS, MINS.
  if (word[wordlen - 1] == 'S') {
    word[wordlen - 1] = '\0';
    date_word const *w = find_exact(time_units_table, word);
    word[wordlen - 1] = 'S';
    if (w) return w;
  }

  if (date_word const *w = find_exact(relative_time_table, word)) return w;

  if (wordlen == 1)
    for (date_word const *w = military_table; w->name; w++)
      if (word[0] == w->name[0]) return w;

  // U.T.C. is UTC.
  bool period_found = false;
  char *q = word;
  for (char const *p = word; *p; p++) {
    if (*p == '.')
      period_found = true;
    else
      *q++ = *p;
  }
  *q = '\0';
  return period_found ? lookup_zone(pc, word) : nullptr;
}

// ---------------------------------------------------------------- lexer

token make_token(int kind) {
  token t;
  t.kind = kind;
  return t;
}

// Reads a number whose first digit is at pc.input; sign is -1, 1, or 0 when none was written.
token lex_number(date_parse_state &pc, int sign) {
  char const *start = pc.input;
  char const *p = start;
  uint64_t magnitude = 0;
  for (; c_isdigit(*p); p++)
    if (__builtin_mul_overflow(magnitude, 10, &magnitude) ||
        __builtin_add_overflow(magnitude, *p - '0', &magnitude))
      return make_token(invalid_token);

  int64_t value;
  if (sign < 0 ? magnitude > uint64_t{INT64_MAX} + 1 : magnitude > uint64_t{INT64_MAX})
    return make_token(invalid_token);
  value = sign < 0 ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);

  if ((*p == '.' || *p == ',') && c_isdigit(p[1])) {
    p++;
    int64_t ns = 0;
    for (int digits = 0; digits < 9; digits++) {
      ns *= 10;
      if (c_isdigit(*p)) ns += *p++ - '0';
    }
    // Negative time stamps count their nanoseconds upwards from the second below, so a
    // truncated fraction must round that second down, not up.
    if (sign < 0)
      for (; c_isdigit(*p); p++)
        if (*p != '0') {
          ns++;
          break;
        }
    while (c_isdigit(*p)) p++;
    if (sign < 0 && ns) {
      if (value == INT64_MIN) return make_token(invalid_token);
      value--;
      ns = billion - ns;
    }
    pc.input = p;
    token t = make_token(sign ? SIGNED_DEC : UNSIGNED_DEC);
    t.decimal.tv_sec = value;
    t.decimal.tv_nsec = ns;
    return t;
  }

  pc.input = p;
  token t = make_token(sign ? SIGNED_INT : UNSIGNED_INT);
  t.number = digit_number{sign < 0, value, static_cast<size_t>(p - start)};
  return t;
}

token lex_word(date_parse_state &pc) {
  // Longer words are looked up by their first 19 letters.
  char word[20];
  size_t len = 0;
  char c = *pc.input;
  do {
    if (len < sizeof word - 1) word[len++] = c;
    c = *++pc.input;
  } while (c_isalpha(static_cast<unsigned char>(c)) || c == '.');
  word[len] = '\0';
  date_word const *w = lookup_word(pc, word);
  if (!w) return make_token(invalid_token);
  token t = make_token(w->type);
  t.word_value = w->value;
  return t;
}

// Passes over a parenthesised comment, nested ones included; false when the text ends in it.
bool skip_comment(date_parse_state &pc) {
  int depth = 0;
  do {
    char c = *pc.input;
    if (c == '\0') return false;
    pc.input++;
    if (c == '(')
      depth++;
    else if (c == ')')
      depth--;
  } while (depth != 0);
  return true;
}

token yylex(date_parse_state &pc) {
  for (;;) {
    unsigned char c;
    while (c_isspace(c = static_cast<unsigned char>(*pc.input))) pc.input++;

    if (c_isdigit(c) || c == '-' || c == '+') {
      int sign = 0;
      if (c != '+' && c != '-') return lex_number(pc, 0);
      sign = c == '-' ? -1 : 1;
      while (c_isspace(c = static_cast<unsigned char>(*++pc.input))) continue;
      // A sign with no digits after it means nothing.
      if (!c_isdigit(c)) continue;
      return lex_number(pc, sign);
    }
    if (c_isalpha(c)) return lex_word(pc);
    if (c == '(') {
      if (!skip_comment(pc)) return make_token(END);
      continue;
    }
    if (c == '\0') return make_token(END);
    pc.input++;
    return make_token(c);
  }
}

// ---------------------------------------------------------------- semantic helpers

// Adds factor (1 or -1) times the offset o; false when a sum overflows.
bool apply_relative_time(date_parse_state &pc, date_offset const &o, int factor) {
  int64_t const in[] = {o.years, o.months, o.days, o.hours, o.minutes, o.seconds, o.nanoseconds};
  int64_t *out[] = {&pc.offset.years,   &pc.offset.months,  &pc.offset.days,       &pc.offset.hours,
                    &pc.offset.minutes, &pc.offset.seconds, &pc.offset.nanoseconds};
  for (size_t i = 0; i < sizeof in / sizeof in[0]; i++) {
    int64_t scaled;
    if (__builtin_mul_overflow(in[i], factor, &scaled) ||
        __builtin_add_overflow(*out[i], scaled, out[i]))
      return false;
  }
  pc.have_offset = true;
  return true;
}

// A bare unsigned number: a year after a date, a date written as digits, or a time of day.
void digits_to_date_time(date_parse_state &pc, digit_number n) {
  if (pc.n_dates && !pc.year.digits && !pc.have_offset && (pc.n_times || n.digits > 2)) {
    pc.year = n;
  } else if (n.digits > 4) {
    pc.n_dates++;
    pc.day = n.value % 100;
    pc.month = (n.value / 100) % 100;
    pc.year.value = n.value / 10000;
    pc.year.digits = n.digits - 4;
  } else {
    pc.n_times++;
    if (n.digits <= 2) {
      pc.hour = n.value;
      pc.minute = 0;
    } else {
      pc.hour = n.value / 100;
      pc.minute = n.value % 100;
    }
    pc.second = timespec{0, 0};
    pc.clock = clock_24;
  }
}

// Minutes east of UTC written as a signed number of hours or hhmm, with optional minutes
// (-1 when absent). Offsets beyond a day make the whole text invalid.
int64_t time_zone_hhmm(date_parse_state &pc, digit_number s, int64_t mm) {
  int64_t value = s.value;
  int64_t minutes;
  bool overflow = false;
  if (mm < 0) {
    if (s.digits <= 2) value *= 100;
    minutes = value / 100 * 60 + value % 100;
  } else {
    overflow = __builtin_mul_overflow(value, 60, &minutes) ||
               __builtin_add_overflow(minutes, s.negative ? -mm : mm, &minutes);
  }
  if (overflow || minutes < -24 * 60 || 24 * 60 < minutes) {
    pc.n_zones++;
    return 0;
  }
  return minutes;
}

// The hour on the 24-hour clock, or -1 when it does not fit the clock it was written for.
int64_t to_hour(int64_t hours, int32_t clock) {
  switch (clock) {
    case clock_24:
      return 0 <= hours && hours < 24 ? hours : -1;
    case clock_am:
      return 0 < hours && hours < 12 ? hours : hours == 12 ? 0 : -1;
    case clock_pm:
      return 0 < hours && hours < 12 ? hours + 12 : hours == 12 ? 12 : -1;
  }
  return -1;
}

bool to_year(digit_number year, int64_t *result) {
  int64_t y = year.value;
  if (y < 0) {
    if (y == INT64_MIN) return false;
    y = -y;
  } else if (year.digits == 2) {
    y += y < 69 ? 2000 : 1900;
  }
  *result = y;
  return true;
}

bool fit_int(int64_t v, int *out) {
  if (v < INT_MIN || INT_MAX < v) return false;
  *out = static_cast<int>(v);
  return true;
}

// ---------------------------------------------------------------- parser

// Recursive descent over the date grammar. Where an item could end or go on with the next
// token, it goes on: a signed number after a time or a zone name is its offset, a unit
// word after a number counts that many units, and so on.
class date_parser {
 public:
  explicit date_parser(date_parse_state &pc) : pc_(pc) { advance(); }

  bool parse_input() {
    if (tok_.kind == '@') {
      advance();
      if (!is_seconds(tok_.kind)) return false;
      pc_.second = seconds_of(tok_);
      advance();
      pc_.have_timestamp = true;
      return tok_.kind == END;
    }
    while (tok_.kind != END)
      if (!parse_item()) return false;
    return true;
  }

 private:
  static bool is_unit(int kind) { return UNIT_YEAR <= kind && kind <= UNIT_SECOND; }
  static bool is_seconds(int kind) {
    return kind == SIGNED_INT || kind == UNSIGNED_INT || kind == SIGNED_DEC || kind == UNSIGNED_DEC;
  }
  static timespec seconds_of(token const &t) {
    if (t.kind == SIGNED_DEC || t.kind == UNSIGNED_DEC) return t.decimal;
    return timespec{t.number.value, 0};
  }

  void advance() { tok_ = yylex(pc_); }
  bool at(int kind) const { return tok_.kind == kind; }

  // Takes the lookahead when it is of the given kind.
  bool take(int kind, token *t) {
    if (tok_.kind != kind) return false;
    *t = tok_;
    advance();
    return true;
  }

  // n of the unit word that is the lookahead, which it consumes.
  bool unit_offset(int64_t n, date_offset *o) {
    *o = date_offset{};
    int kind = tok_.kind;
    int64_t days_per_unit = tok_.word_value;
    advance();
    switch (kind) {
      case UNIT_YEAR:
        o->years = n;
        return true;
      case UNIT_MONTH:
        o->months = n;
        return true;
      case UNIT_DAYS:
        return !__builtin_mul_overflow(n, days_per_unit, &o->days);
      case UNIT_HOUR:
        o->hours = n;
        return true;
      case UNIT_MINUTE:
        o->minutes = n;
        return true;
      default:
        o->seconds = n;
        return true;
    }
  }

  // A relative offset, applied backwards when "ago" follows.
  bool relative_tail(date_offset const &o) {
    int factor = 1;
    if (at(WORD_AGO)) {
      advance();
      factor = -1;
    }
    return apply_relative_time(pc_, o, factor);
  }

  // ": minutes" after a numeric zone, or -1.
  bool opt_colon_minutes(int64_t *mm) {
    *mm = -1;
    if (!at(':')) return true;
    advance();
    token m;
    if (!take(UNSIGNED_INT, &m)) return false;
    *mm = m.number.value;
    return true;
  }

  bool opt_ampm(int32_t *clock) {
    *clock = clock_24;
    if (at(AMPM)) {
      *clock = static_cast<int32_t>(tok_.word_value);
      advance();
    }
    return true;
  }

  bool parse_item() {
    token t = tok_;
    switch (t.kind) {
      case UNSIGNED_INT:
        advance();
        return after_unsigned(t.number);
      case SIGNED_INT: {
        advance();
        date_offset o;
        return is_unit(tok_.kind) && unit_offset(t.number.value, &o) && relative_tail(o);
      }
      case SIGNED_DEC:
      case UNSIGNED_DEC: {
        advance();
        if (!at(UNIT_SECOND)) return false;
        advance();
        date_offset o{};
        o.seconds = t.decimal.tv_sec;
        o.nanoseconds = t.decimal.tv_nsec;
        return relative_tail(o);
      }
      case UNIT_YEAR:
      case UNIT_MONTH:
      case UNIT_DAYS:
      case UNIT_HOUR:
      case UNIT_MINUTE:
      case UNIT_SECOND: {
        date_offset o;
        return unit_offset(1, &o) && relative_tail(o);
      }
      case ORDINAL_WORD:
        advance();
        if (at(WEEKDAY)) return weekday_item(t.word_value);
        if (is_unit(tok_.kind)) {
          date_offset o;
          return unit_offset(t.word_value, &o) && relative_tail(o);
        }
        return false;
      case REL_DAY: {
        advance();
        date_offset o{};
        o.days = t.word_value;
        return apply_relative_time(pc_, o, 1);
      }
      case WEEKDAY:
        pc_.n_weekdays++;
        pc_.weekday_ordinal = 0;
        pc_.weekday = static_cast<int32_t>(t.word_value);
        advance();
        if (at(',')) advance();
        return true;
      case MONTH_NAME:
        advance();
        return after_month_name(t.word_value);
      case ZONE_NAME:
        advance();
        return after_zone_name(t.word_value);
      case DST_ZONE:
        advance();
        pc_.n_zones++;
        pc_.zone_minutes = t.word_value + 60;
        return true;
      case LOCAL_ZONE_NAME:
        advance();
        pc_.n_local_zones++;
        pc_.local_dst = static_cast<int32_t>(t.word_value);
        pc_.n_dst += t.word_value > 0;
        if (at(WORD_DST)) {
          advance();
          pc_.local_dst = 1;
          pc_.n_dst++;
        }
        return true;
      default:
        return false;
    }
  }

  // The weekday is the lookahead; ordinal says which one.
  bool weekday_item(int64_t ordinal) {
    pc_.n_weekdays++;
    pc_.weekday_ordinal = ordinal;
    pc_.weekday = static_cast<int32_t>(tok_.word_value);
    advance();
    return true;
  }

  bool after_unsigned(digit_number n) {
    switch (tok_.kind) {
      case AMPM:
        pc_.n_times++;
        pc_.hour = n.value;
        pc_.minute = 0;
        pc_.second = timespec{0, 0};
        pc_.clock = static_cast<int32_t>(tok_.word_value);
        advance();
        return true;
      case ':':
        advance();
        return time_of_day(n);
      case '/':
        advance();
        return slash_date(n);
      case SIGNED_INT: {
        token s = tok_;
        advance();
        token day;
        if (take(SIGNED_INT, &day)) {  // year-month-day
          pc_.n_dates++;
          pc_.year = n;
          return !__builtin_sub_overflow(0, s.number.value, &pc_.month) &&
                 !__builtin_sub_overflow(0, day.number.value, &pc_.day);
        }
        if (!is_unit(tok_.kind)) return false;
        date_offset o;
        if (!unit_offset(s.number.value, &o)) return false;
        digits_to_date_time(pc_, n);
        return apply_relative_time(pc_, o, 1);
      }
      case MONTH_NAME: {
        pc_.n_dates++;
        pc_.day = n.value;
        pc_.month = tok_.word_value;
        advance();
        token y;
        if (take(SIGNED_INT, &y)) {  // day-month-year
          pc_.year.digits = y.number.digits;
          return !__builtin_sub_overflow(0, y.number.value, &pc_.year.value);
        }
        if (take(UNSIGNED_INT, &y)) pc_.year = y.number;
        return true;
      }
      case WEEKDAY:
        return weekday_item(n.value);
      default:
        if (is_unit(tok_.kind)) {
          date_offset o;
          return unit_offset(n.value, &o) && relative_tail(o);
        }
        digits_to_date_time(pc_, n);
        return true;
    }
  }

  // hour ":" has been read.
  bool time_of_day(digit_number hour) {
    token minute;
    if (!take(UNSIGNED_INT, &minute)) return false;
    pc_.n_times++;
    pc_.hour = hour.value;
    pc_.minute = minute.number.value;
    pc_.second = timespec{0, 0};
    if (at(':')) {
      advance();
      if (!(at(UNSIGNED_INT) || at(UNSIGNED_DEC))) return false;
      pc_.second = seconds_of(tok_);
      advance();
    }
    if (at(SIGNED_INT)) {
      token zone = tok_;
      advance();
      int64_t mm;
      if (!opt_colon_minutes(&mm)) return false;
      pc_.clock = clock_24;
      pc_.n_zones++;
      pc_.zone_minutes = time_zone_hhmm(pc_, zone.number, mm);
      return true;
    }
    return opt_ampm(&pc_.clock);
  }

  // first "/" has been read.
  bool slash_date(digit_number first) {
    token second, third;
    if (!take(UNSIGNED_INT, &second)) return false;
    pc_.n_dates++;
    if (!at('/')) {
      pc_.month = first.value;
      pc_.day = second.number.value;
      return true;
    }
    advance();
    if (!take(UNSIGNED_INT, &third)) return false;
    // Four or more digits first is year/month/day, otherwise month/day/year.
    if (first.digits >= 4) {
      pc_.year = first;
      pc_.month = second.number.value;
      pc_.day = third.number.value;
    } else {
      pc_.month = first.value;
      pc_.day = second.number.value;
      pc_.year = third.number;
    }
    return true;
  }

  bool after_month_name(int64_t month) {
    token a, b;
    if (take(SIGNED_INT, &a)) {  // month-day-year
      if (!take(SIGNED_INT, &b)) return false;
      pc_.n_dates++;
      pc_.month = month;
      pc_.year.digits = b.number.digits;
      return !__builtin_sub_overflow(0, a.number.value, &pc_.day) &&
             !__builtin_sub_overflow(0, b.number.value, &pc_.year.value);
    }
    if (!take(UNSIGNED_INT, &a)) return false;
    pc_.n_dates++;
    pc_.month = month;
    pc_.day = a.number.value;
    if (at(',')) {
      advance();
      if (!take(UNSIGNED_INT, &b)) return false;
      pc_.year = b.number;
    }
    return true;
  }

  bool after_zone_name(int64_t zone) {
    pc_.n_zones++;
    pc_.zone_minutes = zone;
    if (at(WORD_DST)) {
      advance();
      pc_.zone_minutes = zone + 60;
      return true;
    }
    token s;
    if (!take(SIGNED_INT, &s)) return true;
    if (is_unit(tok_.kind)) {
      date_offset o;
      return unit_offset(s.number.value, &o) && apply_relative_time(pc_, o, 1);
    }
    int64_t mm;
    if (!opt_colon_minutes(&mm)) return false;
    return !__builtin_add_overflow(zone, time_zone_hhmm(pc_, s.number, mm), &pc_.zone_minutes);
  }

  date_parse_state &pc_;
  token tok_;
};

bool yyparse(date_parse_state &pc) { return date_parser(pc).parse_input(); }

// ---------------------------------------------------------------- conversion

// Seconds from b to a, both broken-down times read as UTC.
int64_t tm_diff(struct tm const &a, struct tm const &b) {
  // Leap days between the two years, by the Gregorian rule on the full year numbers.
  auto leaps_before = [](int64_t tm_year) {
    int64_t y = tm_year + tm_year_base - 1;
    auto floor_div = [](int64_t n, int64_t d) { return n / d - (n % d < 0); };
    return floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400);
  };
  int64_t leap_days = leaps_before(a.tm_year) - leaps_before(b.tm_year);
  int64_t years = int64_t{a.tm_year} - b.tm_year;
  int64_t days = 365 * years + leap_days + (a.tm_yday - b.tm_yday);
  return ((days * 24 + (a.tm_hour - b.tm_hour)) * 60 + (a.tm_min - b.tm_min)) * 60 +
         (a.tm_sec - b.tm_sec);
}

bool same_fields(struct tm const &a, struct tm const &b) {
  return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour &&
         a.tm_mday == b.tm_mday && a.tm_mon == b.tm_mon && a.tm_year == b.tm_year;
}

// Whether mktime, which turned tm0 into tm1 and t, had no field to move.
bool mktime_ok(struct tm const &tm0, struct tm const &tm1, time_t t) {
  struct tm buf;
  struct tm const *normalised = &tm1;
  if (t == static_cast<time_t>(-1)) {
    // -1 is also the second before the epoch.
    if (!localtime_r(&t, &buf)) return false;
    normalised = &buf;
  }
  return same_fields(tm0, *normalised);
}

// mktime, telling its failure from the valid time -1 (the second before the epoch).
bool mktime_succeeded(struct tm *tm, time_t *t) {
  *t = mktime(tm);
  if (*t != static_cast<time_t>(-1)) return true;
  struct tm minus_one;
  return localtime_r(t, &minus_one) && same_fields(*tm, minus_one);
}

std::optional<std::string> get_tz() {
  char const *tz = getenv("TZ");
  if (!tz) return std::nullopt;
  return std::string(tz);
}

// The temporary change of TZ: saved before the first change, put back by restore().
class tz_change {
 public:
  bool set(char const *value) {
    if (!altered_) {
      saved_ = get_tz();
      altered_ = true;
    }
    bool ok = setenv("TZ", value, 1) == 0;
    tzset();
    return ok;
  }
  bool altered() const { return altered_; }
  bool restore() {
    if (!altered_) return true;
    bool ok = saved_ ? setenv("TZ", saved_->c_str(), 1) == 0 : unsetenv("TZ") == 0;
    tzset();
    return ok;
  }

 private:
  bool altered_ = false;
  std::optional<std::string> saved_;
};

// A leading TZ="..." setting: applied, and *p moved past it. False only when setting TZ fails.
bool apply_tz_setting(char const **p, tz_change &tz) {
  if (strncmp(*p, "TZ=\"", 4) != 0) return true;
  char const *base = *p + 4;
  for (char const *s = base; *s; s++) {
    if (*s == '\\') {
      s++;
      // Only \\ and \" are escapes; anything else means this is no setting at all.
      if (!(*s == '\\' || *s == '"')) return true;
    } else if (*s == '"') {
      std::string setting;
      for (char const *q = base; q < s; q++) {
        if (*q == '\\') q++;
        setting += *q;
      }
      if (!tz.set(setting.c_str())) return false;
      *p = s + 1;
      return true;
    }
  }
  return true;
}

void set_local_zone_words(date_parse_state &pc) {
  pc.local_zone_words[0] = date_word{tzname[0], LOCAL_ZONE_NAME, 0};
  pc.local_zone_words[1] = date_word{tzname[0] ? tzname[1] : nullptr, LOCAL_ZONE_NAME, 1};
  pc.local_zone_words[2] = date_word{nullptr, 0, 0};
  // A zone without daylight saving gives both names alike: then the name says nothing
  // about daylight saving, and mktime decides.
  if (pc.local_zone_words[0].name && pc.local_zone_words[1].name &&
      strcmp(pc.local_zone_words[0].name, pc.local_zone_words[1].name) == 0) {
    pc.local_zone_words[0].value = -1;
    pc.local_zone_words[1].name = nullptr;
  }
}

// Steps 8 to 9: the broken-down time asked for, normalised by mktime into *start.
bool build_time(date_parse_state &pc, int reference_isdst, tz_change &tz, struct tm *tm,
                struct tm *tm0, time_t *start) {
  int64_t year;
  *tm = {};
  if (!to_year(pc.year, &year) || !fit_int(year - tm_year_base, &tm->tm_year)) return false;
  int64_t month0;
  if (__builtin_sub_overflow(pc.month, 1, &month0) || !fit_int(month0, &tm->tm_mon) ||
      !fit_int(pc.day, &tm->tm_mday))
    return false;
  if (pc.n_times || (pc.have_offset && !pc.n_dates && !pc.n_weekdays)) {
    int64_t hour = to_hour(pc.hour, pc.clock);
    if (hour < 0) return false;
    tm->tm_hour = static_cast<int>(hour);
    if (!fit_int(pc.minute, &tm->tm_min) || !fit_int(pc.second.tv_sec, &tm->tm_sec)) return false;
  } else {
    tm->tm_hour = tm->tm_min = tm->tm_sec = 0;
    pc.second.tv_nsec = 0;
  }

  tm->tm_isdst = reference_isdst;
  if (pc.n_dates || pc.n_weekdays || pc.n_times) tm->tm_isdst = -1;
  if (pc.n_local_zones) tm->tm_isdst = pc.local_dst;

  *tm0 = *tm;
  *start = mktime(tm);
  if (mktime_ok(*tm0, *tm, *start)) return true;
  if (!pc.n_zones) return false;

  // The time may not exist in the local zone (a daylight-saving gap) or lie beyond what
  // it can represent, yet exist in the zone the text names: convert in that zone.
  int64_t zone = pc.zone_minutes;
  int64_t abs_zone = zone < 0 ? -zone : zone;
  char tzbuf[64];
  snprintf(tzbuf, sizeof tzbuf, "XXX%s%lld:%02d", zone < 0 ? "" : "-",
           static_cast<long long>(abs_zone / 60), static_cast<int>(abs_zone % 60));
  if (!tz.set(tzbuf)) return false;
  *tm = *tm0;
  *start = mktime(tm);
  return mktime_ok(*tm0, *tm, *start);
}

// Everything after the TZ setting: parse, then convert into *result.
bool parse_and_convert(char const *p, struct timespec const *now, tz_change &tz,
                       struct timespec *result) {
  // The reference is broken down after the TZ setting, so that "now" and the relative
  // items are taken in the zone the text asked for.
  tzset();
  struct tm ref;
  if (!localtime_r(&now->tv_sec, &ref)) return false;

  if (*p == '\0') p = "0";

  date_parse_state pc{};
  pc.input = p;
  pc.year = digit_number{false, int64_t{ref.tm_year} + tm_year_base, 0};
  pc.month = ref.tm_mon + 1;
  pc.day = ref.tm_mday;
  pc.hour = ref.tm_hour;
  pc.minute = ref.tm_min;
  pc.second = timespec{ref.tm_sec, now->tv_nsec};
  pc.clock = clock_24;
  set_local_zone_words(pc);

  if (!yyparse(pc)) return false;

  if (pc.have_timestamp) {
    *result = pc.second;
    return true;
  }

  if (pc.n_times > 1 || pc.n_dates > 1 || pc.n_weekdays > 1 || pc.n_dst > 1 ||
      pc.n_local_zones + pc.n_zones > 1)
    return false;

  struct tm tm, tm0;
  time_t start;
  if (!build_time(pc, ref.tm_isdst, tz, &tm, &tm0, &start)) return false;

  if (pc.n_weekdays && !pc.n_dates) {
    // A weekday alone is today or the next such day; an ordinal counts weeks from there.
    int64_t weeks = pc.weekday_ordinal;
    if (weeks > 0 && tm.tm_wday != pc.weekday) weeks--;
    int64_t shift, mday;
    if (__builtin_mul_overflow(weeks, 7, &shift) ||
        __builtin_add_overflow(shift, (pc.weekday - tm.tm_wday + 7) % 7, &shift) ||
        __builtin_add_overflow(shift, tm.tm_mday, &mday) || !fit_int(mday, &tm.tm_mday))
      return false;
    tm.tm_isdst = -1;
    if (!mktime_succeeded(&tm, &start)) return false;
  }

  if (pc.offset.years || pc.offset.months || pc.offset.days) {
    int64_t year, month, day;
    if (__builtin_add_overflow(tm.tm_year, pc.offset.years, &year) ||
        __builtin_add_overflow(tm.tm_mon, pc.offset.months, &month) ||
        __builtin_add_overflow(tm.tm_mday, pc.offset.days, &day) || !fit_int(year, &tm.tm_year) ||
        !fit_int(month, &tm.tm_mon) || !fit_int(day, &tm.tm_mday))
      return false;
    tm.tm_hour = tm0.tm_hour;
    tm.tm_min = tm0.tm_min;
    tm.tm_sec = tm0.tm_sec;
    tm.tm_isdst = tm0.tm_isdst;
    if (!mktime_succeeded(&tm, &start)) return false;
  }

  int64_t t = start;
  if (pc.n_zones) {
    // mktime read the time in the local zone; move it to the zone the text named.
    struct tm gmt;
    if (!gmtime_r(&start, &gmt)) return false;
    int64_t delta = pc.zone_minutes * 60 - tm_diff(tm, gmt);
    if (__builtin_sub_overflow(t, delta, &t)) return false;
  }

  int64_t d, ns_sum;
  if (__builtin_mul_overflow(pc.offset.hours, 3600, &d) || __builtin_add_overflow(t, d, &t) ||
      __builtin_mul_overflow(pc.offset.minutes, 60, &d) || __builtin_add_overflow(t, d, &t) ||
      __builtin_add_overflow(t, pc.offset.seconds, &t) ||
      __builtin_add_overflow(int64_t{pc.second.tv_nsec}, pc.offset.nanoseconds, &ns_sum))
    return false;
  int64_t carry = ns_sum / billion;
  int64_t ns = ns_sum % billion;
  if (ns < 0) {
    ns += billion;
    carry--;
  }
  time_t final_t;
  if (__builtin_add_overflow(t, carry, &final_t)) return false;
  result->tv_sec = final_t;
  result->tv_nsec = ns;
  return true;
}

}  // namespace

bool get_date(struct timespec *result, char const *text, struct timespec const *now) {
  struct timespec current;
  if (!now) {
    gettime(&current);
    now = &current;
  }

  char const *p = text;
  while (c_isspace(static_cast<unsigned char>(*p))) p++;

  tz_change tz;
  struct timespec value;
  bool ok = apply_tz_setting(&p, tz) && parse_and_convert(p, now, tz, &value);
  // The TZ change is the caller's environment: undo it whatever happened.
  if (!tz.restore()) ok = false;
  if (ok) *result = value;
  return ok;
}
