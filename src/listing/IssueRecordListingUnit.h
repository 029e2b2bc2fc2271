// The issue-record listing the records window and orv-records share: the
// rows read so far, their texts for the operator, and the CSV export.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "listing/IssueRecordSourceUnit.h"

namespace orv {

// The rows of one filter, read from the source a page at a time, in the
// filter's order, only as far as someone asks. However far one reads, only
// the last few pages read are held: a row of an older page is read again
// from where its page began (a key per page is kept, never the rows).
class TIssueRecordListing {
 public:
  static constexpr size_t kPageSize = 200;
  static constexpr size_t kCachedPages = 16;

  // Reads nothing yet. The source must outlive the listing.
  TIssueRecordListing(TIssueRecordSource& source, TIssueRecordFilter filter, size_t pageSize = kPageSize,
                      size_t cachedPages = kCachedPages);

  // Reads the next page and adds it; returns how many rows it added (0 at
  // the end). Throws TRecordSourceError.
  size_t FetchMore() { return Append(ReadPage()); }
  // The same in two steps, for a model that must announce the rows before
  // they are there: ReadPage reads the page that follows the rows (throws
  // TRecordSourceError), Append adds it (a short page is the end).
  std::vector<TIssueRecord> ReadPage() const;
  size_t Append(std::vector<TIssueRecord> page);
  // Reads no more (after a failure the operator has been told of).
  void End() { atEnd_ = true; }
  bool AtEnd() const { return atEnd_; }
  // How many rows have been read so far.
  size_t Size() const { return size_; }
  // Row i (below Size()): from the pages held, else its page is read again.
  // Throws TRecordSourceError.
  const TIssueRecord& Row(size_t i) const;
  const TIssueRecordFilter& Filter() const { return filter_; }

 private:
  const std::vector<TIssueRecord>& Page(size_t page) const;
  void Hold(size_t page, std::vector<TIssueRecord> rows) const;

  TIssueRecordSource& source_;
  TIssueRecordFilter filter_;
  size_t pageSize_;
  size_t cachedPages_;
  std::vector<std::optional<TIssueRecordKey>> pageStarts_;  // page p is read after pageStarts_[p]
  std::optional<TIssueRecordKey> end_;                      // after the last row read
  size_t size_ = 0;
  bool atEnd_ = false;
  std::vector<TIssueRecord> first_;  // page 0, always held
  // The other pages held, the last used first. Reading a row may read its page:
  // a cache, not the listing's state.
  mutable std::list<std::pair<size_t, std::vector<TIssueRecord>>> held_;
};

// How far an export has come: called after every record with the count so
// far; returning false stops the export there.
using TExportProgress = std::function<bool(size_t written)>;

// The columns of the listing, in order, as the window's header and the
// CSV's first line name them.
const std::vector<std::string>& IssueRecordColumns();
// One record's texts, one per column: date-times as "yyyy-MM-dd hh:mm:ss"
// (a stored text that does not read as a date-time is shown as it is),
// "新卡"/"复制", "成功"/"失败" (card number 0 is a refused card).
std::vector<std::string> IssueRecordTexts(const TIssueRecord& record);

// Writes every record of the filter, newest first, page by page, as CSV a
// spreadsheet opens with its Chinese intact: UTF-8 with a byte-order mark,
// the column names first, every field in double quotes (a quote doubled),
// lines ended by CR LF. Returns the number of records written. Throws
// TRecordSourceError; what was written so far stays in out.
// With progress, the export stops when it returns false (what was written
// stays, and the count says how much).
size_t WriteIssueRecordsCsv(TIssueRecordSource& source, const TIssueRecordFilter& filter, std::ostream& out,
                            const TExportProgress& progress = {});

// The same records as text for a shell: the column names, then one line
// per record, fields separated by a tab (tabs and line breaks inside a
// field become blanks), lines ended by LF. Returns the number of records.
size_t WriteIssueRecordsText(TIssueRecordSource& source, const TIssueRecordFilter& filter, std::ostream& out);

}  // namespace orv
