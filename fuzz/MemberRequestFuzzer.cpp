// Request bytes through the member-card handler with the simulated card
// device behind it: at most one answer, always a well-formed DoorResponse
// whatever the request wrote onto the card, or the handler's own error and
// no answer.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "member/MemberMessageHandlerUnit.h"
#include "member/SimMemberUnit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orv;
  static const std::string& folder = fuzz::SharedFolder();
  static const bool cardWritten = [] {
    std::ofstream(folder + "MemberSim.ini", std::ios::binary)
        << "[Card]\r\nPresent=1\r\nCardNo=M0001\r\nPassword=1234\r\nExpireDate=2030-12-31\r\n"
           "GuestName=张三 & <李四>\r\nScore=100\r\nChannel=-1\r\n";
    return true;
  }();
  static TSimMember member(folder);
  (void)cardWritten;

  std::string text;
  if (!fuzz::RequestText(data, size, text)) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  fuzz::TRecordingConnection connection;
  bool refused = false;
  try {
    TMemberMessageHandler handler(&member, nullptr);
    handler.HandleMessage(connection, text);
  } catch (const TMemberRequestError&) {
    refused = true;
  }
  const auto& writes = connection.Writes();
  fuzz::Require(writes.size() <= 1, "more than one answer", input);
  if (refused) fuzz::Require(writes.empty(), "an answer to a request that was refused", input);
  if (!writes.empty()) {
    fuzz::Require(fuzz::IsAnswerDocument(writes[0], "DoorResponse"), "the answer is not a DoorResponse document",
                  input);
  }
  fuzz::Housekeeping();
  return 0;
}
