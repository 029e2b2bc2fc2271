// What the fuzz targets share: a scratch program folder with the shared
// objects created once per process, a connection that keeps what a handler
// writes, and a door-lock driver that needs no encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/BaseDoorlockUnit.h"
#include "core/MessageHandlerUnit.h"

namespace orv {
struct TSharedObjects;
}

namespace orv::fuzz {

// Stops the process with a message when an invariant does not hold, so the
// fuzzer (or the corpus replay) reports the input that broke it.
void Require(bool condition, const char* what, std::string_view input);

// Creates, once per process, a scratch program folder (on /dev/shm where
// there is one, so the database and the log cost little) holding an empty
// Client.mdb from the shipped schema and an Option.ini with both record
// switches on, then the shared objects for it. Removed again at exit.
const std::string& SharedFolder();
// The shared objects on that folder.
TSharedObjects& Shared();

// Keeps a long run from filling the disk: every few thousand calls the log
// and the stored rows are emptied.
void Housekeeping();

// The request as the listener hands it over: the bytes before the first zero
// byte (at most 16384 of them; longer input gives no value), decoded.
bool RequestText(const uint8_t* data, size_t size, std::string& text);

// True when the bytes, without their final zero byte, are a well-formed XML
// document whose root element has the given name.
bool IsAnswerDocument(const std::string& bytes, const char* rootName);

class TRecordingConnection : public TConnection {
 public:
  bool Write(std::string_view bytes) override {
    writes_.emplace_back(bytes);
    return true;
  }
  const std::vector<std::string>& Writes() const { return writes_; }

 private:
  std::vector<std::string> writes_;
};

// Issues increasing card numbers; refuses while Refuse is set.
class TFuzzDoorlock : public TBaseDoorlock {
 public:
  bool Refuse = false;
  bool IssueCard(const std::string&, const std::string&, const std::string&, const std::string&, const std::string&,
                 TDateTime, TDateTime, TDateTime, TDateTime, bool, int64_t& CardNo) override {
    if (Refuse) return false;
    CardNo = ++lastCard_;
    return true;
  }
  bool ReadCard(int64_t& CardNo) override {
    if (Refuse) return false;
    CardNo = lastCard_;
    return true;
  }
  bool EraseCard() override { return !Refuse; }

 private:
  int64_t lastCard_ = 0;
};

}  // namespace orv::fuzz
