// Door-lock requests: IssueCard, ReadCard, EraseCard.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/MessageHandlerUnit.h"
#include "doorlock/EncoderAccessUnit.h"
#include "platform/DateTime.h"
#include "platform/XmlReader.h"

namespace orv {

class TSysOption;

// The door-lock answer record.
class TResponse {
 public:
  std::string RequestID;  // never assigned: stays empty
  std::string ResultCode;
  std::string ResultMessage;
  int64_t CardNo = 0;

  // The one-line answer text, values inserted as they are.
  std::string ToXml() const;
};

// What issuing a card needs once the request (or the test window) has been read.
struct TIssueCardArgs {
  std::string RegisterId;
  std::string RoomBuildingCode;
  std::string RoomFloorCode;
  std::string RoomNo;
  std::string GuestName;
  TDateTime CheckInTime;   // as the caller wants it recorded (shifted or not)
  TDateTime CheckOutTime;  // the card's end time
  bool IsCopy = false;
};

// Steps shared by a request and the lock test window: choose the start time
// (by the system options), call the driver, keep the room's time and the
// issue record, all within one hold of the door-lock lock, which the caller
// has taken (so it can read the driver's LastMessage for this very card
// before letting go). Returns the driver's result. Throws TRequestError,
// before the driver is called or anything is stored, when now less
// DelayMinutes falls outside the years 1 to 9999, and TClientGoneError
// (after a log line saying so) when the request's connection is given and
// its client has closed it by the time the lock is had: the clerk has been
// told the issue failed, so no card may be made.
bool IssueCardHeld(TEncoderAccess& encoder, const TSysOption& sysOption, const TIssueCardArgs& args, int64_t& CardNo,
                   const TConnection* connection = nullptr) REQUIRES(encoder.Lock());
// The same, taking the door-lock lock for the whole sequence.
bool IssueCardUnderLock(TEncoderAccess& encoder, const TSysOption& sysOption, const TIssueCardArgs& args,
                        int64_t& CardNo, const TConnection* connection = nullptr) EXCLUDES(encoder.Lock());

class TDoorlockMessageHandler : public TMessageHandler {
 public:
  // Both objects outlive the handler.
  TDoorlockMessageHandler(const TSysOption& sysOption, TEncoderAccess& encoder, TActivityView* InfoMemo);

  void HandleMessage(TConnection& Connection, const std::string& Text) override;

  // Throws TRequestError when the request lacks a field or holds a bad
  // date-time, or one that its shift moves outside the years 1 to 9999.
  // With the request's connection, a card is neither issued nor erased for
  // a client that has gone meanwhile (TClientGoneError).
  bool DoIssueCard(const TXmlNode& Root, int64_t& CardNo, const TConnection* connection = nullptr)
      EXCLUDES(encoder_.Lock());
  // Each holds the door-lock lock for the driver call.
  bool DoReadCard(int64_t& CardNo) EXCLUDES(encoder_.Lock());
  bool DoEraseCard(const TConnection* connection = nullptr) EXCLUDES(encoder_.Lock());
  void SendResponse(TConnection& Connection, const TResponse& Response);

 private:
  const TSysOption& sysOption_;
  TEncoderAccess& encoder_;
  TActivityView* InfoMemo_;  // not owned; gets no lines, only the card issued
};

// A request the handler cannot carry out: it ends without an answer.
class TRequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The client closed its connection while its card request waited: nothing
// was done for it, and it ends without an answer.
class TClientGoneError : public TRequestError {
 public:
  using TRequestError::TRequestError;
};

// True for a number other than zero (of any size, fraction or exponent, or
// hexadecimal) or the word "True" in any case.
bool ParseRequestBool(const std::string& text);

}  // namespace orv
