// Included first in every test file of the Windows build: the few POSIX calls
// the shared test files make that MinGW lacks in that form, mapped to their
// Windows runtime equivalents. Tests not meaningful on Windows are left out
// by name (WindowsTests.cmake), not mapped here.
#pragma once

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <sys/stat.h>

inline int mkdir(const char* path, int /*mode*/) { return ::_mkdir(path); }
#endif
