// Name transformations: sed-like s/regex/replacement/flags expressions given with --transform.
#ifndef SRC_TRANSFORM_H
#define SRC_TRANSFORM_H

// The kinds of names an expression can apply to (bits of a name-type mask).
inline constexpr int XFORM_REGFILE = 1;  // member names
inline constexpr int XFORM_LINK = 2;     // hard-link targets
inline constexpr int XFORM_SYMLINK = 4;  // symbolic-link targets
inline constexpr int XFORM_ALL = XFORM_REGFILE | XFORM_LINK | XFORM_SYMLINK;

// The name-type mask given to expressions parsed from now on ("flags=" changes it).
extern int transform_flags;

// Parses every ";"-separated expression of one --transform argument and appends
// them to the list; a bad expression is a usage error (message, then usage(2)).
void set_transform_expr(char const *arg);

// Parses one expression or one "flags=" item; returns the text after it.
char const *parse_transform_expr(char const *expr);

// Adds (r, h, s) or removes (R, H, S) one name type; returns true for any other letter.
bool parse_xform_flags(int *mask, char letter);

// Receives the transformed text; its result, which may point into the text, becomes the name.
using transform_callback = char const *(*)(char const *text, void *data);

// Applies, in order, every expression whose mask includes name_type, each to the
// output of the one before, then the callback when there is one. *name must be
// malloc'ed; it is replaced by a new copy of the result. Returns true when an
// expression applied or a callback was given; otherwise *name is left alone.
bool transform_name_fp(char **name, int name_type, transform_callback fun, void *data);

// transform_name_fp without a callback.
bool transform_name(char **name, int name_type);

// Frees every parsed expression and resets transform_flags, so that the list can
// be built again from scratch.
void release_transform_exprs();

#endif
