// The name of the current locale's character set, as the character-set converter expects it.
#ifndef SUPPORT_LOCALCHARSET_H
#define SUPPORT_LOCALCHARSET_H

// The character set of the current locale after the alias table has mapped it; never empty
// ("ASCII" when the platform names none). The text belongs to the module.
char const *locale_charset();

// The alias table, read on the first call from charset.alias in $CHARSETALIASDIR (or
// /usr/local/lib) and kept for the run: pairs of NUL-terminated texts (alias, canonical
// name) ended by an empty text.
char const *get_charset_aliases();

// Reads an alias file into a new table of the same layout (an empty table when the file
// cannot be read or holds no pair); null only when even the empty table cannot be had.
char *read_charset_aliases(char const *file_name);

// The canonical name the table gives codeset: the first pair whose alias is codeset or "*"
// decides; codeset itself when none does.
char const *charset_alias_lookup(char const *table, char const *codeset);

#endif
