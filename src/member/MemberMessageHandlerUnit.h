// Member-card requests: WriteMemberCard and ReadMemberCard.
#pragma once

#include <stdexcept>
#include <string>

#include "core/MessageHandlerUnit.h"
#include "platform/Error.h"
#include "platform/XmlReader.h"

namespace orv::member {

// The member-card answer record (distinct from the door-lock one). All fields
// start empty; RequestID is never filled.
class TResponse {
 public:
  std::string RequestID;
  std::string ResultCode;
  std::string ResultMessage;
  std::string CardNo;
  std::string Password;
  std::string ExpireDate;
  std::string GuestName;
  std::string Score;

  // The one-line <DoorResponse> answer. Element order differs from field
  // order: Password comes last. Values are XML-escaped, so a name holding
  // "&" or "<" cannot break the answer or add an element.
  std::string ToXml() const;
};

}  // namespace orv::member

namespace orv {

class TBaseMember;

// A request that cannot be carried out: not XML, a missing child, a read flag
// that is not an integer. It ends the connection without an answer.
class TMemberRequestError : public TError {
 public:
  using TError::TError;
};

class TMemberMessageHandler : public TMessageHandler {
 public:
  // Backend: the member-card back-end of the serving mode, which outlives
  // the handler; null when none is configured.
  TMemberMessageHandler(TBaseMember* Backend, TActivityView* InfoMemo);

  // Logs the request, carries out a write or read through the back-end and answers
  // once; any other type gets no answer. Throws TMemberRequestError for a
  // request it cannot read. The answer itself is not logged.
  void HandleMessage(TConnection& Connection, const std::string& Text) override;

  // Children 1 to 4 are the card number and the three further texts, child 5
  // the optional channel (-1 when absent or not an integer). Throws
  // TMemberRequestError with fewer than five children; false when no back-end.
  bool DoWriteCard(const TXmlNode& Root);
  // Calls the back-end's ReadCard with the same arguments; false, outputs untouched,
  // when no back-end.
  bool DoReadCard(bool ReadFlag, const char** CardNo, const char** Password, const char** ExpireDate,
                  const char** GuestName, const char** Score, int Channel);
  // The answer as UTF-8 plus one zero byte, in one write; a failed write is ignored.
  void SendResponse(TConnection& Connection, const member::TResponse& Response);

 private:
  TBaseMember* backend_;     // not owned; may be null
  TActivityView* InfoMemo_;  // not owned; never written
};

}  // namespace orv
