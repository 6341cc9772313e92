// The name of the current locale's character set, as the character-set converter expects it.
#include "support/localcharset.h"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Kept for the whole run once built: the alias file is read at most once.
char const *charset_aliases;

// Running out of memory here is no reason to stop the program: the platform's own name is
// still usable, so the table just stays empty. Hence plain malloc and not xmalloc.
char *empty_table() {
  char *t = static_cast<char *>(malloc(1));
  if (t) *t = '\0';
  return t;
}

// Appends "alias\0name\0" to the table of size *len (without the final NUL); false when
// memory ran out, in which case the table is freed.
bool append_pair(char **table, size_t *len, char const *alias, char const *name) {
  size_t alen = strlen(alias) + 1;
  size_t nlen = strlen(name) + 1;
  char *grown = static_cast<char *>(realloc(*table, *len + alen + nlen + 1));
  if (!grown) {
    free(*table);
    *table = nullptr;
    return false;
  }
  memcpy(grown + *len, alias, alen);
  memcpy(grown + *len + alen, name, nlen);
  *len += alen + nlen;
  *table = grown;
  return true;
}

char *read_alias_stream(FILE *fp) {
  char *table = nullptr;
  size_t len = 0;
  for (;;) {
    int c = getc(fp);
    if (c == EOF) break;
    if (c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '#') {
      do c = getc(fp);
      while (c != EOF && c != '\n');
      if (c == EOF) break;
      continue;
    }
    ungetc(c, fp);
    char alias[51];
    char name[51];
    if (fscanf(fp, "%50s %50s", alias, name) < 2) break;
    if (!append_pair(&table, &len, alias, name)) break;
  }
  if (!table) return empty_table();
  table[len] = '\0';
  return table;
}

char *alias_file_name() {
  char const *dir = getenv("CHARSETALIASDIR");
  if (!dir || !*dir) dir = "/usr/local/lib";
  static char const base[] = "charset.alias";
  size_t dlen = strlen(dir);
  bool slash = dlen > 0 && dir[dlen - 1] != '/';
  char *file_name = static_cast<char *>(malloc(dlen + slash + sizeof base));
  if (!file_name) return nullptr;
  memcpy(file_name, dir, dlen);
  if (slash) file_name[dlen] = '/';
  memcpy(file_name + dlen + slash, base, sizeof base);
  return file_name;
}

}  // namespace

char *read_charset_aliases(char const *file_name) {
  int fd = open(file_name, O_RDONLY | O_NOCTTY);
  if (fd < 0) return empty_table();
  FILE *fp = fdopen(fd, "r");
  if (!fp) {
    close(fd);
    return empty_table();
  }
  char *table = read_alias_stream(fp);
  fclose(fp);
  return table;
}

char const *get_charset_aliases() {
  if (charset_aliases) return charset_aliases;
  char *file_name = alias_file_name();
  char const *table = file_name ? read_charset_aliases(file_name) : nullptr;
  free(file_name);
  charset_aliases = table ? table : "";
  return charset_aliases;
}

char const *charset_alias_lookup(char const *table, char const *codeset) {
  for (char const *p = table; *p; p += strlen(p) + 1) {
    char const *name = p + strlen(p) + 1;
    if (strcmp(codeset, p) == 0 || (p[0] == '*' && p[1] == '\0')) return name;
    p = name;
  }
  return codeset;
}

char const *locale_charset() {
  char const *codeset = nl_langinfo(CODESET);
  if (!codeset) codeset = "";
  codeset = charset_alias_lookup(get_charset_aliases(), codeset);
  return *codeset ? codeset : "ASCII";
}
