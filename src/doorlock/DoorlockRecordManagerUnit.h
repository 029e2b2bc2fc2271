// The door-lock interface's own data in Client.mdb (SQLite): each room's last
// check-in time, and one record per card issue attempt.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/DateTime.h"

struct sqlite3;

namespace orv {

class TDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Not safe for concurrent use: callers serialise it with the door-lock lock
// (DoorlockRequestLock). Apart from OpenDatabase, no operation reports a
// failure: each logs the database's own message text as one log line.
class TDoorlockRecordManager {
 public:
  TDoorlockRecordManager();
  ~TDoorlockRecordManager();
  TDoorlockRecordManager(const TDoorlockRecordManager&) = delete;
  TDoorlockRecordManager& operator=(const TDoorlockRecordManager&) = delete;

  // Opens folder + "Client.mdb" read-write; never creates it. Throws
  // TDatabaseError with the database's message when the file is missing, not
  // a database, or lacks the two tables.
  void OpenDatabase(const std::string& folder);

  // 0 (a zero TDateTime) when the room has no row or an empty time.
  TDateTime GetLastCheckInTime(const std::string& roomKey);
  // Inserts the room when no row changed.
  void UpdateLastCheckInTime(const std::string& roomKey, TDateTime time);
  // Logs "新建房间" + room key on success.
  void InsertRoom(const std::string& roomKey, TDateTime time);
  void InsertIssueCardRecord(const std::string& RegisterId, const std::string& CardNo, const std::string& RoomNo,
                             int CardType, TDateTime LastCheckInTime, TDateTime CheckInTime, TDateTime CheckOutTime,
                             bool IsCopy, const std::string& GuestName, TDateTime OpratingTime);

  const std::string& DatabaseFile() const { return databaseFile_; }
  bool IsConnected() const { return db_ != nullptr; }

 private:
  // The open connection, reopened when the file was missing at start or has
  // been replaced or deleted since (writing on into a deleted file would lose
  // every record silently). Throws TDatabaseError when it cannot be opened.
  sqlite3* Connection();
  void Open();

  std::string databaseFile_;
  sqlite3* db_ = nullptr;  // owned
  unsigned long long device_ = 0, inode_ = 0;  // identity of the file db_ has open
};

}  // namespace orv
