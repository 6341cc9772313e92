// Checkpoints: progress actions run every so many records read or written.
#include "src/checkpoint.h"

#include <error.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/misc.h"
#include "src/settings.h"
#include "src/system.h"
#include "support/inttostr.h"
#include "support/xalloc.h"

// Keeps a linked list of progress actions and runs the whole list each time the record count
// reaches a multiple of the interval. Option parsing appends parsed actions through
// checkpoint_compile_action; checkpoint_finish_compile must follow, since it supplies whichever of
// interval or action was not given. From then on checkpoint_run counts the records and hands the
// direction to run_checkpoint_actions, which expands the message texts at that moment from the
// shared counter.
checkpoint_action_node *checkpoint_action;
checkpoint_action_node *checkpoint_action_tail;
uint32_t checkpoint;

namespace {

// Appending at the tail keeps the actions in the order given. The zeroed node ends the list and
// leaves the command null, which a plain echo relies on.
checkpoint_action_node *alloc_action(int type) {
  auto *p = static_cast<checkpoint_action_node *>(xzalloc(sizeof(checkpoint_action_node)));
  p->type = type;
  if (checkpoint_action_tail)
    checkpoint_action_tail->next = p;
  else
    checkpoint_action = p;
  checkpoint_action_tail = p;
  return p;
}

bool starts_with(char const *text, char const *prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

[[noreturn]] void action_fatal(char const *format, char const *text) {
  error(0, 0, format, text);
  fatal_exit();
}

char const *write_or_read(bool write) { return write ? "write" : "read"; }

// The terminal is opened at most once per run of the list, and only when an
// action wants it; a terminal that cannot be opened makes those actions quiet.
struct tty_once {
  FILE *stream = nullptr;
  bool tried = false;

  FILE *get() {
    if (!tried) {
      tried = true;
      stream = fopen("/dev/tty", "w");
    }
    return stream;
  }
  // Closes the terminal when run_checkpoint_actions returns, so the next checkpoint opens it
  // afresh.
  ~tty_once() {
    if (stream) fclose(stream);
  }
};

void run_checkpoint_actions(bool write) {
  tty_once tty;
  for (checkpoint_action_node *p = checkpoint_action; p; p = p->next) {
    switch (p->type) {
      case cop_dot:
        fputc('.', stdlis);
        // A dot has no newline after it, so without the flush it could sit in the buffer instead
        // of showing progress.
        fflush(stdlis);
        break;

      case cop_bell:
        if (FILE *t = tty.get()) {
          fputc('\a', t);
          fflush(t);
        }
        break;

      case cop_echo: {
        char const *text = p->v.command;
        if (!text) text = write ? "Write checkpoint %u" : "Read checkpoint %u";
        char *message = expand_checkpoint_string(text, write, checkpoint);
        // The message goes through "%s" because a percent sign left in the user's text must not be
        // taken as a format directive.
        error(0, 0, "%s", message);
        free(message);
        break;
      }

      case cop_ttyout:
        if (FILE *t = tty.get()) {
          char *message = expand_checkpoint_string(p->v.command, write, checkpoint);
          fprintf(t, "%s", message);
          fflush(t);
          free(message);
        }
        break;

      case cop_sleep:
        sleep(static_cast<unsigned>(p->v.seconds));
        break;

      case cop_exec:
        sys_exec_checkpoint_script(p->v.command, *archive_name_cursor,
                                   static_cast<int>(checkpoint));
        break;
    }
  }
}

}  // namespace

char *copy_string_unquote(char const *text) {
  char *s = xstrdup(text);
  size_t len = strlen(s);
  // The length test keeps a lone quote character from being matched with itself as both opening
  // and closing quote.
  if (len >= 2 && (s[0] == '"' || s[0] == '\'') && s[len - 1] == s[0]) {
    s[len - 1] = '\0';
    // Moves the new terminator along with the text: for "ab" in quotes, len is 4 and the 3 bytes
    // moved are a, b and the null.
    memmove(s, s + 1, len - 1);
  }
  unquote_string(s);
  return s;
}

char *expand_checkpoint_string(char const *text, bool write, uint32_t number) {
  char numbuf[UINTMAX_STRSIZE_BOUND];
  char const *num = umaxtostr(number, numbuf);
  char const *dir = write_or_read(write);
  size_t num_len = strlen(num);
  size_t dir_len = strlen(dir);

  // The result is sized exactly: each directive is replaced by its text.
  size_t size = strlen(text);
  // This pass must recognise the same directives as the copying loop below, or the buffer would
  // not fit. With number 120 while writing, "%u: %s" goes from 6 to 7 to 10 bytes, the length of
  // "120: write". Other percent signs are copied as they stand.
  for (char const *p = text; *p; p++)
    if (p[0] == '%' && p[1]) {
      if (p[1] == 's') {
        size = size - 2 + dir_len;
        p++;
      } else if (p[1] == 'u') {
        size = size - 2 + num_len;
        p++;
      }
    }

  char *result = xcharalloc(size + 1);
  char *q = result;
  for (char const *p = text; *p; p++) {
    if (p[0] == '%' && p[1] == 's') {
      memcpy(q, dir, dir_len);
      q += dir_len;
      p++;
    } else if (p[0] == '%' && p[1] == 'u') {
      memcpy(q, num, num_len);
      q += num_len;
      p++;
    } else {
      *q++ = *p;
    }
  }
  *q = '\0';
  return result;
}

void checkpoint_compile_action(char const *text) {
  if (strcmp(text, ".") == 0 || strcmp(text, "dot") == 0) {
    alloc_action(cop_dot);
  } else if (strcmp(text, "bell") == 0) {
    alloc_action(cop_bell);
  } else if (strcmp(text, "echo") == 0) {
    alloc_action(cop_echo);
  } else if (starts_with(text, "echo=")) {
    alloc_action(cop_echo)->v.command = copy_string_unquote(text + 5);
  } else if (starts_with(text, "exec=")) {
    alloc_action(cop_exec)->v.command = copy_string_unquote(text + 5);
  } else if (starts_with(text, "ttyout=")) {
    alloc_action(cop_ttyout)->v.command = copy_string_unquote(text + 7);
  } else if (starts_with(text, "sleep=")) {
    char *end;
    // strtoul leaves errno alone on success, so an old ERANGE would otherwise reject a good
    // number.
    errno = 0;
    unsigned long seconds = strtoul(text + 6, &end, 10);
    // A number too large for the sleep call is no valid timeout either.
    if (*end || errno == ERANGE || seconds > UINT32_MAX)
      action_fatal("%s: not a valid timeout", text);
    alloc_action(cop_sleep)->v.seconds = seconds;
  } else {
    action_fatal("%s: unknown checkpoint action", text);
  }
}

void checkpoint_finish_compile() {
  if (checkpoint_option) {
    if (!checkpoint_action) alloc_action(cop_echo);
  } else if (checkpoint_action) {
    checkpoint_option = 10;
  }
}

void checkpoint_run(bool write) {
  // Returning here also keeps a zero interval from reaching the modulo below.
  if (checkpoint_option == 0) return;
  checkpoint++;
  // With an interval of 10 the actions run at records 10, 20 and so on, not at the first record.
  if (checkpoint % static_cast<uint32_t>(checkpoint_option) == 0) run_checkpoint_actions(write);
}
