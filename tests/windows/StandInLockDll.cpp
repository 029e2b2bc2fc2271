// A stand-in for a vendor's 32-bit LockDll.dll: the six functions with the
// Windows API calling convention (__stdcall), doing nothing. Built by
// link-32bit.sh with undecorated and with decorated export names.
#include "driver/LockDll.h"

extern "C" {

int32_t ORV_LOCKDLL_CALL StartSession(int32_t, const char*, const char*, int32_t) { return 0; }
int32_t ORV_LOCKDLL_CALL EndSession() { return 0; }
int32_t ORV_LOCKDLL_CALL NewKey(int32_t, const char*, const char*, const char*, const char*, const char*, int32_t,
                                int32_t, int32_t, int64_t* CardNo) {
  *CardNo = 1;
  return 0;
}
int32_t ORV_LOCKDLL_CALL DupKey(int32_t, const char*, const char*, const char*, const char*, const char*, int32_t,
                                int32_t, int32_t, int64_t* CardNo) {
  *CardNo = 2;
  return 0;
}
int32_t ORV_LOCKDLL_CALL ReadKeyCard(int32_t, char*, char*, char*, char*, char*, char*, int64_t* CardNo, int32_t*,
                                     int32_t*) {
  *CardNo = 1;
  return 0;
}
int32_t ORV_LOCKDLL_CALL EraseKeyCard(int32_t, int32_t) { return 0; }

}  // extern "C"
