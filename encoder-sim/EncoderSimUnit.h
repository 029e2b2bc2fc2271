// A one-slot key-card encoder in software, behind the six exports of the
// lock library. Its card state lives in EncoderSim.ini and every call leaves
// one line in EncoderSim.log, both in the library's folder (or in
// $ENCODERSIM_DIR, which tests use to keep their state apart).
#pragma once

#include <cstdint>
#include <string>

#include "platform/Mutex.h"

namespace orv::sim {

// Statuses the simulated encoder answers with, as the vendor's library does.
inline constexpr uint32_t kStatusNoCard = 0x8010000C;
inline constexpr uint32_t kStatusBlankCard = 0xFFFF0003;
inline constexpr uint32_t kStatusBadPort = 0xFFFF0008;
inline constexpr uint32_t kStatusNoSession = 0xFFFF1001;
inline constexpr uint32_t kStatusBadSystemParameters = 0xFFFF3002;
// The simulator's own: a null pointer where the call needs a text or an out
// variable, and a state file that could not be written (the card is then
// not reported as issued).
inline constexpr uint32_t kStatusNullArgument = 0xFFFFF001;
inline constexpr uint32_t kStatusStateNotSaved = 0xFFFFF002;

// Longest wait DelayMs may ask for, so a mistyped value cannot hang a caller.
inline constexpr int kMaxDelayMs = 60000;

// The texts of one NewKey/DupKey call.
struct TKeyData {
  int32_t Port = 0;
  const char* Room = nullptr;
  const char* CommonDoor = nullptr;
  const char* LiftFloor = nullptr;
  const char* Validity = nullptr;
  const char* Guest = nullptr;
  int32_t Arg7 = 0, Arg8 = 0, Arg9 = 0;
};

struct TReadBuffers {
  char* Buffer[6] = {};
  int32_t* Value1 = nullptr;
  int32_t* Value2 = nullptr;
};

// One per process. Every call holds mutex_ (and an exclusive flock on the
// state folder, for other processes) from start to end, including DelayMs:
// there is one encoder and its operations never overlap. Nothing throws.
class TEncoderSim {
 public:
  static TEncoderSim& Instance();

  int32_t StartSession(int32_t softwareNo, const char* server, const char* user, int32_t dbFlag) EXCLUDES(mutex_);
  int32_t EndSession() EXCLUDES(mutex_);
  // NewKey (copy false) and DupKey (copy true). On success *cardNo receives
  // the issued card's number; on failure it is left alone.
  int32_t WriteKey(bool copy, const TKeyData& key, int64_t* cardNo) EXCLUDES(mutex_);
  int32_t ReadKeyCard(int32_t port, const TReadBuffers& out, int64_t* cardNo) EXCLUDES(mutex_);
  int32_t EraseKeyCard(int32_t port, int32_t arg2) EXCLUDES(mutex_);

 private:
  TEncoderSim() = default;

  TMutex mutex_;
  bool sessionOpen_ GUARDED_BY(mutex_) = false;
};

// The folder of EncoderSim.ini and EncoderSim.log, with its trailing "/":
// $ENCODERSIM_DIR when set and not empty, else the library's own folder.
std::string StateFolder();

}  // namespace orv::sim
