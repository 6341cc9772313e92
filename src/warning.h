// Optional warnings switched off and on by keyword (--warning).
#ifndef SRC_WARNING_H
#define SRC_WARNING_H

#include <cstdint>

inline constexpr uint32_t WARN_ALONE_ZERO_BLOCK = 0x00001;
inline constexpr uint32_t WARN_BAD_DUMPDIR = 0x00002;
inline constexpr uint32_t WARN_CACHEDIR = 0x00004;
inline constexpr uint32_t WARN_CONTIGUOUS_CAST = 0x00008;
inline constexpr uint32_t WARN_FILE_CHANGED = 0x00010;
inline constexpr uint32_t WARN_FILE_IGNORED = 0x00020;
inline constexpr uint32_t WARN_FILE_REMOVED = 0x00040;
inline constexpr uint32_t WARN_FILE_SHRANK = 0x00080;
inline constexpr uint32_t WARN_FILE_UNCHANGED = 0x00100;
inline constexpr uint32_t WARN_FILENAME_WITH_NULS = 0x00200;
inline constexpr uint32_t WARN_IGNORE_ARCHIVE = 0x00400;
inline constexpr uint32_t WARN_IGNORE_NEWER = 0x00800;
inline constexpr uint32_t WARN_NEW_DIRECTORY = 0x01000;
inline constexpr uint32_t WARN_RENAME_DIRECTORY = 0x02000;
inline constexpr uint32_t WARN_SYMLINK_CAST = 0x04000;
inline constexpr uint32_t WARN_TIMESTAMP = 0x08000;
inline constexpr uint32_t WARN_UNKNOWN_CAST = 0x10000;
inline constexpr uint32_t WARN_UNKNOWN_KEYWORD = 0x20000;
inline constexpr uint32_t WARN_XDEV = 0x40000;
// Every warning but those that only verbose runs want.
inline constexpr uint32_t WARN_ALL = 0xffffffff & ~(WARN_NEW_DIRECTORY | WARN_RENAME_DIRECTORY);
inline constexpr uint32_t WARN_VERBOSE_WARNINGS = WARN_NEW_DIRECTORY | WARN_RENAME_DIRECTORY;

extern uint32_t warning_option;

inline bool warning_enabled(uint32_t bit) { return (warning_option & bit) != 0; }

// "none", a keyword, or a keyword after "no-"; a bad keyword ends the program.
void set_warning_option(char const *arg);

#endif
