#include "recordstore/SharedRecordStoreUnit.h"

#include <functional>

#include <algorithm>
#include <utility>

#include "core/LogFileUnit.h"
#include "platform/FileSystem.h"

namespace orv {
namespace {

}  // namespace

TSharedRecordStore::TSharedRecordStore(std::string uri, const std::string& folder,
                                       std::chrono::milliseconds retryInterval)
    : uri_(std::move(uri)),
      name_(RedactedUri(uri_)),
      folder_(folder),
      retryInterval_(retryInterval),
      held_(name_, SharedHeldFile(folder)) {}

TSharedRecordStore::~TSharedRecordStore() {
  const TLockGuard lock(mutex_);
  inCard_ = false;
  Alone();
  if (inTransaction_ || !pending_.empty()) Commit();
  nextAttempt_ = {};  // one more try, however recent the last
  // Called within LastTry, still under mutex_ (the analysis sees no further
  // than the std::function).
  held_.LastTry(std::function<std::string()>([this]() REQUIRES(mutex_) {
    WriteHeld();
    return awayReason_;
  }));
}

bool TSharedRecordStore::IsConnected() const {
  const TLockGuard lock(mutex_);
  return conn_ != nullptr && conn_->Ok();
}

std::string TSharedRecordStore::SpillFile() const {
  const TLockGuard lock(mutex_);
  return held_.File();
}

TSharedRecordStore::TCall::TCall(TSharedRecordStore& store) : store_(store), start_(TPgClock::now()) {
  const TPgClock::duration left = std::max(store_.budget_, TPgClock::duration::zero());
  deadline_ = start_ + std::min<TPgClock::duration>(kCallTimeout, left);
  if (store_.conn_) store_.conn_->SetDeadline(deadline_);
}

TSharedRecordStore::TCall::~TCall() { store_.budget_ -= TPgClock::now() - start_; }

void TSharedRecordStore::Alone() {
  if (!inCard_) budget_ = kCardBudget;
}

bool TSharedRecordStore::Answers(const std::string& uri) {
  try {
    const TPgConnection probe(uri, TPgClock::now() + kCallTimeout);
    return true;
  } catch (const TPgError&) {
    return false;
  }
}

void TSharedRecordStore::Open() {
  const TLockGuard lock(mutex_);
  Alone();
  if (held_.Empty()) {
    held_.Load();
    // A desk that kept its records in Client.mdb before: what it could not
    // write there goes to this store now, ahead of the rest.
    held_.TakeOver(ClientDatabaseFile(folder_), ClientHeldFile(folder_));
    for (const TRecord& r : held_.Records()) Remember(r);
  }
  TPgConnection* conn = Connection(false);
  if (!conn) throw TDatabaseError("无法连接记录库 " + name_ + ": " + awayReason_);
  // Each table serves on its own: one missing fails only its own statements.
  for (const char* probe : {"select RoomNo, LastCheckInTime from T_Room limit 0",
                            "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, "
                            "IsCopy, GuestName, OpratingTime from T_IssueCardRecord limit 0"}) {
    if (!Connection()) break;
    try {
      const TCall call(*this);
      conn_->Exec(probe);
    } catch (const TPgError& e) {
      if (e.StoreUnavailable()) {
        Lose(e, false);
        break;
      }
      Log(e.what());
    }
  }
  Alone();
  WriteHeld();
}

TPgConnection* TSharedRecordStore::Connection(bool logFailure) {
  if (conn_ && conn_->Ok()) return conn_.get();
  if (conn_) Lose("与记录库的连接已断开", false);
  const auto now = std::chrono::steady_clock::now();
  if (now < nextAttempt_) return nullptr;
  try {
    const TCall call(*this);
    conn_ = std::make_unique<TPgConnection>(uri_, call.Deadline());
  } catch (const TPgError& e) {
    // Not again for a while: a card must not wait on a dead server each time.
    nextAttempt_ = std::chrono::steady_clock::now() + retryInterval_;
    const bool wasAvailable = awayReason_.empty();
    awayReason_ = e.what();
    if (wasAvailable && logFailure) Log("无法连接记录库 " + name_ + ": " + awayReason_);
    return nullptr;
  }
  if (!awayReason_.empty()) {
    Log("已连接记录库 " + name_);
    awayReason_.clear();
  }
  inTransaction_ = false;
  roomLocked_ = false;
  return conn_.get();
}

bool TSharedRecordStore::Lose(const TPgError& e, bool mayRetry) {
  // A connection the server dropped (a restart, an idle connection ended)
  // says nothing about the server now: connecting again is tried at once.
  // One that timed out or failed otherwise waits retryInterval_.
  const bool dropped = e.SqlState().empty() && !e.TimedOut() && !e.NotUtf8Database();
  Lose(e.what(), !dropped);
  return dropped && mayRetry && Connection() != nullptr;
}

bool TSharedRecordStore::Lose(const std::string& reason, bool failed) {
  conn_.reset();  // the server rolls the open transaction back
  inTransaction_ = false;
  roomLocked_ = false;
  heldInTx_ = false;
  if (failed) nextAttempt_ = std::chrono::steady_clock::now() + retryInterval_;
  if (awayReason_.empty()) Log("记录库 " + name_ + " 暂时无法使用: " + reason);
  awayReason_ = reason;
  return false;
}

void TSharedRecordStore::Rollback() {
  inTransaction_ = false;
  roomLocked_ = false;
  try {
    const TCall call(*this);
    conn_->Exec("rollback");
  } catch (const TPgError& e) {
    Lose(e, false);
  }
}

TPgConnection::TQuery TSharedRecordStore::Statement(const TRecord& r, bool replay) {
  auto time = [](TDateTime t) -> std::optional<std::string> {
    if (t.IsZero()) return std::nullopt;
    return FormatStorageDateTime(t);
  };
  switch (r.Kind) {
    case TRecord::TKind::RoomTime:
      // A held-back time only where the server has none later: another desk
      // may have issued a newer card for the room meanwhile.
      return {std::string("insert into T_Room(RoomNo, LastCheckInTime) values($1, $2) on conflict (RoomNo) do update "
                          "set LastCheckInTime = excluded.LastCheckInTime") +
                  (replay ? " where T_Room.LastCheckInTime is null or T_Room.LastCheckInTime < excluded.LastCheckInTime"
                          : "") +
                  " returning xmax = 0",
              {r.RoomNo, time(r.Time)}};
    case TRecord::TKind::NewRoom:
      return {"insert into T_Room(RoomNo, LastCheckInTime) values($1, $2) on conflict (RoomNo) do nothing returning true",
              {r.RoomNo, time(r.Time)}};
    case TRecord::TKind::IssueCard:
      break;
  }
  return {"insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, "
          "CheckOutTime, IsCopy, GuestName, OpratingTime)\r\n"
          " values($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
          {r.RegisterId, r.CardNo, r.RoomNo, std::to_string(r.CardType), time(r.Time), time(r.CheckInTime),
           time(r.CheckOutTime), std::string(r.IsCopy ? "true" : "false"), r.GuestName, time(r.OpratingTime)}};
}

void TSharedRecordStore::Applied(const TRecord& r, pg_result* result) {
  // The room rows say whether the statement made the room (true) or changed it.
  if (r.Kind != TRecord::TKind::IssueCard && ResultRows(result) == 1 && ResultText(result, 0, 0) == "t") {
    Log("新建房间" + r.RoomNo);
  }
}

void TSharedRecordStore::Remember(const TRecord& r) {
  if (r.Kind != TRecord::TKind::IssueCard) known_[r.RoomNo] = r.Time;
}

void TSharedRecordStore::Write(const TRecord& r) {
  const TLockGuard lock(mutex_);
  Alone();
  Remember(r);
  const bool inCard = batching_ || roomLocked_;
  // Called within HoldBehind, still under mutex_.
  const bool behind = !heldInTx_ && held_.HoldBehind(r, inCard, std::function<bool()>([this, inCard]() REQUIRES(mutex_) {
                                     if (!inCard) return WriteHeld();
                                     heldInTx_ = Connection() != nullptr;  // they go with the card's commit
                                     return heldInTx_;
                                   }));
  if (behind) return;
  if (!Connection()) {
    held_.Hold({r}, awayReason_);
    return;
  }
  // A room made for a copy card is written (and logged) before the encoder
  // issues the card, in the room's transaction, as Client.mdb does; the
  // card's other records go with its commit: one round trip for the card.
  if (inCard && !(r.Kind == TRecord::TKind::NewRoom && !heldInTx_ && pending_.empty())) {
    pending_.push_back(r);
    return;
  }
  const std::vector<TRecord> left = WriteOneByOne({r}, 0);
  if (!left.empty()) held_.Hold(left, awayReason_);
}

std::vector<TRecord> TSharedRecordStore::WriteOneByOne(const std::vector<TRecord>& records,
                                                                           size_t replayed, size_t* refused) {
  bool retried = false;
  for (size_t i = 0; i < records.size(); ++i) {
    if (!Connection()) return {records.begin() + static_cast<std::ptrdiff_t>(i), records.end()};
    const TPgConnection::TQuery q = Statement(records[i], i < replayed);
    std::vector<const char*> params;
    for (const auto& p : q.Params) params.push_back(p ? p->c_str() : nullptr);
    try {
      const TCall call(*this);
      const TPgResult result = conn_->Exec(q.Sql, params);
      Applied(records[i], result.get());
    } catch (const TPgError& e) {
      if (e.StoreUnavailable()) {
        if (!retried && Lose(e, true)) {
          retried = true;
          --i;  // the same record on the new connection
          continue;
        }
        if (conn_) Lose(e, false);
        return {records.begin() + static_cast<std::ptrdiff_t>(i), records.end()};
      }
      // A fault of the statement or of the record's content (a character
      // the database cannot hold): as the embedded store, logged and not
      // kept; the log is where the record is found.
      Log(std::string(e.what()) + ": " + THeldRecords::Describe(records[i]));
      if (inTransaction_) Rollback();  // the failure took the transaction (and the room's lock) with it
      if (refused && i < replayed) ++*refused;
    }
  }
  return {};
}

void TSharedRecordStore::Commit() {
  std::vector<TRecord> pending = std::exchange(pending_, {});
  for (int attempt = 0;; ++attempt) {
    std::vector<TRecord> records;
    const size_t heldCount = heldInTx_ ? held_.Size() : 0;
    if (heldInTx_) records.assign(held_.Records().begin(), held_.Records().end());
    records.insert(records.end(), pending.begin(), pending.end());
    if (records.empty()) {
      if (inTransaction_) {
        inTransaction_ = roomLocked_ = false;
        try {
          const TCall call(*this);
          conn_->Exec("commit");  // only the room's lock: nothing to keep
        } catch (const TPgError& e) {
          Lose(e, false);
        }
      }
      return;
    }
    if (!Connection()) {
      // Lost since (the server rolled back any transaction): held stays held.
      heldInTx_ = false;
      held_.Hold(std::move(pending), awayReason_);
      return;
    }
    std::vector<TPgConnection::TQuery> queries;
    const bool begin = !inTransaction_;
    if (begin) queries.push_back({"begin", {}});
    for (size_t i = 0; i < records.size(); ++i) queries.push_back(Statement(records[i], i < heldCount));
    queries.push_back({"commit", {}});
    try {
      std::vector<TPgResult> results;
      {
        const TCall call(*this);
        results = conn_->ExecPipeline(queries);
      }
      inTransaction_ = roomLocked_ = false;
      if (ResultCommand(results.back().get()) != "COMMIT") throw TPgError("the transaction was rolled back", "40000");
      for (size_t i = 0; i < records.size(); ++i) Applied(records[i], results[i + (begin ? 1 : 0)].get());
    } catch (const TPgError& e) {
      if (e.StoreUnavailable()) {
        const bool withHeld = heldInTx_;
        if (attempt == 0 && Lose(e, true)) {
          heldInTx_ = withHeld;  // the server rolled all of it back: sent again, whole, on the new connection
          continue;
        }
        if (conn_) Lose(e, false);
        heldInTx_ = false;
        held_.Hold(std::move(pending), e.what());  // behind the held ones, which stay
        return;
      }
      // One statement failed on its own and took the transaction with it:
      // the others are written alone, the failing one logged as the embedded
      // store logs it.
      Rollback();
      if (!conn_) {
        heldInTx_ = false;
        held_.Hold(std::move(pending), awayReason_);
        return;
      }
      size_t refused = 0;
      const std::vector<TRecord> left = WriteOneByOne(records, heldCount, &refused);
      heldInTx_ = false;
      if (left.empty()) {
        if (heldCount > 0) held_.Written(heldCount, refused);
        return;
      }
      // What the server could not take stays held, in order.
      const size_t done = records.size() - left.size();
      if (heldCount > 0) {
        if (done >= heldCount) {
          held_.Written(heldCount, refused);
        } else {
          held_.Drop(done);
          held_.Hold(std::move(pending), awayReason_);
          return;
        }
      }
      held_.Hold({left.begin(), left.end()}, awayReason_);
      return;
    }
    if (heldCount > 0) {
      heldInTx_ = false;
      held_.Written(heldCount, 0);
    }
    return;
  }
}

bool TSharedRecordStore::WriteHeld() {
  if (held_.Empty() || heldInTx_) return true;
  if (!Connection()) return false;
  heldInTx_ = true;
  Commit();
  return held_.Empty();
}

void TSharedRecordStore::RetryHeld() {
  const TLockGuard lock(mutex_);
  if (inCard_ || held_.Empty()) return;
  Alone();
  nextAttempt_ = {};  // the caller has just seen the server answer
  WriteHeld();
}

void TSharedRecordStore::BeginBatch() {
  const TLockGuard lock(mutex_);
  if (!inCard_) {
    inCard_ = true;
    budget_ = kCardBudget;
  }
  batching_ = true;
  held_.Defer();  // a card's records held back go to the file in one append
}

void TSharedRecordStore::EndBatch() {
  const TLockGuard lock(mutex_);
  batching_ = false;
  if (!lockedRoom_.empty()) return;  // commits with the room's transaction
  held_.CardEnded();
  Commit();
  held_.Sync();
  inCard_ = false;
}

void TSharedRecordStore::BeginRoom(const std::string& roomKey) {
  const TLockGuard lock(mutex_);
  inCard_ = true;
  budget_ = kCardBudget;
  lockedRoom_ = roomKey;
  roomLocked_ = false;
  if (inTransaction_) return;
  for (int attempt = 0; attempt < 2; ++attempt) {
    TPgConnection* conn = Connection();
    if (!conn) return;
    try {
      inTransaction_ = true;
      const TCall call(*this);
      conn->ExecPipeline(
          {{"begin", {}}, {"select pg_advisory_xact_lock(hashtextextended($1, 0))", {"T_Room " + roomKey}}});
      roomLocked_ = true;
      return;
    } catch (const TPgError& e) {
      if (e.SqlState() == "57014" || e.SqlState() == "55P03" || !e.StoreUnavailable()) {
        // Another desk has held the room too long (or the lock failed on its
        // own): the card goes on without it.
        Log("房间" + roomKey + " 未能加锁: " + e.what());
        Rollback();
        return;
      }
      if (attempt > 0 || !Lose(e, true)) {
        if (conn_) Lose(e, false);
        return;
      }
    }
  }
}

void TSharedRecordStore::EndRoom() {
  const TLockGuard lock(mutex_);
  held_.CardEnded();
  if (roomLocked_ || inTransaction_ || !pending_.empty() || heldInTx_) Commit();
  held_.Sync();
  lockedRoom_.clear();
  inCard_ = false;
}

TDateTime TSharedRecordStore::GetLastCheckInTime(const std::string& roomKey) {
  const TLockGuard lock(mutex_);
  Alone();
  // A room time held back is newer than the stored one.
  if (const auto held = held_.RoomTime(roomKey)) return *held;
  for (int attempt = 0; attempt < 2 && Connection(); ++attempt) {
    try {
      if (attempt > 0 && !lockedRoom_.empty()) {
        // The room's lock went with the dropped connection: taken again first.
        inTransaction_ = true;
        const TCall call(*this);
        conn_->ExecPipeline(
            {{"begin", {}}, {"select pg_advisory_xact_lock(hashtextextended($1, 0))", {"T_Room " + lockedRoom_}}});
        roomLocked_ = true;
      }
      TPgResult result;
      {
        const TCall call(*this);
        result = conn_->Exec(
            "select to_char(LastCheckInTime, 'YYYY-MM-DD HH24:MI:SS.MS') from T_Room where RoomNo = $1 limit 1",
            {roomKey.c_str()});
      }
      TDateTime time;
      if (ResultRows(result.get()) > 0 && !ResultIsNull(result.get(), 0, 0)) {
        const std::string text = ResultText(result.get(), 0, 0);
        const auto parsed = ParseStoredDateTime(text);
        if (!parsed) {
          Log("Invalid date-time in T_Room for room " + roomKey + ": " + text);
          return {};
        }
        time = *parsed;
      }
      known_[roomKey] = time;
      return time;
    } catch (const TPgError& e) {
      if (!e.StoreUnavailable()) {
        Log(e.what());
        // The failure took the card's transaction, and its room lock, with it.
        if (inTransaction_) {
          const bool locked = roomLocked_;
          Rollback();
          if (locked && conn_) BeginRoom(roomKey);
        }
        return {};
      }
      if (attempt > 0 || !Lose(e, true)) {
        if (conn_) Lose(e, false);
        break;
      }
    }
  }
  const auto it = known_.find(roomKey);
  const TDateTime time = it == known_.end() ? TDateTime() : it->second;
  Log("记录库 " + name_ + " 暂时无法使用 (" + awayReason_ + "), 房间" + roomKey + " 使用本机所知的最后入住时间: " +
      (time.IsZero() ? std::string("无") : FormatStorageDateTime(time)));
  return time;
}

}  // namespace orv
