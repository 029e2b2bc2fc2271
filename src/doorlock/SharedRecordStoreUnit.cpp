/*
 * Writes room check-in times and card issue records to the shared PostgreSQL store through
 * TPgConnection. When the server cannot take them, it keeps them in held_, in order, mirrored in a
 * spill file, so they are written later in this run or at the next start. Connection reconnects at
 * most once per kRetryInterval. Lose drops the connection and clears all transaction state.
 * BeginBatch or BeginRoom open a transaction, BeginRoom also taking an advisory lock per room, and
 * EndBatch or EndRoom commit it. txRecords_ keeps the records of the open transaction so they can
 * be held if it is lost. Held records are replayed first and leave held_ and the spill file only
 * after their commit (heldInTx_).
 */
#include "doorlock/SharedRecordStoreUnit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include "host/SharedObjectsUnit.h"
#include "platform/FileSystem.h"
#include "settings/LogFileUnit.h"

namespace orv {
namespace {

void Log(const std::string& text) {
  // LogFile may be null, and then nothing is logged.
  if (LogFile) LogFile->WriteLog(text);
}

// A zero time becomes empty text, which Param turns into NULL.
std::string TimeText(TDateTime t) { return t.IsZero() ? std::string() : FormatStorageDateTime(t); }

// A text parameter, or NULL for an empty one.
const char* Param(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Writes all of bytes and syncs them; false (errno set) on any failure.
bool WriteAndSync(int fd, const std::string& bytes) {
  // write may take only part of the bytes; the loop goes on from where it stopped and retries an
  // interrupted call.
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return ::fdatasync(fd) == 0;
}

}  // namespace

TSharedRecordStore::TSharedRecordStore(std::string uri, const std::string& folder)
    : uri_(std::move(uri)), name_(RedactedUri(uri_)), spillFile_(folder + "RecordStore-held") {}

TSharedRecordStore::~TSharedRecordStore() {
  // Records of an open transaction are committed first. Then held records get one last try, even
  // inside the retry interval.
  if (inTransaction_) Commit();
  if (held_.empty()) return;
  nextAttempt_ = {};  // one more try, however recent the last
  std::string reason = heldReason_;
  // An own transaction is committed in WriteHeld, and HeldWritten empties held_ when it succeeds.
  if (WriteHeld() && held_.empty()) return;
  if (!awayReason_.empty()) reason = awayReason_;
  const std::string count = std::to_string(held_.size());
  // The spill file already lists held_ unless it is stale, so it is rewritten only then. If that
  // fails too, each record goes to the log.
  if (!spillStale_ || SaveSpill()) {
    Log("仍有 " + count + " 条发卡记录未能写入 " + name_ + " (" + reason + "), 已存于 " + spillFile_ +
        ", 下次启动时写入");
  } else {
    Log("仍有 " + count + " 条发卡记录未能写入 " + name_ + " (" + reason + "), 也未能存入文件, 逐条记录如下:");
    for (const TRecord& r : held_) Log(TDoorlockRecordManager::Describe(r));
  }
}

void TSharedRecordStore::Open() {
  // The spill file is loaded only while nothing is held, so a second Open cannot add its records
  // twice.
  if (held_.empty()) LoadSpill();
  TPgConnection* conn = Connection(false);
  // The reason travels in the exception; the held records loaded above stay in held_.
  if (!conn) throw TDatabaseError("无法连接记录库 " + name_ + ": " + awayReason_);
  // Each table serves on its own: one missing fails only its own statements.
  for (const char* probe : {"select RoomNo, LastCheckInTime from T_Room limit 0",
                            "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, "
                            "IsCopy, GuestName, OpratingTime from T_IssueCardRecord limit 0"}) {
    try {
      conn->Exec(probe);
    } catch (const TPgError& e) {
      Log(e.what());
    }
  }
  WriteHeld();
}

TPgConnection* TSharedRecordStore::Connection(bool logFailure) {
  // A connection found broken is dropped before a new try.
  if (conn_ && conn_->Ok()) return conn_.get();
  if (conn_) Lose("与记录库的连接已断开");
  const auto now = std::chrono::steady_clock::now();
  // Inside the retry interval, no attempt is made: the caller holds its record at once.
  if (now < nextAttempt_) return nullptr;
  try {
    conn_ = std::make_unique<TPgConnection>(uri_);
  } catch (const TPgError& e) {
    // Not again for a while: a card must not wait on a dead server each time.
    nextAttempt_ = now + kRetryInterval;
    const bool wasAvailable = awayReason_.empty();
    awayReason_ = e.what();
    // Logged only on the change from available to away, not at every failed try.
    if (wasAvailable && logFailure) Log("无法连接记录库 " + name_ + ": " + awayReason_);
    return nullptr;
  }
  if (!awayReason_.empty()) {
    Log("已连接记录库 " + name_);
    awayReason_.clear();
  }
  // A fresh connection has no open transaction.
  inTransaction_ = false;
  return conn_.get();
}

void TSharedRecordStore::Lose(const std::string& reason) {
  conn_.reset();  // the server rolls the open transaction back
  inTransaction_ = false;
  roomLocked_ = false;
  // The held records written in the lost transaction are still in held_, which only HeldWritten
  // clears, so they are tried again.
  heldInTx_ = false;
  nextAttempt_ = std::chrono::steady_clock::now() + kRetryInterval;
  // Only the first reason of an outage is logged; later ones replace it silently.
  if (awayReason_.empty()) Log("记录库 " + name_ + " 暂时无法使用: " + reason);
  awayReason_ = reason;
}

void TSharedRecordStore::Begin() {
  conn_->Exec("begin");
  inTransaction_ = true;
  txRecords_.clear();
}

// Inside a transaction, each statement gets a savepoint so its failure does not abort the records
// before it. When the store is unavailable, the connection is dropped anyway, so there is no
// rollback.
TPgResult TSharedRecordStore::Run(const std::string& sql, const std::vector<const char*>& params) {
  if (!inTransaction_) return conn_->Exec(sql, params);
  conn_->Exec("savepoint statement");
  try {
    TPgResult result = conn_->Exec(sql, params);
    conn_->Exec("release savepoint statement");
    return result;
  } catch (const TPgError& e) {
    if (!e.StoreUnavailable()) conn_->Exec("rollback to savepoint statement");
    throw;
  }
}

void TSharedRecordStore::Apply(const TRecord& r, bool replay) {
  const std::string time = TimeText(r.Time);
  switch (r.Kind) {
    // "xmax = 0" is true only for a newly inserted row, which logs the new room. With replay, an
    // older held time updates nothing and returns no row.
    case TRecord::TKind::RoomTime: {
      // A held-back time only where the server has none later: another desk
      // may have issued a newer card for the room meanwhile.
      const TPgResult result =
          Run(std::string("insert into T_Room(RoomNo, LastCheckInTime) values($1, $2) on conflict (RoomNo) do update "
                          "set LastCheckInTime = excluded.LastCheckInTime") +
                  (replay ? " where T_Room.LastCheckInTime is null or T_Room.LastCheckInTime < excluded.LastCheckInTime"
                          : "") +
                  " returning xmax = 0",
              {r.RoomNo.c_str(), Param(time)});
      if (ResultRows(result.get()) == 1 && ResultText(result.get(), 0, 0) == "t") Log("新建房间" + r.RoomNo);
      return;
    }
    case TRecord::TKind::NewRoom: {
      // Returns a row only when the room was inserted, so an existing room is left as it is and
      // not logged.
      const TPgResult result = Run(
          "insert into T_Room(RoomNo, LastCheckInTime) values($1, $2) on conflict (RoomNo) do nothing returning 1",
          {r.RoomNo.c_str(), Param(time)});
      if (ResultRows(result.get()) == 1) Log("新建房间" + r.RoomNo);
      return;
    }
    case TRecord::TKind::IssueCard: {
      const std::string cardType = std::to_string(r.CardType);
      const std::string checkIn = TimeText(r.CheckInTime), checkOut = TimeText(r.CheckOutTime);
      const std::string operating = TimeText(r.OpratingTime);
      // Empty times are sent as NULL; empty text fields are sent as empty strings, and IsCopy as
      // true or false.
      Run("insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, "
          "CheckOutTime, IsCopy, GuestName, OpratingTime)\r\n"
          " values($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
          {r.RegisterId.c_str(), r.CardNo.c_str(), r.RoomNo.c_str(), cardType.c_str(), Param(time), Param(checkIn),
           Param(checkOut), r.IsCopy ? "true" : "false", r.GuestName.c_str(), Param(operating)});
      return;
    }
  }
}

void TSharedRecordStore::Remember(const TRecord& r) {
  // known_ holds the last room time seen per room, the fallback when the server cannot be asked.
  if (r.Kind != TRecord::TKind::IssueCard) known_[r.RoomNo] = r.Time;
}

void TSharedRecordStore::Write(const TRecord& r) {
  Remember(r);
  // Held records not yet in the current transaction must go before this one to keep their order.
  if (!held_.empty() && !heldInTx_) {
    // Once per card: the held records go first, or this one joins them.
    if (!heldTried_) {
      // Inside a batch or room, WriteHeld is tried once per card. Outside them, heldTried_ stays
      // false and every Write tries.
      heldTried_ = batching_ || roomLocked_;
      WriteHeld();
    }
    // If the held records are still pending, this record queues behind them rather than overtaking
    // them.
    if (!held_.empty() && !heldInTx_) {
      Hold({r}, heldReason_);
      return;
    }
  }
  if (!Connection()) {
    Hold({r}, awayReason_);
    return;
  }
  try {
    // A batch or a locked room opens its transaction with its first record.
    if ((batching_ || roomLocked_) && !inTransaction_) Begin();
    Apply(r, false);
    if (inTransaction_) txRecords_.push_back(r);
  } catch (const TPgError& e) {
    // A fault of the statement itself is logged and the record dropped. Run has rolled back to the
    // savepoint, so the transaction goes on.
    if (!e.StoreUnavailable()) {
      Log(e.what());
      return;
    }
    // The transaction's earlier records are rolled back with it: all are held, in order.
    std::vector<TRecord> records = std::exchange(txRecords_, {});
    records.push_back(r);
    Lose(e.what());
    Hold(std::move(records), e.what());
  }
}

// Returns true when nothing held remains outside a transaction: all written, or written into the
// open one.
bool TSharedRecordStore::WriteHeld() {
  if (held_.empty() || heldInTx_) return true;
  if (!Connection()) return false;
  // Without an open transaction, it begins and commits its own. Otherwise the records join the
  // caller's transaction, and the caller's commit finishes them.
  const bool own = !inTransaction_;
  try {
    if (own) Begin();
    std::deque<TRecord> written;
    for (const TRecord& r : held_) {
      try {
        Apply(r, true);
        written.push_back(r);
      } catch (const TPgError& e) {
        if (e.StoreUnavailable()) throw;
        // As it would have been dropped when it was first written.
        Log(std::string(e.what()) + ": " + TDoorlockRecordManager::Describe(r));
      }
    }
    // Records the server refused are dropped. The rest stay in held_ until their commit succeeds.
    held_ = std::move(written);
    SetHeldCount();
    heldInTx_ = true;
  } catch (const TPgError& e) {
    // The caller's transaction records are lost with it and held after the ones already in held_.
    std::vector<TRecord> records = std::exchange(txRecords_, {});
    Lose(e.what());
    if (!records.empty()) Hold(std::move(records), e.what());
    return false;
  }
  if (own) Commit();
  return held_.empty() || heldInTx_;
}

void TSharedRecordStore::HeldWritten() {
  const size_t written = held_.size();
  held_.clear();
  SetHeldCount();
  heldInTx_ = false;
  // With held_ empty, SaveSpill deletes the spill file.
  if (!SaveSpill()) {
    // A crash before the next try would write these records a second time.
    Log("未能删除 " + spillFile_ + ": " + std::strerror(errno));
    // A stale spill file is rewritten whole by the next AppendSpill instead of appended to.
    spillStale_ = true;
  }
  Log("保留的 " + std::to_string(written) + " 条发卡记录已写入 " + name_ + " (未能写入的原因: " + heldReason_ + ")");
}

void TSharedRecordStore::Commit() {
  if (!inTransaction_) return;
  std::vector<TRecord> records = std::exchange(txRecords_, {});
  try {
    const TPgResult result = conn_->Exec("commit");
    inTransaction_ = false;
    // A commit of an aborted transaction answers ROLLBACK. Its code "40000" has class 40, which
    // StoreUnavailable accepts, so the records are held, not dropped.
    if (ResultCommand(result.get()) != "COMMIT") throw TPgError("the transaction was rolled back", "40000");
  } catch (const TPgError& e) {
    if (e.StoreUnavailable()) {
      Lose(e.what());
      Hold(std::move(records), e.what());
    } else {
      // A fault of the commit itself drops the transaction's records into the log. Held records
      // stay in held_ to be tried again.
      inTransaction_ = false;
      heldInTx_ = false;
      Log(e.what());
      for (const TRecord& r : records) Log(TDoorlockRecordManager::Describe(r));
    }
    return;
  }
  if (heldInTx_) HeldWritten();
}

void TSharedRecordStore::BeginBatch() { batching_ = true; }

void TSharedRecordStore::EndBatch() {
  batching_ = false;
  // Inside a locked room, the batch's records are committed by EndRoom.
  if (roomLocked_) return;  // commits with the room's transaction
  heldTried_ = false;
  Commit();
}

void TSharedRecordStore::BeginRoom(const std::string& roomKey) {
  roomLocked_ = false;
  // When a batch transaction is already open, no lock is taken and roomLocked_ stays false.
  if (inTransaction_) return;
  TPgConnection* conn = Connection();
  if (!conn) return;
  try {
    Begin();
    const std::string key = "T_Room " + roomKey;
    // The room key is hashed to a 64-bit lock id. An xact lock is released with the transaction,
    // at commit or rollback.
    conn->Exec("select pg_advisory_xact_lock(hashtextextended($1, 0))", {key.c_str()});
    roomLocked_ = true;
  } catch (const TPgError& e) {
    // A statement time-out (57014) or lock time-out (55P03) would count as the store being
    // unavailable. Here they only mean the room's lock was not obtained.
    if (e.SqlState() == "57014" || e.SqlState() == "55P03" || !e.StoreUnavailable()) {
      // Another desk has held the room too long (or the lock failed on its
      // own): the card goes on without it, its records each committing alone.
      Log("房间" + roomKey + " 未能加锁: " + e.what());
      try {
        // Ends the transaction opened above, which holds nothing yet.
        conn->Exec("rollback");
        inTransaction_ = false;
      } catch (const TPgError& lost) {
        Lose(lost.what());
      }
    } else {
      Lose(e.what());
    }
  }
}

void TSharedRecordStore::EndRoom() {
  heldTried_ = false;
  // Without the lock there is no room transaction to commit.
  if (!roomLocked_) return;
  roomLocked_ = false;
  Commit();
}

TDateTime TSharedRecordStore::GetLastCheckInTime(const std::string& roomKey) {
  // A room time held back is newer than the stored one.
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    if (it->Kind != TRecord::TKind::IssueCard && it->RoomNo == roomKey) return it->Time;
  }
  if (Connection()) {
    try {
      const TPgResult result =
          Run("select to_char(LastCheckInTime, 'YYYY-MM-DD HH24:MI:SS.MS') from T_Room where RoomNo = $1 limit 1",
              {roomKey.c_str()});
      // No row or a NULL time gives a zero TDateTime, which is cached like any other.
      TDateTime time;
      if (ResultRows(result.get()) > 0 && !ResultIsNull(result.get(), 0, 0)) {
        const std::string text = ResultText(result.get(), 0, 0);
        const auto parsed = ParseStoredDateTime(text);
        // An unparsable stored time gives zero and is not cached.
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
        return {};
      }
      std::vector<TRecord> records = std::exchange(txRecords_, {});
      Lose(e.what());
      if (!records.empty()) Hold(std::move(records), e.what());
    }
  }
  // The last time this program saw for the room, or zero if it saw none.
  const auto it = known_.find(roomKey);
  const TDateTime time = it == known_.end() ? TDateTime() : it->second;
  Log("记录库 " + name_ + " 暂时无法使用 (" + awayReason_ + "), 房间" + roomKey + " 使用本机所知的最后入住时间: " +
      (time.IsZero() ? std::string("无") : FormatStorageDateTime(time)));
  return time;
}

void TSharedRecordStore::Hold(std::vector<TRecord> records, const std::string& reason) {
  // heldReason_ is set only when held_ goes from empty to not empty.
  const bool first = held_.empty();
  std::vector<TRecord> kept;
  for (TRecord& r : records) {
    // Past kMaxHeldRecords, records are only logged; they reach neither held_ nor the spill file.
    if (held_.size() >= TDoorlockRecordManager::kMaxHeldRecords) {
      // The card is issued all the same; the daily log is the hotel's trace of it.
      Log("已保留 " + std::to_string(TDoorlockRecordManager::kMaxHeldRecords) +
          " 条未写入的发卡记录, 此条无法再保留: " + TDoorlockRecordManager::Describe(r));
      continue;
    }
    held_.push_back(r);
    kept.push_back(std::move(r));
  }
  SetHeldCount();
  if (first && !held_.empty()) {
    heldReason_ = reason;
    Log("发卡记录暂时无法写入 " + name_ + " (" + reason + "), 已保留 " + std::to_string(held_.size()) +
        " 条, 记录库可以写入时按顺序写入");
  }
  // Only the records actually kept are added to the spill file.
  AppendSpill(kept);
}

void TSharedRecordStore::AppendSpill(const std::vector<TRecord>& records) {
  if (records.empty()) return;
  // While the file is in step with held_, new lines are appended. Once it is stale, the whole file
  // is rewritten.
  if (!spillStale_) {
    std::string bytes;
    for (const TRecord& r : records) bytes += TDoorlockRecordManager::SpillLine(r);
    bool written = false;
    if (const TFileDescriptor fd(::open(spillFile_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
        fd.Valid()) {
      // The end before writing, so a partial write can be cut back to it.
      const off_t before = ::lseek(fd.Get(), 0, SEEK_END);
      written = WriteAndSync(fd.Get(), bytes);
      // A line cut short by a full disk must not run into the next one.
      if (!written && before >= 0) ::ftruncate(fd.Get(), before);
    }
    if (written) return;
    // From here on, each later hold tries to rewrite the whole file.
    spillStale_ = true;
    Log("发卡记录未能存入 " + spillFile_ + ": " + std::strerror(errno) + "; 暂时只保留在内存中");
    return;
  }
  SaveSpill();
}

bool TSharedRecordStore::SaveSpill() {
  if (held_.empty()) {
    // A file that is already missing counts as removed.
    const bool removed = ::unlink(spillFile_.c_str()) == 0 || errno == ENOENT;
    if (removed) spillStale_ = false;
    return removed;
  }
  std::string bytes;
  for (const TRecord& r : held_) bytes += TDoorlockRecordManager::SpillLine(r);
  // Written to a temporary file and renamed over the spill file, so a crash leaves either the old
  // or the new list complete.
  const std::string temporary = spillFile_ + ".tmp";
  TRemoveFileUnlessKept temporaryFile(temporary);
  {
    const TFileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.Valid() || !WriteAndSync(fd.Get(), bytes)) return false;
  }
  if (::rename(temporary.c_str(), spillFile_.c_str()) != 0) return false;
  temporaryFile.Keep();
  // Logged only when a stale file is brought back in step.
  if (spillStale_) Log("保留的 " + std::to_string(held_.size()) + " 条发卡记录已存入 " + spillFile_);
  spillStale_ = false;
  return true;
}

void TSharedRecordStore::LoadSpill() {
  std::ifstream in(spillFile_, std::ios::binary);
  if (!in) return;
  size_t lineNo = 0, taken = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNo;
    // Blank lines are skipped; unreadable lines are logged and skipped.
    if (line.empty()) continue;
    TRecord r;
    if (!TDoorlockRecordManager::ParseSpillLine(line, r)) {
      Log(spillFile_ + " 第 " + std::to_string(lineNo) + " 行无法读取: " + line);
      continue;
    }
    // Remember fills known_, so room times from the last run serve while the server is away.
    Remember(r);
    held_.push_back(std::move(r));
    ++taken;
  }
  SetHeldCount();
  // With no readable record, the file is removed.
  if (taken == 0) {
    in.close();
    ::unlink(spillFile_.c_str());
    return;
  }
  heldReason_ = "上次运行时未能写入";
  Log("从 " + spillFile_ + " 取回上次运行未写入的 " + std::to_string(taken) + " 条发卡记录");
}

}  // namespace orv
