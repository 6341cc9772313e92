// Remembering a working directory and coming back to it.
#ifndef SUPPORT_SAVE_CWD_H
#define SUPPORT_SAVE_CWD_H

// A descriptor of the directory (3 or higher), or -1 and its absolute name.
struct saved_cwd {
  int desc;
  char *name;  // owned; only when no descriptor could be kept
};

// 0, or -1 with errno when neither a descriptor nor the name could be had.
int save_cwd(struct saved_cwd *cwd);
// Goes back to the saved directory: 0, or -1 with errno.
int restore_cwd(struct saved_cwd const *cwd);
// Closes the descriptor and releases the name.
void free_cwd(struct saved_cwd *cwd);

// The working directory's name as a new text, or null with errno; running out
// of memory ends the program.
char *xgetcwd();

#endif
