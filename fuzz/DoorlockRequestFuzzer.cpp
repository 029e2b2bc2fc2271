// Request bytes through the door-lock handler, as the listener hands them
// over: whatever arrives, the handler answers at most once and only with a
// well-formed DoorResponse, or ends the request with its own error and no
// answer. Behind it: a real Client.mdb, both record switches on, and a driver
// that succeeds or refuses.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "core/SharedObjectsUnit.h"
#include "core/SysOptionUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orv;
  static fuzz::TFuzzDoorlock driver;
  static const bool ready = [] {
    fuzz::Shared().Encoder.SetDoorlock(&driver);
    return true;
  }();
  (void)ready;

  std::string text;
  if (!fuzz::RequestText(data, size, text)) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  driver.Refuse = size % 4 == 0;

  fuzz::TRecordingConnection connection;
  bool refused = false;
  try {
    TDoorlockMessageHandler handler(fuzz::Shared().SysOption, fuzz::Shared().Encoder, nullptr);
    handler.HandleMessage(connection, text);
  } catch (const TRequestError&) {
    refused = true;  // the listener closes such a connection without an answer
  }
  const auto& writes = connection.Writes();
  fuzz::Require(writes.size() <= 1, "more than one answer", input);
  if (refused) fuzz::Require(writes.empty(), "an answer to a request that was refused", input);
  if (!writes.empty()) {
    fuzz::Require(fuzz::IsAnswerDocument(writes[0], "DoorResponse"), "the answer is not a DoorResponse document",
                  input);
    const bool failed = writes[0].find("<ResultCode>500</ResultCode>") != std::string::npos;
    const bool succeeded = writes[0].find("<ResultCode>200</ResultCode>") != std::string::npos;
    fuzz::Require(failed != succeeded, "the answer carries neither 200 nor 500", input);
    if (driver.Refuse) fuzz::Require(failed, "200 although the driver refused", input);
  }
  fuzz::Housekeeping();
  return 0;
}
