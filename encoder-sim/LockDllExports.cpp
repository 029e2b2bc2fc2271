// The six C exports of libLockDll.so, handed to the simulated encoder.
#include "driver/LockDll.h"

#include "EncoderSimUnit.h"

using orv::sim::TEncoderSim;

extern "C" {

int32_t ORV_LOCKDLL_CALL StartSession(int32_t SoftwareNo, const char* Server, const char* User, int32_t DBFlag) {
  return TEncoderSim::Instance().StartSession(SoftwareNo, Server, User, DBFlag);
}

int32_t ORV_LOCKDLL_CALL EndSession() { return TEncoderSim::Instance().EndSession(); }

int32_t ORV_LOCKDLL_CALL NewKey(int32_t PortNo, const char* RoomNo, const char* CommonDoor, const char* LiftFloor,
               const char* Validity, const char* GuestName, int32_t Arg7, int32_t Arg8, int32_t Arg9,
               int64_t* CardNo) {
  const orv::sim::TKeyData key{PortNo, RoomNo, CommonDoor, LiftFloor, Validity, GuestName, Arg7, Arg8, Arg9};
  return TEncoderSim::Instance().WriteKey(false, key, CardNo);
}

int32_t ORV_LOCKDLL_CALL DupKey(int32_t PortNo, const char* RoomNo, const char* CommonDoor, const char* LiftFloor,
               const char* Validity, const char* GuestName, int32_t Arg7, int32_t Arg8, int32_t Arg9,
               int64_t* CardNo) {
  const orv::sim::TKeyData key{PortNo, RoomNo, CommonDoor, LiftFloor, Validity, GuestName, Arg7, Arg8, Arg9};
  return TEncoderSim::Instance().WriteKey(true, key, CardNo);
}

int32_t ORV_LOCKDLL_CALL ReadKeyCard(int32_t PortNo, char* Buffer1, char* Buffer2, char* Buffer3, char* Buffer4, char* Buffer5,
                    char* Buffer6, int64_t* CardNo, int32_t* Value1, int32_t* Value2) {
  const orv::sim::TReadBuffers out{{Buffer1, Buffer2, Buffer3, Buffer4, Buffer5, Buffer6}, Value1, Value2};
  return TEncoderSim::Instance().ReadKeyCard(PortNo, out, CardNo);
}

int32_t ORV_LOCKDLL_CALL EraseKeyCard(int32_t PortNo, int32_t Arg2) { return TEncoderSim::Instance().EraseKeyCard(PortNo, Arg2); }

}  // extern "C"
