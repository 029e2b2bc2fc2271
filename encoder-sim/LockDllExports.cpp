// The six C exports of libLockDll.so, handed to the simulated encoder.
//
// On Windows the simulator is a vendor's LockDll.dll: it takes and gives its
// texts in the vendor's code page (GBK), as LockDll.h says. Its own state and
// journal stay UTF-8 like every other file of the project, so the texts are
// converted here, at the library's edge.
#include "driver/LockDll.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "EncoderSimUnit.h"
#include "platform/Text.h"

using orv::sim::TEncoderSim;

namespace {

constexpr size_t kReadBufferSize = 128;  // each of ReadKeyCard's six buffers

// A text the caller handed in, as UTF-8; a null pointer stays null.
class TInText {
 public:
  explicit TInText(const char* text) {
#ifdef _WIN32
    if (text) utf8_ = orv::CodePageToUtf8(text, orv::kLockDllCodePage);
#else
    if (text) utf8_ = text;
#endif
  }
  const char* Get() const { return utf8_ ? utf8_->c_str() : nullptr; }

 private:
  std::optional<std::string> utf8_;
};

// A buffer the simulator filled with UTF-8, turned into the caller's code
// page in place (never longer: GBK takes two bytes where UTF-8 takes three).
void ToCallerText(char* buffer, size_t size) {
#ifdef _WIN32
  if (!buffer) return;
  const std::string text = orv::Utf8ToCodePage(std::string(buffer, ::strnlen(buffer, size)), orv::kLockDllCodePage);
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
#else
  (void)buffer;
  (void)size;
#endif
}

}  // namespace

extern "C" {

int32_t ORV_LOCKDLL_CALL StartSession(int32_t SoftwareNo, const char* Server, const char* User, int32_t DBFlag) {
  return TEncoderSim::Instance().StartSession(SoftwareNo, TInText(Server).Get(), TInText(User).Get(), DBFlag);
}

int32_t ORV_LOCKDLL_CALL EndSession() { return TEncoderSim::Instance().EndSession(); }

int32_t ORV_LOCKDLL_CALL NewKey(int32_t PortNo, const char* RoomNo, const char* CommonDoor, const char* LiftFloor,
               const char* Validity, const char* GuestName, int32_t Arg7, int32_t Arg8, int32_t Arg9,
               int64_t* CardNo) {
  const TInText room(RoomNo), commonDoor(CommonDoor), liftFloor(LiftFloor), validity(Validity), guest(GuestName);
  const orv::sim::TKeyData key{PortNo, room.Get(), commonDoor.Get(), liftFloor.Get(), validity.Get(), guest.Get(),
                               Arg7,   Arg8,       Arg9};
  return TEncoderSim::Instance().WriteKey(false, key, CardNo);
}

int32_t ORV_LOCKDLL_CALL DupKey(int32_t PortNo, const char* RoomNo, const char* CommonDoor, const char* LiftFloor,
               const char* Validity, const char* GuestName, int32_t Arg7, int32_t Arg8, int32_t Arg9,
               int64_t* CardNo) {
  const TInText room(RoomNo), commonDoor(CommonDoor), liftFloor(LiftFloor), validity(Validity), guest(GuestName);
  const orv::sim::TKeyData key{PortNo, room.Get(), commonDoor.Get(), liftFloor.Get(), validity.Get(), guest.Get(),
                               Arg7,   Arg8,       Arg9};
  return TEncoderSim::Instance().WriteKey(true, key, CardNo);
}

int32_t ORV_LOCKDLL_CALL ReadKeyCard(int32_t PortNo, char* Buffer1, char* Buffer2, char* Buffer3, char* Buffer4, char* Buffer5,
                    char* Buffer6, int64_t* CardNo, int32_t* Value1, int32_t* Value2) {
  const orv::sim::TReadBuffers out{{Buffer1, Buffer2, Buffer3, Buffer4, Buffer5, Buffer6}, Value1, Value2};
  const int32_t status = TEncoderSim::Instance().ReadKeyCard(PortNo, out, CardNo);
  if (status == 0) {
    for (char* buffer : out.Buffer) ToCallerText(buffer, kReadBufferSize);
  }
  return status;
}

int32_t ORV_LOCKDLL_CALL EraseKeyCard(int32_t PortNo, int32_t Arg2) { return TEncoderSim::Instance().EraseKeyCard(PortNo, Arg2); }

}  // extern "C"
