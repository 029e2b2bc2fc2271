// What the Windows implementations of the platform layer share: UTF-8 <->
// UTF-16 for the system's wide-character calls, and Windows error codes as
// errno values, so callers see the same errors as on POSIX. Windows only.
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

namespace orv::win {

// UTF-16 from UTF-8 and back; invalid sequences become U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// The errno value closest to a GetLastError() / WSAGetLastError() code.
int ErrnoFromWin32(unsigned long error);
// Sets errno from GetLastError() and returns false, for "return Fail();".
bool Fail();

}  // namespace orv::win

#endif
