#include "listing/IssueRecordListingUnit.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "platform/DateTime.h"

namespace orv {
namespace {

std::string TimeText(const std::string& stored) {
  if (stored.empty()) return stored;
  const std::optional<TDateTime> time = ParseStoredDateTime(stored);
  return time ? FormatDateTime(*time) : stored;
}

// A spreadsheet takes a cell that begins with one of these as a formula
// (a guest name "=HYPERLINK(...)" would run when the auditor opens the
// export, quoted or not); a leading apostrophe makes it text there. Nothing
// else of the value changes.
std::string FormulaSafe(const std::string& text) {
  if (text.empty()) return text;
  switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return "'" + text;
    default:
      return text;
  }
}

std::string CsvField(const std::string& value) {
  const std::string text = FormulaSafe(value);
  std::string field = "\"";
  for (const char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

std::string PlainField(const std::string& text) {
  std::string field = FormulaSafe(text);
  for (char& c : field) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return field;
}

std::string JoinLine(const std::vector<std::string>& texts, const std::function<std::string(const std::string&)>& field,
                     char separator, const char* end) {
  std::string line;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) line += separator;
    line += field(texts[i]);
  }
  return line + end;
}

// Every record of the filter, page by page, each handed to write, until
// progress says stop.
size_t ForEachRecord(TIssueRecordSource& source, const TIssueRecordFilter& filter,
                     const std::function<void(const TIssueRecord&)>& write, const TExportProgress& progress = {}) {
  size_t count = 0;
  std::optional<TIssueRecordKey> after;
  for (;;) {
    const std::vector<TIssueRecord> page = source.Fetch(filter, after, TIssueRecordListing::kPageSize);
    for (const TIssueRecord& r : page) {
      write(r);
      ++count;
      if (progress && !progress(count)) return count;
    }
    if (page.size() < TIssueRecordListing::kPageSize) return count;
    after = KeyAfter(page.back());
  }
}

}  // namespace

TIssueRecordListing::TIssueRecordListing(TIssueRecordSource& source, TIssueRecordFilter filter, size_t pageSize,
                                         size_t cachedPages)
    : source_(source),
      filter_(std::move(filter)),
      pageSize_(pageSize ? pageSize : kPageSize),
      cachedPages_(cachedPages ? cachedPages : 1) {}

std::vector<TIssueRecord> TIssueRecordListing::ReadPage() const {
  if (atEnd_) return {};
  return source_.Fetch(filter_, end_, pageSize_);
}

size_t TIssueRecordListing::Append(std::vector<TIssueRecord> page) {
  if (atEnd_) return 0;
  if (page.size() < pageSize_) atEnd_ = true;
  const size_t added = page.size();
  if (added == 0) return 0;
  pageStarts_.push_back(end_);
  end_ = KeyAfter(page.back());
  size_ += added;
  // The first page is always held: it has no key of its own to be read
  // again from, and reading "from the newest" again would bring in records
  // written since.
  if (pageStarts_.size() == 1) {
    first_ = std::move(page);
  } else {
    Hold(pageStarts_.size() - 1, std::move(page));
  }
  return added;
}

void TIssueRecordListing::Hold(size_t page, std::vector<TIssueRecord> rows) const {
  held_.emplace_front(page, std::move(rows));
  while (held_.size() > cachedPages_) held_.pop_back();
}

const std::vector<TIssueRecord>& TIssueRecordListing::Page(size_t page) const {
  if (page == 0) return first_;
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (it->first != page) continue;
    if (it != held_.begin()) held_.splice(held_.begin(), held_, it);
    return held_.front().second;
  }
  // Read again from where the page began: the same rows, as long as the
  // store kept them (a record written meanwhile sorts before or after all
  // that were read, never among them).
  const size_t rowsInPage = std::min(pageSize_, size_ - page * pageSize_);
  std::vector<TIssueRecord> rows = source_.Fetch(filter_, pageStarts_[page], rowsInPage);
  rows.resize(rowsInPage);  // a record deleted meanwhile leaves an empty row, not a shifted page
  Hold(page, std::move(rows));
  return held_.front().second;
}

const TIssueRecord& TIssueRecordListing::Row(size_t i) const { return Page(i / pageSize_)[i % pageSize_]; }

const std::vector<std::string>& IssueRecordColumns() {
  static const std::vector<std::string> columns = {"发卡时间", "房间", "客人", "开始时间", "结束时间",
                                                   "新卡/复制", "卡号", "结果", "登记号"};
  return columns;
}

std::vector<std::string> IssueRecordTexts(const TIssueRecord& r) {
  return {TimeText(r.OpratingTime.value_or("")),
          r.RoomNo,
          r.GuestName,
          TimeText(r.LastCheckInTime),
          TimeText(r.CheckOutTime),
          r.IsCopy ? "复制" : "新卡",
          r.CardNo,
          r.Succeeded() ? "成功" : "失败",
          r.RegisterId};
}

size_t WriteIssueRecordsCsv(TIssueRecordSource& source, const TIssueRecordFilter& filter, std::ostream& out,
                            const TExportProgress& progress) {
  out << "\xEF\xBB\xBF" << JoinLine(IssueRecordColumns(), CsvField, ',', "\r\n");
  return ForEachRecord(
      source, filter, [&out](const TIssueRecord& r) { out << JoinLine(IssueRecordTexts(r), CsvField, ',', "\r\n"); },
      progress);
}

size_t WriteIssueRecordsText(TIssueRecordSource& source, const TIssueRecordFilter& filter, std::ostream& out) {
  out << JoinLine(IssueRecordColumns(), PlainField, '\t', "\n");
  return ForEachRecord(source, filter,
                       [&out](const TIssueRecord& r) { out << JoinLine(IssueRecordTexts(r), PlainField, '\t', "\n"); });
}

}  // namespace orv
