// The records a record store cannot write yet, kept in order until it can:
// in memory and in a file beside the store, one line per record. Both stores
// (Client.mdb and the shared one) keep theirs here.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/DateTime.h"

namespace orv {

// One write of a record store, kept as it was asked for until it is done.
struct TRecord {
  enum class TKind { RoomTime, NewRoom, IssueCard };  // UpdateLastCheckInTime, InsertRoom, InsertIssueCardRecord
  TKind Kind = TKind::IssueCard;
  std::string RoomNo;  // the room key
  TDateTime Time;      // the room's time (RoomTime, NewRoom) or LastCheckInTime (IssueCard)
  std::string RegisterId, CardNo, GuestName;
  int CardType = 0;
  TDateTime CheckInTime, CheckOutTime, OpratingTime;
  bool IsCopy = false;
};

// Not safe for concurrent use (its store's callers serialise it), except
// Count().
//
// The file holds the records one line each (SpillLine), oldest first. Each
// record held is appended to it and synced before Hold returns (or, for one
// card's records, before Sync returns). When an append fails (most often a
// full disk) only memory holds the records, and the next Hold or Save
// rewrites the file whole, through a temporary file, so that it never holds
// some records and not others before them. With nothing
// held the file is removed. Beyond kMaxHeldRecords a record is not kept: it
// is written to the daily log in full.
//
// Log lines name the store by its store name and the file by its path.
class THeldRecords {
 public:
  static constexpr size_t kMaxHeldRecords = 10000;

  // No file until SetPlace: records are held in memory only.
  THeldRecords() = default;
  THeldRecords(std::string storeName, std::string file);
  THeldRecords(const THeldRecords&) = delete;
  THeldRecords& operator=(const THeldRecords&) = delete;

  // storeName: the store in log lines; file: where the records outlive the
  // run (empty: nowhere).
  void SetPlace(std::string storeName, std::string file);

  bool Empty() const { return records_.empty(); }
  size_t Size() const { return records_.size(); }
  // Size(), safe to read from any thread.
  size_t Count() const { return count_.load(); }
  const std::deque<TRecord>& Records() const { return records_; }
  // Why the first of them was held back.
  const std::string& Reason() const { return reason_; }
  const std::string& File() const { return file_; }
  // The time of the newest room time held back for the room, if any: newer
  // than the store's.
  std::optional<TDateTime> RoomTime(const std::string& roomKey) const;

  // Adds records behind those held, logging the first time why (reason).
  // Synced to the file before it returns, unless deferred.
  void Hold(std::vector<TRecord> records, const std::string& reason);
  // One card's records are held together: from Defer on, Hold keeps them in
  // memory, and Sync (at the end of the card's batch, before its answer)
  // appends every one of them to the file with one sync, not one per record.
  void Defer() { deferring_ = true; }
  void Sync();
  // Takes up what an earlier run left in the file, when nothing is held:
  // a line that cannot be read is logged as it stands; a file from which no
  // record is taken is removed.
  void Load();
  // The first `taken` records went to the store (`written` of them written,
  // the others logged as failing on their own): they leave the file, and
  // the log says so.
  void Written(size_t taken, size_t written);
  // The first `count` records went to the store: they leave the file.
  void Drop(size_t count);
  // The store is going away with records still held: they stay in the file
  // for the next run (reason: why they could not be written), or where no
  // file takes them, every record goes to the daily log in full.
  void KeepForNextRun(const std::string& reason);

  // One line of the file, and back.
  static std::string SpillLine(const TRecord& r);
  static bool ParseSpillLine(const std::string& line, TRecord& r);
  // Every field, for the log.
  static std::string Describe(const TRecord& r);

 private:
  void Append(const std::vector<TRecord>& records);
  // Rewrites the file to hold exactly the records held (removes it when
  // none are); false when that failed.
  bool Save();
  void Counted() { count_.store(records_.size()); }

  std::string storeName_, file_;
  std::deque<TRecord> records_;  // oldest first
  std::atomic<size_t> count_{0};
  std::string reason_;
  bool stale_ = false;  // the file lacks some of records_
  bool deferring_ = false;
  std::vector<TRecord> unsynced_;  // held since Defer, not yet in the file (the newest of records_)
};

}  // namespace orv
