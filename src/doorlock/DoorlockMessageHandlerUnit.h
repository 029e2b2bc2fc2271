// Door-lock requests: IssueCard, ReadCard, EraseCard.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core/MessageHandlerUnit.h"
#include "platform/DateTime.h"
#include "platform/XmlReader.h"

namespace orv {

// Refused entry to the driver and the record store: the service is stopping.
class TServiceStopping : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one process-wide lock that keeps the driver and record-store work of
// requests and of the lock test window from overlapping. Used like a mutex
// (std::lock_guard), one holder at a time.
//
// Stopping the service closes it once running requests have had their time:
// the holder finishes its work (a card the encoder has issued still gets its
// records), and nobody else gets in - those waiting and those still to come
// are refused with TServiceStopping - so the driver and the store can be
// taken down as soon as the holder is done.
class TDoorlockRequestLock {
 public:
  // Waits until the lock is free and takes it. Throws TServiceStopping (and
  // logs "接口正在停止，此操作不再执行") when the lock is closed, or is closed
  // while this waits.
  void lock();
  // Takes the lock when it is free and open.
  bool try_lock();
  void unlock();

  // Refuses everyone from now on, waking those who wait. True when someone
  // holds the lock at this moment (and is let finish).
  bool Close();
  // Lets callers in again.
  void Open();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;    // guarded by mutex_
  bool closed_ = false;  // guarded by mutex_
};

TDoorlockRequestLock& DoorlockRequestLock();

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

// Steps shared by a request and the lock test window: choose the start time,
// call the driver, keep the room's time and the issue record. Takes
// DoorlockRequestLock for the whole sequence. Returns the driver's result.
// Throws TRequestError, before the driver is called or anything is stored,
// when now less DelayMinutes falls outside the years 1 to 9999.
bool IssueCardUnderLock(const TIssueCardArgs& args, int64_t& CardNo);

class TDoorlockMessageHandler : public TMessageHandler {
 public:
  explicit TDoorlockMessageHandler(TActivityView* InfoMemo);

  void HandleMessage(TConnection& Connection, const std::string& Text) override;

  // Throws TRequestError when the request lacks a field or holds a bad
  // date-time, or one that its shift moves outside the years 1 to 9999.
  bool DoIssueCard(const TXmlNode& Root, int64_t& CardNo);
  bool DoReadCard(int64_t& CardNo);
  bool DoEraseCard();
  void SendResponse(TConnection& Connection, const TResponse& Response);

 private:
  TActivityView* InfoMemo_;  // not owned; never written
};

// A request the handler cannot carry out: it ends without an answer.
class TRequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True for a number other than zero (of any size, fraction or exponent, or
// hexadecimal) or the word "True" in any case.
bool ParseRequestBool(const std::string& text);

}  // namespace orv
