// The door-lock interface's record store, whichever [SysOption] RecordStore
// names: Client.mdb beside the program (TClientDatabaseStore) or the store
// shared by several desks on PostgreSQL (TSharedRecordStore). Each room's last
// check-in time, and one record per card issue attempt.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "doorlock/DoorlockRequestLockUnit.h"
#include "recordstore/HeldRecordsRetryUnit.h"
#include "recordstore/HeldRecordsUnit.h"
#include "recordstore/RecordStoreUnit.h"
#include "platform/DateTime.h"

namespace orv {

// Hands every operation to the store that is open (TRecordStore), and writes
// what it holds back without waiting for a card once the program serves.
// The operations that read or write records run under the door-lock lock:
// TEncoderAccess owns the manager and hands it out only to the lock's
// holder. Apart from the two Open functions none reports a
// failure (the store logs it, and holds back a write it cannot take now).
// Until a store is opened, Client.mdb's store without a file holds every
// write back in memory.
class TDoorlockRecordManager {
 public:
  // retryWait: how soon records held back are tried again (the wait then
  // doubles, up to thirty times it, while the store still cannot take them);
  // a shared store's server, once it failed, is not asked again for twice it.
  explicit TDoorlockRecordManager(std::chrono::milliseconds retryWait = std::chrono::seconds(1));
  ~TDoorlockRecordManager();
  TDoorlockRecordManager(const TDoorlockRecordManager&) = delete;
  TDoorlockRecordManager& operator=(const TDoorlockRecordManager&) = delete;

  // Client.mdb in the folder (TClientDatabaseStore::Open): throws
  // TDatabaseError with the database's message when the file is missing or
  // not a database; the store still serves then, holding writes back.
  void OpenDatabase(const std::string& folder);

  // The shared store on PostgreSQL instead of Client.mdb, for the URI that
  // [SysOption] RecordStore names; held-back records go to folder +
  // "RecordStore-held". Throws TDatabaseError with the reason (the password
  // never in it) when the URI is not one, the server cannot be reached,
  // refuses the login or its database is not UTF-8: the store still serves
  // then, holding every write back until the server takes them.
  // The Windows build has no PostgreSQL client: there it always throws,
  // saying that the shared store is not available.
  void OpenSharedStore(const std::string& uri, const std::string& folder);
  bool IsShared() const { return shared_; }

  // 0 (a zero TDateTime) when the room has no row or an empty time.
  TDateTime GetLastCheckInTime(const std::string& roomKey);
  // Inserts the room when no row changed.
  void UpdateLastCheckInTime(const std::string& roomKey, TDateTime time);
  // Logs "新建房间" + room key on success.
  void InsertRoom(const std::string& roomKey, TDateTime time);
  void InsertIssueCardRecord(const std::string& RegisterId, const std::string& CardNo, const std::string& RoomNo,
                             int CardType, TDateTime LastCheckInTime, TDateTime CheckInTime, TDateTime CheckOutTime,
                             bool IsCopy, const std::string& GuestName, TDateTime OpratingTime);

  // Client.mdb's path (empty with the shared store, or before OpenDatabase).
  const std::string& DatabaseFile() const { return databaseFile_; }
  bool IsConnected() const;
  // Cards whose records are held back, not yet in the store (room times
  // held beside them are not counted). Safe to read from any thread: the
  // main window shows it.
  size_t HeldRecords() const;

  // From now on, held records are written as soon as the store takes them,
  // by a thread of its own that takes lock, the door-lock lock, for each try
  // when it is free (the program calls this once it serves; callers of the
  // operations above then hold that lock, as they must).
  void RetryHeldInBackground(TDoorlockRequestLock& lock);
  // One such try, under the lock: writes what is held if the store takes it.
  void RetryHeld();

  static constexpr size_t kMaxHeldRecords = THeldRecords::kMaxHeldRecords;

  using TRecord = orv::TRecord;

 private:
  friend class TRecordBatch;
  friend class TRoomLock;
  void BeginBatch();
  void EndBatch();
  void BeginRoom(const std::string& roomKey);
  void EndRoom();

  std::unique_ptr<THeldRecordsRetry> retry_;  // stopped first of all (the destructor)
  std::unique_ptr<TRecordStore> store_;       // never null
  std::string databaseFile_;
  bool shared_ = false;
  std::chrono::milliseconds retryWait_;
};

}  // namespace orv
