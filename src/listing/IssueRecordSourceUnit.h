// Reading the card issue records back, for the operator and the auditors:
// a read-only view of T_IssueCardRecord, newest first, page by page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Error.h"

namespace orv {

// The store cannot be opened or read. what() is a Chinese sentence for the
// operator, naming the store and the reason.
class TRecordSourceError : public TError {
 public:
  using TError::TError;
};

// One row of T_IssueCardRecord as stored (date-times as their stored text).
struct TIssueRecord {
  int64_t Id = 0;  // the store's own row identity: the order in which rows were written
  std::string RegisterId;
  std::string CardNo;
  std::string RoomNo;
  int CardType = 0;
  std::string LastCheckInTime;  // the start time written to the card
  std::string CheckInTime;
  std::string CheckOutTime;  // the card's end time
  bool IsCopy = false;
  std::string GuestName;
  std::optional<std::string> OpratingTime;  // none: NULL in the store

  // Card number 0 (or none) is a card the encoder refused.
  bool Succeeded() const;
};

// Which records to list. Empty texts and absent dates do not filter.
struct TIssueRecordFilter {
  std::string Room;   // the room key exactly (building, floor and room joined: 000101)
  std::string Guest;  // part of the guest name; ASCII letters match in either case
  std::optional<std::string> From;  // "YYYY-MM-DD": written on or after that day
  std::optional<std::string> To;    // "YYYY-MM-DD": written on or before that day
  bool OldestFirst = false;         // the listing's order reversed: oldest first, records without a time first

  friend bool operator==(const TIssueRecordFilter&, const TIssueRecordFilter&) = default;
};

// Where a page ended: the next page starts after this record.
struct TIssueRecordKey {
  std::optional<std::string> OpratingTime;
  int64_t Id = 0;
};

// The position just after a record, to fetch the page that follows it.
TIssueRecordKey KeyAfter(const TIssueRecord& record);

// For a source's Fetch: reads the records with a time (timed) and those
// without one (untimed), each appending to records, in the order the filter
// asks (newest first: the timed first), the second only while records holds
// fewer than limit.
void ReadInListingOrder(const TIssueRecordFilter& filter, size_t limit, const std::vector<TIssueRecord>& records,
                        const std::function<void()>& timed, const std::function<void()>& untimed);

// Reads "YYYY-MM-DD" (a real calendar day); no value for anything else.
std::optional<std::string> ParseFilterDate(const std::string& text);

// A read-only view of one store's issue records. Never writes the store.
// One object is used by one thread at a time.
class TIssueRecordSource {
 public:
  virtual ~TIssueRecordSource() = default;
  // Up to limit records that pass filter, newest first: by OpratingTime,
  // latest first, records written at the same time latest written first,
  // records without a time last (with OldestFirst the exact reverse).
  // Starts after `after` (none: the first). Only these records are read.
  // Throws TRecordSourceError.
  virtual std::vector<TIssueRecord> Fetch(const TIssueRecordFilter& filter, const std::optional<TIssueRecordKey>& after,
                                          size_t limit) = 0;
  // How many records pass filter (its order aside). Throws TRecordSourceError.
  virtual size_t Count(const TIssueRecordFilter& filter) = 0;
  // The store as the operator knows it (the file's path), for titles and messages.
  virtual std::string Name() const = 0;
};

// Opens, read-only, the store a program folder (with its trailing "/") uses:
// the one its Option.ini names in [SysOption] RecordStore: empty (the usual
// case) is the folder's Client.mdb, a PostgreSQL URI the shared store on that
// server. Throws TRecordSourceError when the store cannot be opened or
// reached, or the setting names no store this build can read.
std::unique_ptr<TIssueRecordSource> OpenIssueRecordSource(const std::string& programFolder);

}  // namespace orv
