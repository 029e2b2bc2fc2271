/*
 * Provides the helpers every record source shares (what counts as a refused card, the resume key
 * after a record, the two-range read order, filter-date checking) and chooses which store a
 * program folder's Option.ini names.
 */
#include "listing/IssueRecordSourceUnit.h"

#ifndef _WIN32
#include "recordstore/PgConnectionUnit.h"
#include "listing/PgIssueRecordSourceUnit.h"
#endif
#include "listing/SqliteIssueRecordSourceUnit.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

namespace orv {

bool TIssueRecord::Succeeded() const {
  // Control characters are trimmed first, so a card number of only blanks or "0" counts as
  // refused.
  const std::string_view card = TrimControl(CardNo);
  return !card.empty() && card != "0";
}

TIssueRecordKey KeyAfter(const TIssueRecord& record) { return TIssueRecordKey{record.OpratingTime, record.Id}; }

void ReadInListingOrder(const TIssueRecordFilter& filter, size_t limit, const std::vector<TIssueRecord>& records,
                        const std::function<void()>& timed, const std::function<void()>& untimed) {
  // With limit 200, if the first range fills 150 rows, the second range still runs and may add up
  // to 50 more.
  const std::function<void()>& first = filter.OldestFirst ? untimed : timed;
  const std::function<void()>& second = filter.OldestFirst ? timed : untimed;
  first();
  if (records.size() < limit) second();
}

std::optional<std::string> ParseFilterDate(const std::string& text) {
  // The shape is checked before stoi, so stoi only ever sees digits; the calendar check then
  // rejects any day that FromParts gives no value for.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  TDateParts parts;
  parts.Year = std::stoi(text.substr(0, 4));
  parts.Month = std::stoi(text.substr(5, 2));
  parts.Day = std::stoi(text.substr(8, 2));
  if (!TDateTime::FromParts(parts)) return std::nullopt;
  return text;
}

std::unique_ptr<TIssueRecordSource> OpenIssueRecordSource(const std::string& programFolder) {
  // The folder is joined directly to the file name, so it needs its trailing "/".
  const TIniFile ini(programFolder + "Option.ini");
  const std::string store = TrimCopy(ini.ReadString("SysOption", "RecordStore", ""));
#ifdef _WIN32
  // No PostgreSQL client library in the Windows build; never silently the
  // local file instead. The setting is not repeated: it may hold a password.
  if (!store.empty()) {
    throw TRecordSourceError(
        "Option.ini 的 [SysOption] RecordStore 指定了共享记录库（PostgreSQL），Windows 版不支持共享记录库，"
        "只能查看本机的 Client.mdb");
  }
#else
  if (IsPostgresUri(store)) return std::make_unique<TPgIssueRecordSource>(store);
  if (!store.empty()) {
    // Never silently the local file instead of the store the folder names.
    throw TRecordSourceError("Option.ini 的 [SysOption] RecordStore 不是 PostgreSQL 连接地址（postgresql://...）：" +
                             RedactedUri(store));
  }
#endif
  // An empty setting (the usual case) reads the folder's local file.
  return std::make_unique<TSqliteIssueRecordSource>(programFolder + "Client.mdb");
}

}  // namespace orv
