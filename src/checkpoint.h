// Checkpoints: progress actions run every so many records read or written.
#ifndef SRC_CHECKPOINT_H
#define SRC_CHECKPOINT_H

#include <cstdint>

enum checkpoint_opcode {
  cop_dot = 0,
  cop_bell = 1,
  cop_echo = 2,
  cop_ttyout = 3,
  cop_sleep = 4,
  cop_exec = 5
};

// One action of the list, in the order the actions were given.
struct checkpoint_action_node {
  checkpoint_action_node *next;
  int type;  // enum checkpoint_opcode
  union {
    char *command;          // echo, ttyout and exec; none for a plain echo; owned
    unsigned long seconds;  // sleep
  } v;
};

extern checkpoint_action_node *checkpoint_action;  // head of the list (null: empty)
extern checkpoint_action_node *checkpoint_action_tail;
extern uint32_t checkpoint;  // records counted so far

// Parses one --checkpoint-action value and appends its action; an unknown
// action or a bad sleep value is fatal.
void checkpoint_compile_action(char const *text);
// After option parsing: an interval without actions echoes, actions without
// an interval run every 10 records.
void checkpoint_finish_compile();
// Counts one record (write tells the direction) and runs the actions when the
// count reaches a multiple of the interval.
void checkpoint_run(bool write);

// The message text with "%s" as "write" or "read" and "%u" as the number; a new text.
char *expand_checkpoint_string(char const *text, bool write, uint32_t number);
// A value text without its enclosing quotes, with backslash escapes resolved; a new text.
char *copy_string_unquote(char const *text);

#endif
