// The lock vendor's encoder library (libLockDll.so; LockDll.dll on Windows),
// bound when the program loads. Texts are zero-terminated and never null;
// statuses are 0 for success.
//
// What a vendor builds: a shared library named libLockDll.so (Windows:
// LockDll.dll) that exports these six functions, with C linkage (no name
// mangling) and exactly these arguments, in the platform's standard calling
// convention:
//   - Linux x86-64: the System V AMD64 convention (the compiler's default);
//   - Linux i386: cdecl (the caller removes the arguments; the default);
//   - 32-bit Windows: __stdcall, the Windows API convention (the library
//     removes the arguments). Export names undecorated ("NewKey"), as a .def
//     file or /EXPORT makes them; a library exporting the compiler's
//     decorated names ("_NewKey@40") is taken by a build configured with
//     -DORV_LOCKDLL_DECORATED=ON. The program binds through an import library
//     made from encoder-sim/LockDll.def, so the export names are its only tie;
//   - 64-bit Windows: the one Windows x64 convention, undecorated names.
// ORV_LOCKDLL_CALL stands on every declaration so each platform gets its own.
//
// Texts: UTF-8 on Linux. On Windows every text handed to the library, and
// read back from it, is in the vendor's code page, GBK (936): a vendor DLL for
// Chinese front desks reads narrow text as the ANSI code page of a Chinese
// Windows, whatever the code page of the machine it runs on.
#pragma once

#include <cstdint>
#include <string>

#if defined(_WIN32)
#define ORV_LOCKDLL_EXPORT
#else
// The six functions are the library's whole interface; the simulator hides
// everything else, so it exports exactly these.
#define ORV_LOCKDLL_EXPORT __attribute__((visibility("default")))
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define ORV_LOCKDLL_CALL __stdcall
#else
#define ORV_LOCKDLL_CALL
#endif

extern "C" {

ORV_LOCKDLL_EXPORT int32_t ORV_LOCKDLL_CALL StartSession(int32_t SoftwareNo, const char* Server, const char* User,
                                                         int32_t DBFlag);
ORV_LOCKDLL_EXPORT int32_t ORV_LOCKDLL_CALL EndSession();
ORV_LOCKDLL_EXPORT int32_t ORV_LOCKDLL_CALL NewKey(int32_t PortNo, const char* RoomNo, const char* CommonDoor,
                                                   const char* LiftFloor, const char* Validity,
                                                   const char* GuestName, int32_t Arg7, int32_t Arg8, int32_t Arg9,
                                                   int64_t* CardNo);
ORV_LOCKDLL_EXPORT int32_t ORV_LOCKDLL_CALL DupKey(int32_t PortNo, const char* RoomNo, const char* CommonDoor,
                                                   const char* LiftFloor, const char* Validity,
                                                   const char* GuestName, int32_t Arg7, int32_t Arg8, int32_t Arg9,
                                                   int64_t* CardNo);
// The six buffers are 128 bytes each; the library may fill them and the two integers.
ORV_LOCKDLL_EXPORT int32_t ORV_LOCKDLL_CALL ReadKeyCard(int32_t PortNo, char* Buffer1, char* Buffer2, char* Buffer3,
                                                        char* Buffer4, char* Buffer5, char* Buffer6, int64_t* CardNo,
                                                        int32_t* Value1, int32_t* Value2);
ORV_LOCKDLL_EXPORT int32_t ORV_LOCKDLL_CALL EraseKeyCard(int32_t PortNo, int32_t Arg2);

}  // extern "C"

namespace orv {

// The name the program is linked against; the library is looked for in the
// program's own folder only (on Windows the program's folder comes first in
// the loader's search, and the program refuses a LockDll.dll loaded from
// anywhere else).
#ifdef _WIN32
inline constexpr char kLockDllName[] = "LockDll.dll";
#else
inline constexpr char kLockDllName[] = "libLockDll.so";
#endif

// The six exports, in the order above, as the library's export table names them.
#if defined(_WIN32) && !defined(_WIN64) && defined(ORV_LOCKDLL_DECORATED)
inline constexpr const char* kLockDllExports[] = {"_StartSession@16", "_EndSession@0",   "_NewKey@40",
                                                  "_DupKey@40",       "_ReadKeyCard@40", "_EraseKeyCard@8"};
#else
inline constexpr const char* kLockDllExports[] = {"StartSession", "EndSession",  "NewKey",
                                                  "DupKey",       "ReadKeyCard", "EraseKeyCard"};
#endif

// The code page of the texts the library takes and gives on Windows (GBK).
inline constexpr unsigned kLockDllCodePage = 936;

// A text as the library takes it (UTF-8 in; GBK out on Windows, unchanged
// elsewhere), and a text the library gave back, as UTF-8.
std::string ToLockDllText(const std::string& utf8);
std::string FromLockDllText(const std::string& text);

// The loader binds a missing function only when it is first called, and then
// ends the whole process. So the program asks first: empty when the encoder
// library it was loaded with defines all six exports itself; otherwise a
// message for the operator naming the library and every export it lacks.
std::string CheckLockDll();

}  // namespace orv
