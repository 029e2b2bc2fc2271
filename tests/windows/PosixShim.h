// Included first in every test file of the Windows build: the few POSIX calls
// the shared test files make that MinGW lacks in that form, mapped to their
// Windows runtime equivalents. Tests not meaningful on Windows are left out
// by name (WindowsTests.cmake), not mapped here.
#pragma once

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <sys/stat.h>

#include <stdlib.h>
#include <string.h>

inline int mkdir(const char* path, int /*mode*/) { return ::_mkdir(path); }

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && ::getenv(name)) return 0;
  return ::_putenv_s(name, value);
}
inline int unsetenv(const char* name) { return ::_putenv_s(name, ""); }

// Replaces the trailing XXXXXX and makes the folder; null on failure.
inline char* mkdtemp(char* pattern) {
  if (::_mktemp_s(pattern, ::strlen(pattern) + 1) != 0) return nullptr;
  return ::_mkdir(pattern) == 0 ? pattern : nullptr;
}
#endif
