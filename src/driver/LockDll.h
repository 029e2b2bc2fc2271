// The lock vendor's encoder library, libLockDll.so, bound when the program
// loads. Texts are zero-terminated and never null; statuses are 0 for success.
#pragma once

#include <cstdint>

// The six functions are the library's whole interface; a library built with
// hidden visibility (the simulator) exports exactly these.
#define ORV_LOCKDLL_EXPORT __attribute__((visibility("default")))

extern "C" {

ORV_LOCKDLL_EXPORT int32_t StartSession(int32_t SoftwareNo, const char* Server, const char* User, int32_t DBFlag);
ORV_LOCKDLL_EXPORT int32_t EndSession();
ORV_LOCKDLL_EXPORT int32_t NewKey(int32_t PortNo, const char* RoomNo, const char* CommonDoor, const char* LiftFloor,
                                  const char* Validity, const char* GuestName, int32_t Arg7, int32_t Arg8,
                                  int32_t Arg9, int64_t* CardNo);
ORV_LOCKDLL_EXPORT int32_t DupKey(int32_t PortNo, const char* RoomNo, const char* CommonDoor, const char* LiftFloor,
                                  const char* Validity, const char* GuestName, int32_t Arg7, int32_t Arg8,
                                  int32_t Arg9, int64_t* CardNo);
// The six buffers are 128 bytes each; the library may fill them and the two integers.
ORV_LOCKDLL_EXPORT int32_t ReadKeyCard(int32_t PortNo, char* Buffer1, char* Buffer2, char* Buffer3, char* Buffer4,
                                       char* Buffer5, char* Buffer6, int64_t* CardNo, int32_t* Value1,
                                       int32_t* Value2);
ORV_LOCKDLL_EXPORT int32_t EraseKeyCard(int32_t PortNo, int32_t Arg2);

}  // extern "C"
