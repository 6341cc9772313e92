// Permission changes written like chmod's argument: compiled once, applied to many modes.
#include "support/modechange.h"

#include <sys/stat.h>

#include <cstdlib>

#include "support/xalloc.h"

// The archive formats store the traditional octal bits, so the platform's bits must be them.
static_assert(S_ISUID == 04000 && S_ISGID == 02000 && S_ISVTX == 01000);
// The masks below are octal literals combined with the platform's S_ names, so the two must agree
// bit for bit.
static_assert(S_IRUSR == 0400 && S_IWUSR == 0200 && S_IXUSR == 0100);
static_assert(S_IRWXG == 070 && S_IRWXO == 07);

namespace {

constexpr mode_t set_id_bits = S_ISUID | S_ISGID;
constexpr mode_t all_mode_bits = 07777;
constexpr mode_t read_bits = 0444;
constexpr mode_t write_bits = 0222;
constexpr mode_t exec_bits = 0111;

bool is_op(char c) { return c == '=' || c == '+' || c == '-'; }

// Each class includes its special bit, so "u+s" can reach set-user-id and "o+t" the sticky bit.
// Zero means the character is no class letter and ends the scan in compile_symbolic.
mode_t who_bits(char c) {
  switch (c) {
    case 'u':
      return S_ISUID | S_IRWXU;
    case 'g':
      return S_ISGID | S_IRWXG;
    case 'o':
      return S_ISVTX | S_IRWXO;
    case 'a':
      return all_mode_bits;
    default:
      return 0;
  }
}

// Letters name their bits for all classes at once; the affected mask narrows them later, so "g+s"
// is 06000 & 02070 = 02000. Zero ends the letter list.
mode_t perm_bits(char c) {
  switch (c) {
    case 'r':
      return read_bits;
    case 'w':
      return write_bits;
    case 'x':
      return exec_bits;
    case 's':
      return set_id_bits;
    case 't':
      return S_ISVTX;
    default:
      return 0;
  }
}

mode_change *compile_octal(char const *text) {
  mode_t value = 0;
  for (char const *p = text; *p; p++) {
    if (!('0' <= *p && *p <= '7')) return nullptr;
    value = value * 8 + (*p - '0');
    // Checking after each digit keeps value small, so a long text cannot overflow it.
    if (value > all_mode_bits) return nullptr;
  }
  // An octal mode names every permission bit and the sticky bit, but the set-id bits only
  // when it sets them: "755" on a set-group-id directory keeps it set-group-id.
  return make_node_op_equals(value, (value & set_id_bits) | (all_mode_bits & ~set_id_bits));
}

// Reads one operator and the permission or class letters after it into *change.
void compile_action(char const **pp, mode_t affected, mode_change *change) {
  char const *p = *pp;
  change->op = *p++;
  change->affected = affected;
  switch (*p) {
    case 'u':
      // The value is only the mask of the source class; mode_adjust fills in the actual bits. One
      // class letter is taken, so "g=uw" stops at the w and compile_symbolic rejects it.
      change->flag = MODE_COPY_EXISTING, change->value = S_IRWXU, p++;
      break;
    case 'g':
      change->flag = MODE_COPY_EXISTING, change->value = S_IRWXG, p++;
      break;
    case 'o':
      change->flag = MODE_COPY_EXISTING, change->value = S_IRWXO, p++;
      break;
    default:
      change->flag = MODE_ORDINARY_CHANGE;
      change->value = 0;
      // The list may be empty: "u=" leaves value 0 and clears the class. X can be mixed with other
      // letters, since it changes the flag and not the value.
      for (;; p++) {
        if (*p == 'X') {
          change->flag = MODE_X_IF_ANY_X;
        } else if (mode_t bits = perm_bits(*p)) {
          change->value |= bits;
        } else {
          break;
        }
      }
  }
  // This decides whether a directory's set-id bits are touched: "g=rx" mentions 0050 and keeps
  // them, "g-s" mentions 02000 and clears that bit.
  change->mentioned = affected ? affected & change->value : change->value;
  *pp = p;
}

mode_change *compile_symbolic(char const *text) {
  size_t ops = 0;
  // Each operator yields one record, so counting them first sizes the array, with one more for the
  // MODE_DONE record.
  for (char const *p = text; *p; p++) ops += is_op(*p);
  mode_change *changes = static_cast<mode_change *>(xnmalloc(ops + 1, sizeof *changes));
  size_t used = 0;
  char const *p = text;
  for (;;) {
    mode_t affected = 0;
    for (mode_t bits; (bits = who_bits(*p)) != 0; p++) affected |= bits;
    // A clause needs an operator, so an empty text, a lone "u" and a trailing comma all fail here.
    if (!is_op(*p)) break;
    // Several actions may share the class letters, as in "u=r+w".
    do {
      compile_action(&p, affected, &changes[used++]);
    } while (is_op(*p));
    if (*p == ',') {
      p++;
      continue;
    }
    if (*p != '\0') break;
    changes[used] = mode_change{'=', MODE_DONE, 0, 0, 0};
    return changes;
  }
  free(changes);
  return nullptr;
}

}  // namespace

mode_change *make_node_op_equals(mode_t mode, mode_t mentioned) {
  mode_change *p = static_cast<mode_change *>(xnmalloc(2, sizeof *p));
  // A nonzero affected mask keeps mode_adjust from applying the umask.
  p[0] = mode_change{'=', MODE_ORDINARY_CHANGE, all_mode_bits, mode, mentioned};
  p[1] = mode_change{'=', MODE_DONE, 0, 0, 0};
  return p;
}

mode_change *mode_compile(char const *text) {
  if ('0' <= *text && *text <= '7') return compile_octal(text);
  return compile_symbolic(text);
}

mode_change *mode_create_from_ref(char const *ref_file) {
  struct stat st;
  if (stat(ref_file, &st) != 0) return nullptr;
  // Mentioning every bit makes the set-id bits of the reference replace those of a directory too.
  return make_node_op_equals(st.st_mode & all_mode_bits, all_mode_bits);
}

mode_t mode_adjust(mode_t oldmode, bool dir, mode_t umask_value, mode_change const *changes,
                   mode_t *pmode_bits) {
  mode_t newmode = oldmode & all_mode_bits;
  mode_t mentioned_bits = 0;
  // Records apply in order, each to the result of the one before, so in "u=rwx,g=u" the copy sees
  // the new owner bits.
  for (; changes->flag != MODE_DONE; changes++) {
    mode_t affected = changes->affected;
    // Directories keep set-id bits a change does not name: they steer inheritance.
    mode_t omit = dir ? set_id_bits & ~changes->mentioned : 0;
    mode_t value = changes->value;
    if (changes->flag == MODE_COPY_EXISTING) {
      // Takes the source class's current bits, then spreads each kind to all classes for the mask
      // below to narrow. With 0640 and "g=u", 0600 spreads to 0666, is cut to 0060, and the mode
      // becomes 0660.
      value &= newmode;
      value |= ((value & read_bits ? read_bits : 0) | (value & write_bits ? write_bits : 0) |
                (value & exec_bits ? exec_bits : 0));
    } else if (changes->flag == MODE_X_IF_ANY_X) {
      // Tests the mode as changed so far: "a+X" turns 0744 into 0755 but leaves a 0644 file alone.
      if (dir || (newmode & exec_bits)) value |= exec_bits;
    }
    // Without class letters the umask limits the change: "+w" under umask 022 adds just 0200, so
    // 0444 becomes 0644.
    value &= (affected ? affected : ~umask_value) & ~omit;
    switch (changes->op) {
      case '=': {
        // Bits outside the named classes survive, as do the omitted set-id bits. Octal 755 on a
        // 02755 directory therefore leaves 02755.
        mode_t preserved = (affected ? ~affected : 0) | omit;
        mentioned_bits |= ~preserved & all_mode_bits;
        newmode = (newmode & preserved) | value;
        break;
      }
      case '+':
        mentioned_bits |= value;
        newmode |= value;
        break;
      case '-':
        mentioned_bits |= value;
        newmode &= ~value;
        break;
    }
  }
  if (pmode_bits) *pmode_bits = mentioned_bits;
  return newmode;
}

// No translation is needed, since the assertions above tie the platform's bits to the octal ones.
mode_t octal_to_mode(unsigned int n) { return n & all_mode_bits; }
