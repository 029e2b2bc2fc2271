/*
 * Turns issue records into rows of text and pages through a filtered source. TIssueRecordListing
 * keeps the rows read so far and asks the source for the page after the key of its last row.
 * ReadPage only reads and Append only stores, so a caller can read outside and store inside its
 * own bookkeeping. The CSV and tab-separated exports share the column texts but re-read every
 * record of the filter through ForEachRecord.
 */
#include "doorlock/IssueRecordListingUnit.h"

#include <functional>
#include <optional>
#include <utility>

#include "platform/DateTime.h"

namespace orv {
namespace {

// Empty stays empty; a stored time that does not parse is shown as stored rather than dropped.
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

// Every field is quoted and inner quotes doubled after the formula guard: a"b becomes "a""b", and
// =1 becomes "'=1".
std::string CsvField(const std::string& value) {
  const std::string text = FormulaSafe(value);
  std::string field = "\"";
  for (const char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

// Tabs and line breaks become blanks so a value cannot split a column or a line. The guard sees
// the original first: a leading tab in "\tX" gives "' X".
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

// Every record of the filter, page by page, each handed to write.
size_t ForEachRecord(TIssueRecordSource& source, const TIssueRecordFilter& filter,
                     const std::function<void(const TIssueRecord&)>& write) {
  size_t count = 0;
  std::optional<TIssueRecordKey> after;
  for (;;) {
    const std::vector<TIssueRecord> page = source.Fetch(filter, after, TIssueRecordListing::kPageSize);
    for (const TIssueRecord& r : page) write(r);
    count += page.size();
    // A page shorter than kPageSize ends the loop. With 200 matches and a page of 100, the source
    // is asked three times (100, 100, 0).
    if (page.size() < TIssueRecordListing::kPageSize) return count;
    // The next page starts after the key of the last record written.
    after = KeyAfter(page.back());
  }
}

}  // namespace

TIssueRecordListing::TIssueRecordListing(TIssueRecordSource& source, TIssueRecordFilter filter, size_t pageSize)
    : source_(source), filter_(std::move(filter)), pageSize_(pageSize ? pageSize : kPageSize) {}

// Reads without storing; the caller must Append the page. With no rows yet, there is no key and
// the first page is read.
std::vector<TIssueRecord> TIssueRecordListing::ReadPage() const {
  if (atEnd_) return {};
  std::optional<TIssueRecordKey> after;
  if (!rows_.empty()) after = KeyAfter(rows_.back());
  return source_.Fetch(filter_, after, pageSize_);
}

size_t TIssueRecordListing::Append(std::vector<TIssueRecord> page) {
  if (atEnd_) return 0;
  // Any page shorter than pageSize_, empty included, marks the end. After that, pages are dropped
  // and 0 is returned.
  if (page.size() < pageSize_) atEnd_ = true;
  const size_t added = page.size();
  for (TIssueRecord& r : page) rows_.push_back(std::move(r));
  return added;
}

const std::vector<std::string>& IssueRecordColumns() {
  // The order here must match IssueRecordTexts, which both the table and the exports index by
  // column.
  static const std::vector<std::string> columns = {"发卡时间", "房间", "客人", "开始时间", "结束时间",
                                                   "新卡/复制", "卡号", "结果", "登记号"};
  return columns;
}

std::vector<std::string> IssueRecordTexts(const TIssueRecord& r) {
  // A record without an operating time shows an empty first column.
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

size_t WriteIssueRecordsCsv(TIssueRecordSource& source, const TIssueRecordFilter& filter, std::ostream& out) {
  // The UTF-8 byte-order mark, then the quoted header and rows with CR LF ends.
  out << "\xEF\xBB\xBF" << JoinLine(IssueRecordColumns(), CsvField, ',', "\r\n");
  return ForEachRecord(source, filter,
                       [&out](const TIssueRecord& r) { out << JoinLine(IssueRecordTexts(r), CsvField, ',', "\r\n"); });
}

size_t WriteIssueRecordsText(TIssueRecordSource& source, const TIssueRecordFilter& filter, std::ostream& out) {
  // No byte-order mark here; tab-separated, unquoted, with LF ends.
  out << JoinLine(IssueRecordColumns(), PlainField, '\t', "\n");
  return ForEachRecord(source, filter,
                       [&out](const TIssueRecord& r) { out << JoinLine(IssueRecordTexts(r), PlainField, '\t', "\n"); });
}

}  // namespace orv
