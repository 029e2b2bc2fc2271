// The issue records of a SQLite Client.mdb, read-only.
#pragma once

#include <memory>
#include <string>

#include "listing/IssueRecordSourceUnit.h"
#include "recordstore/SqliteHandleUnit.h"

struct sqlite3;

namespace orv {

// Opens the file read-only (never creates it, never writes it, takes no
// write lock): the running program goes on writing while it is read, and a
// reader sees the records committed when each page is fetched. Newest first
// is read through the index on OpratingTime that Client.sql creates (the
// program adds it to older files when it opens them); without it each page
// costs a scan of the table, with the same result.
class TSqliteIssueRecordSource : public TIssueRecordSource {
 public:
  // Throws TRecordSourceError when the file is missing, is not a database or
  // has no T_IssueCardRecord table.
  explicit TSqliteIssueRecordSource(const std::string& databaseFile);
  ~TSqliteIssueRecordSource() override;
  TSqliteIssueRecordSource(const TSqliteIssueRecordSource&) = delete;
  TSqliteIssueRecordSource& operator=(const TSqliteIssueRecordSource&) = delete;

  std::vector<TIssueRecord> Fetch(const TIssueRecordFilter& filter, const std::optional<TIssueRecordKey>& after,
                                  size_t limit) override;
  size_t Count(const TIssueRecordFilter& filter) override;
  std::string Name() const override { return databaseFile_; }

 private:
  // Appends to records, up to limit in all, the records that pass filter
  // and the position condition (SQL, its parameters taken from after), in
  // the filter's order.
  void ReadRange(const TIssueRecordFilter& filter, const std::string& position,
                 const std::optional<TIssueRecordKey>& after, size_t limit, std::vector<TIssueRecord>& records);
  // The statement, prepared; throws TRecordSourceError.
  TStatementHandle Prepare(const std::string& sql);

  std::string databaseFile_;
  TDatabaseHandle db_;
};

}  // namespace orv
