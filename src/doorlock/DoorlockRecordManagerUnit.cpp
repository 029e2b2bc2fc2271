/*
 * Hands every record operation to whichever TRecordStore is open, replacing it with Client.mdb's
 * store or the shared PostgreSQL store on request, and owns the background retry of writes the
 * store has held back. Each of the three write operations fills one TRecord of its own kind and
 * passes it to the store's Write, while reads go straight through. The retry's callbacks reach the
 * store through this object, so the retry is stopped before the store is released.
 */
#include "doorlock/DoorlockRecordManagerUnit.h"

#include <utility>

#include "recordstore/ClientDatabaseStoreUnit.h"
#ifndef _WIN32
#include "recordstore/SharedRecordStoreUnit.h"
#endif

namespace orv {

// A store without a file is in place from construction, so store_ is never null, even before
// either Open call.
TDoorlockRecordManager::TDoorlockRecordManager(std::chrono::milliseconds retryWait)
    : store_(std::make_unique<TClientDatabaseStore>()), retryWait_(retryWait) {}

TDoorlockRecordManager::~TDoorlockRecordManager() {
  retry_.reset();  // no try runs while the store writes what it holds and closes
  store_.reset();
}

void TDoorlockRecordManager::OpenDatabase(const std::string& folder) {
  // The reference is taken before the move because store_ only sees a TRecordStore. Open runs
  // last, so when it throws, store_, shared_ and databaseFile_ already describe the new store,
  // which goes on serving by holding writes back.
  auto store = std::make_unique<TClientDatabaseStore>();
  TClientDatabaseStore& client = *store;
  store_ = std::move(store);
  shared_ = false;
  databaseFile_ = ClientDatabaseFile(folder);
  client.Open(folder);
}

void TDoorlockRecordManager::OpenSharedStore(const std::string& uri, const std::string& folder) {
#ifdef _WIN32
  (void)uri;
  (void)folder;
  throw TDatabaseError(
      "Option.ini 的 [SysOption] RecordStore 指定了共享记录库（PostgreSQL），Windows 版不支持共享记录库："
      "请删去这一项，使用本机的 Client.mdb");
#else
  // With the default retryWait of one second, a failed server is not asked again for two seconds.
  auto store = std::make_unique<TSharedRecordStore>(uri, folder, 2 * retryWait_);
  TSharedRecordStore& shared = *store;
  store_ = std::move(store);
  shared_ = true;
  databaseFile_.clear();
  shared.Open();
#endif
}

bool TDoorlockRecordManager::IsConnected() const { return store_->IsConnected(); }

size_t TDoorlockRecordManager::HeldRecords() const { return store_->HeldCards(); }

void TDoorlockRecordManager::RetryHeldInBackground(TDoorlockRequestLock& lock) {
  // A second call does nothing, so at most one retry thread runs.
  if (retry_) return;
  THeldRecordsRetry::TTarget target;
  // The store is opened before the program serves and not replaced after.
  target.Holding = [this] { return store_->AnyHeld(); };
  target.Answers = [this] { return store_->MayTakeWrites(); };
  target.Retry = [this, &lock] {
    // A lock that is held or closed makes this try report false instead of waiting, so a
    // background write never queues ahead of a waiting request.
    if (!lock.try_lock()) return false;
    store_->RetryHeld();
    lock.unlock();
    return true;
  };
  target.FirstWait = retryWait_;
  // With the default one second, the waits run 1, 2, 4 seconds and so on, up to 30 seconds.
  target.LongestWait = 30 * retryWait_;
  retry_ = std::make_unique<THeldRecordsRetry>(std::move(target));
}

void TDoorlockRecordManager::RetryHeld() { store_->RetryHeld(); }

void TDoorlockRecordManager::BeginBatch() { store_->BeginBatch(); }
void TDoorlockRecordManager::EndBatch() { store_->EndBatch(); }
void TDoorlockRecordManager::BeginRoom(const std::string& roomKey) { store_->BeginRoom(roomKey); }
void TDoorlockRecordManager::EndRoom() { store_->EndRoom(); }

TDateTime TDoorlockRecordManager::GetLastCheckInTime(const std::string& roomKey) {
  return store_->GetLastCheckInTime(roomKey);
}

void TDoorlockRecordManager::UpdateLastCheckInTime(const std::string& roomKey, TDateTime time) {
  TRecord r;
  r.Kind = TRecord::TKind::RoomTime;
  r.RoomNo = roomKey;
  r.Time = time;
  store_->Write(r);
}

void TDoorlockRecordManager::InsertRoom(const std::string& roomKey, TDateTime time) {
  TRecord r;
  r.Kind = TRecord::TKind::NewRoom;
  r.RoomNo = roomKey;
  r.Time = time;
  store_->Write(r);
}

void TDoorlockRecordManager::InsertIssueCardRecord(const std::string& RegisterId, const std::string& CardNo,
                                                   const std::string& RoomNo, int CardType, TDateTime LastCheckInTime,
                                                   TDateTime CheckInTime, TDateTime CheckOutTime, bool IsCopy,
                                                   const std::string& GuestName, TDateTime OpratingTime) {
  TRecord r;
  r.Kind = TRecord::TKind::IssueCard;
  r.RegisterId = RegisterId;
  r.CardNo = CardNo;
  r.RoomNo = RoomNo;
  r.CardType = CardType;
  // Time carries the start the card was actually issued with; the start the request asked for goes
  // in CheckInTime.
  r.Time = LastCheckInTime;
  r.CheckInTime = CheckInTime;
  r.CheckOutTime = CheckOutTime;
  r.IsCopy = IsCopy;
  r.GuestName = GuestName;
  r.OpratingTime = OpratingTime;
  store_->Write(r);
}

}  // namespace orv
