// The lock vendor's encoder library, libLockDll.so, bound when the program
// loads. Texts are zero-terminated and never null; statuses are 0 for success.
//
// What a vendor builds: a shared library named libLockDll.so that exports
// these six functions, with C linkage (no name mangling) and exactly these
// arguments, in the platform's standard C calling convention:
//   - Linux x86-64: the System V AMD64 convention (the compiler's default);
//   - Linux i386: cdecl (the caller removes the arguments; the default);
//   - 32-bit Windows (LockDll.Dll): __stdcall, the Windows API convention (the
//     library removes the arguments), undecorated export names;
//   - 64-bit Windows: the one Windows x64 convention.
// ORV_LOCKDLL_CALL stands on every declaration so each platform gets its own.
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
// program's own folder only.
inline constexpr char kLockDllName[] = "libLockDll.so";

// The six exports, in the order above.
inline constexpr const char* kLockDllExports[] = {"StartSession", "EndSession",  "NewKey",
                                                  "DupKey",       "ReadKeyCard", "EraseKeyCard"};

// The loader binds a missing function only when it is first called, and then
// ends the whole process. So the program asks first: empty when the encoder
// library it was loaded with defines all six exports itself; otherwise a
// message for the operator naming the library and every export it lacks.
std::string CheckLockDll();

}  // namespace orv
