// The issue records of the record store shared by several front desks, on
// PostgreSQL, read-only.
#pragma once

#include <memory>
#include <string>

#include "listing/IssueRecordSourceUnit.h"

namespace orv {

class TPgConnection;

// Reads the shared store as TSqliteIssueRecordSource reads Client.mdb: the
// same order, paging, filters and date-time texts ("YYYY-MM-DD
// HH:MM:SS.mmm"), so the window and the CSV show the same whichever store it
// is. The session is read-only (default_transaction_read_only) and each page
// is read in a read-only transaction of its own: it never writes the store
// nor waits on the desks' room locks. The table has no row number of its
// own; a record's Id is its place in the table (ctid), which orders records
// written at the same millisecond and keeps pages from repeating or skipping
// records. Newest first is read through the index on OpratingTime that the
// shipped schema creates. A connection lost between pages (the server
// restarted) is made again at the next page. Name() is the URI without its
// password.
class TPgIssueRecordSource : public TIssueRecordSource {
 public:
  // Connects (bounded in time) and checks the table. Throws
  // TRecordSourceError when the server cannot be reached, refuses the login
  // or has no T_IssueCardRecord table.
  explicit TPgIssueRecordSource(const std::string& uri);
  ~TPgIssueRecordSource() override;
  TPgIssueRecordSource(const TPgIssueRecordSource&) = delete;
  TPgIssueRecordSource& operator=(const TPgIssueRecordSource&) = delete;

  std::vector<TIssueRecord> Fetch(const TIssueRecordFilter& filter, const std::optional<TIssueRecordKey>& after,
                                  size_t limit) override;
  size_t Count(const TIssueRecordFilter& filter) override;
  std::string Name() const override { return name_; }

 private:
  // Connects (again); throws TRecordSourceError.
  void Connect();
  // One page in a read-only transaction; throws TPgError.
  std::vector<TIssueRecord> ReadPage(const TIssueRecordFilter& filter, const std::optional<TIssueRecordKey>& after,
                                     size_t limit);
  // Appends to records, up to limit in all, the records that pass filter
  // and the position condition (SQL with the key's parameters at $1.. $k).
  void ReadRange(const TIssueRecordFilter& filter, const std::string& position, std::vector<std::string> params,
                 size_t limit, std::vector<TIssueRecord>& records);

  std::string uri_, name_;
  std::unique_ptr<TPgConnection> conn_;
};

}  // namespace orv
