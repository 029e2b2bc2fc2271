// The records a record store cannot write yet, kept in order until it can:
// in memory and in a file beside the store, one line per record. Both stores
// (Client.mdb and the shared one) keep theirs here.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recordstore/HeldRecordLineUnit.h"
#include "platform/DateTime.h"

namespace orv {

// Not safe for concurrent use (its store's callers serialise it), except
// Count().
//
// The file holds the records one line each (SpillLine), oldest first. Each
// record held is appended to it and synced before Hold returns (or, for one
// card's records, before Sync returns). When an append fails (most often a
// full disk) only memory holds the records, and the next Hold or Save
// rewrites the file whole, through a temporary file, so that it never holds
// some records and not others before them. With nothing held the file is
// removed. The file and its temporary file are opened only as regular files
// the name itself stands for, never through a symbolic link: anything else
// is refused (logged), and the records stay in memory and, at the end, go
// into the daily log in full.
//
// One bound on every path: at most kMaxHeldRecords records are kept (held,
// or taken from the file at load). Beyond it a card's record is written to
// the daily log in full and not kept; a room's time is logged too and still
// remembered (RoomTime yields it, and it is held again once the others are
// written), so that a copy card starts when the room's last card did.
//
// Counts and log lines count cards (issue records); the room times held
// beside them are named apart. Log lines name the store by its store name
// and the file by its path.
class THeldRecords {
 public:
  static constexpr size_t kMaxHeldRecords = 10000;
  // The longest line taken from the file: a record is a few hundred bytes.
  static constexpr size_t kMaxLineBytes = 64 * 1024;
  // Lines that cannot be read, logged one by one at a load; beyond that the
  // file is kept aside whole (as file + ".unread") and one line says so.
  static constexpr size_t kMaxLoggedLines = 100;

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
  // The cards (issue records) held, safe to read from any thread.
  size_t Count() const { return count_.load(); }
  // Whether anything is held (a room time too), safe to read from any thread.
  bool AnyHeld() const { return any_.load(); }
  const std::deque<TRecord>& Records() const { return records_; }
  // Why the first of them was held back.
  const std::string& Reason() const { return reason_; }
  const std::string& File() const { return file_; }
  // The time of the newest room time held back (or remembered beyond the
  // bound) for the room, if any: newer than the store's.
  std::optional<TDateTime> RoomTime(const std::string& roomKey) const;

  // Adds records behind those held, logging the first time why (reason).
  // Synced to the file before it returns, unless deferred.
  void Hold(std::vector<TRecord> records, const std::string& reason);
  // One card's records are held together: from Defer on, Hold keeps them in
  // memory, and Sync (at the end of the card's batch, before its answer)
  // appends every one of them to the file with one sync, not one per record.
  void Defer() { deferring_ = true; }
  void Sync();
  // Takes up what an earlier run left in the file, when nothing is held: a
  // line that cannot be read (garbage, too long, cut short by a power
  // failure) is logged, escaped and bounded; the file is then rewritten to
  // hold exactly what was taken (removed when nothing was), so that a record
  // appended later never runs into a cut line.
  void Load();
  // Takes up the file another store left in the folder (the program was
  // moved from one store to the other): its records go first, into this
  // store's file, and the other file is removed. When this store's file
  // cannot take them, the other file is left as it is and the log says so.
  void TakeOver(const std::string& otherStoreName, const std::string& otherFile);
  // The order both stores keep: a record never reaches the store before one
  // held back. Once per card (for a write outside a card, each time)
  // writeFirst gets its chance to write the held records, or to take them
  // into the card's own transaction; it returns true when they are written
  // or on their way ahead of r. Otherwise r joins them and HoldBehind
  // returns true: the caller writes nothing.
  template <class TWriteFirst>
  bool HoldBehind(const TRecord& r, bool inCard, TWriteFirst writeFirst) {
    if (Empty()) return false;
    if (!triedThisCard_) {
      triedThisCard_ = inCard;
      if (writeFirst()) return false;
      if (Empty()) return false;
    }
    Hold({r}, Reason());
    return true;
  }
  // The card is over: the next one tries the held records again.
  void CardEnded() { triedThisCard_ = false; }
  // The store is going away: write gets one last try at the held records
  // and returns why it failed (empty: the reason they were held stands);
  // whatever is left stays in the file for the next run.
  template <class TWrite>
  void LastTry(TWrite write) {
    if (Empty()) return;
    std::string why = write();
    if (Empty()) return;
    KeepForNextRun(why.empty() ? Reason() : why);
  }
  // The first `taken` records went to the store, refusedCards of their
  // cards refused by it on their own (already logged in full): they leave
  // the file, and the log says how many cards were written.
  void Written(size_t taken, size_t refusedCards);
  // The first `count` records went to the store: they leave the file.
  void Drop(size_t count);
  // The store is going away with records still held: they stay in the file
  // for the next run (reason: why they could not be written), or where no
  // file takes them, every record goes to the daily log in full.
  void KeepForNextRun(const std::string& reason);

  // One line of the file (ParseHeldRecordLine reads it back); every field, for the log.
  static std::string SpillLine(const TRecord& r) { return HeldRecordLine(r); }
  static std::string Describe(const TRecord& r) { return DescribeRecord(r); }
  // Bytes from a file as a log may show them: printable UTF-8 as it is,
  // anything else as \xNN, at most maxBytes of the input ("..." after).
  static std::string Escaped(std::string_view bytes, size_t maxBytes = 512);
  // "3 张卡的发卡记录" and, where there are any, the room times beside them.
  static std::string Counted(const std::deque<TRecord>& records, size_t first, size_t count);

 private:
  void Append(const std::vector<TRecord>& records);
  // Rewrites the file to hold exactly the records held (removes it when
  // none are); false when that failed.
  bool Save();
  void Recount();
  // Keeps r unless the bound is reached; beyond it r is logged (and a room
  // time remembered). from: where r came from, for the log.
  bool Keep(TRecord&& r, std::deque<TRecord>& into, const std::string& from);
  // The records of a held file, each line checked; clean false when the
  // file holds something that was not taken (and must be rewritten).
  // False when there is no such file (or it is refused: logged).
  bool ReadFile(const std::string& file, std::deque<TRecord>& into, bool& clean);

  std::string storeName_, file_;
  std::deque<TRecord> records_;  // oldest first
  std::atomic<size_t> count_{0};
  std::atomic<bool> any_{false};
  std::map<std::string, TDateTime> beyondBound_;  // room times not kept in records_, newer than those there
  std::string reason_;
  bool stale_ = false;  // the file lacks some of records_
  bool deferring_ = false;
  bool triedThisCard_ = false;  // this card has given the held records their chance
  std::vector<TRecord> unsynced_;  // held since Defer, not yet in the file (the newest of records_)
};

}  // namespace orv
