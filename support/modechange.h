// Permission changes written like chmod's argument: compiled once, applied to many modes.
#ifndef SUPPORT_MODECHANGE_H
#define SUPPORT_MODECHANGE_H

#include <sys/types.h>

// How a record's value is to be taken.
enum mode_change_flag : char {
  MODE_DONE = 0,  // ends the list
  MODE_ORDINARY_CHANGE = 1,
  MODE_X_IF_ANY_X = 2,     // X: execute only for directories or already executable files
  MODE_COPY_EXISTING = 3,  // u, g or o after the operator: copy that class's bits
};

struct mode_change {
  char op;           // '=', '+' or '-'
  char flag;         // a mode_change_flag
  mode_t affected;   // bits the who-letters select; 0 means "not given, honour the umask"
  mode_t value;      // bits the permission letters name
  mode_t mentioned;  // bits the change names explicitly
};

// Compiles an octal or symbolic mode into a list ended by a MODE_DONE record, which
// the caller releases with free(); null when the text is not a valid mode.
mode_change *mode_compile(char const *text);

// A list that sets the mode of a file to that of ref_file; null when it cannot be examined.
mode_change *mode_create_from_ref(char const *ref_file);

// The list { '=' all bits to mode, mentioning the given bits }.
mode_change *make_node_op_equals(mode_t mode, mode_t mentioned);

// Applies changes to the permission bits of oldmode (07777 of it; the rest is dropped).
// When pmode_bits is given it receives the bits the changes set or cleared explicitly.
mode_t mode_adjust(mode_t oldmode, bool dir, mode_t umask_value, mode_change const *changes,
                   mode_t *pmode_bits);

// The mode whose bits are those of the traditional octal number n.
mode_t octal_to_mode(unsigned int n);

#endif
