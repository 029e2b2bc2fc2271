/*
 * Sets up the PostgreSQL store shared by several desks and moves a desk's SQLite records into it.
 * CreateSharedStore runs the schema in one transaction while holding an advisory lock. CopyRecords
 * prepares its SQLite queries before it connects to PostgreSQL. In one transaction it then upserts
 * rooms, tops up issue records to the count the file holds, and adds the held-back lines through
 * CopyHeldRecords. The held file is removed only after the commit.
 */
#include "SharedStoreSetupUnit.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "recordstore/HeldRecordLineUnit.h"
#include "recordstore/PgConnectionUnit.h"
#include "recordstore/SqliteHandleUnit.h"
#include "platform/FileSystem.h"
#include "platform/DateTime.h"

namespace orv::tools {
namespace {

namespace fs = std::filesystem;

// Keeps two setups from creating the same tables at once.
const char kSetupLock[] = "select pg_advisory_xact_lock(hashtextextended('orv-initdb', 0))";

// Connection failures are rethrown with RedactedUri, so the password never reaches the message.
TPgConnection Connect(const std::string& uri) {
  try {
    return TPgConnection(uri);
  } catch (const TPgError& e) {
    throw TDatabaseSetupError("cannot connect to " + RedactedUri(uri) + ": " + e.what());
  }
}

// A column of the file as text; nothing for NULL.
std::optional<std::string> Column(sqlite3_stmt* s, int i) {
  // The NULL type is checked first because sqlite3_column_text returns a null pointer for NULL.
  // The length comes from sqlite3_column_bytes, so embedded zero bytes survive.
  if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(s, i)));
}

// A stored date-time in the store's form; false when it is none. Empty stays NULL.
bool Time(std::optional<std::string>& value) {
  // An empty string is stored as NULL, just as a real NULL is. When parsing fails, value is left
  // unchanged, so the caller can print the text it refused.
  if (!value || value->empty()) {
    value.reset();
    return true;
  }
  const auto parsed = ParseStoredDateTime(*value);
  if (!parsed) return false;
  value = FormatStorageDateTime(*parsed);
  return true;
}

// The records a desk held back beside its Client.mdb (Client.mdb-held):
// never in the file itself, so they are added as they stand, a room's time
// only where the store has none or an earlier one. Only a regular file is
// read, never one through a link; a line that is not a record is named on
// standard error and skipped.
void CopyHeldRecords(TPgConnection& conn, const std::string& heldFile, TCopyCounts& counts) {
  if (heldFile.empty()) return;
  std::error_code ec;
  // symlink_status looks at a link itself rather than its target. A stat error or a missing file
  // both mean there are no held records.
  const auto status = fs::symlink_status(NativePath(heldFile), ec);
  if (ec || status.type() == fs::file_type::not_found) return;
  if (status.type() != fs::file_type::regular) {
    throw TDatabaseSetupError(heldFile + " is not a regular file (a link, a folder or a device); nothing was copied");
  }
  std::ifstream in(NativePath(heldFile), std::ios::binary);
  size_t lineNo = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNo;
    // The last line without its end was cut short: never taken.
    const std::optional<TRecord> parsed = in.eof() ? std::nullopt : ParseHeldRecordLine(line);
    // Empty lines are skipped silently. Any other unreadable line is named with its 1-based number
    // and counted in Skipped.
    if (!parsed) {
      if (line.empty()) continue;
      std::fprintf(stderr, "orv-initdb: %s line %zu is not a record; not copied\n", heldFile.c_str(), lineNo);
      ++counts.Skipped;
      continue;
    }
    const TRecord& r = *parsed;
    auto time = [](TDateTime t) { return t.IsZero() ? std::string() : FormatStorageDateTime(t); };
    const std::string roomTime = time(r.Time);
    // Lines that are not issue records only carry a room time. They go through the same
    // later-time-wins upsert as the file's rooms and are counted even when the store keeps its own
    // time.
    if (r.Kind != TRecord::TKind::IssueCard) {
      conn.Exec(
          "insert into T_Room(RoomNo, LastCheckInTime) values($1, $2) on conflict (RoomNo) do update set "
          "LastCheckInTime = excluded.LastCheckInTime where excluded.LastCheckInTime is not null and "
          "(T_Room.LastCheckInTime is null or T_Room.LastCheckInTime < excluded.LastCheckInTime)",
          {r.RoomNo.c_str(), roomTime.empty() ? nullptr : roomTime.c_str()});
      ++counts.HeldRoomTimes;
      continue;
    }
    const std::string cardType = std::to_string(r.CardType), checkIn = time(r.CheckInTime),
                      checkOut = time(r.CheckOutTime), operated = time(r.OpratingTime);
    // Only the time columns become NULL when empty. The text fields are sent even when they are
    // empty strings.
    auto param = [](const std::string& v) { return v.empty() ? nullptr : v.c_str(); };
    // Held cards are inserted without a duplicate check, unlike the file's records. Removing the
    // file after the commit is what keeps them from being added twice.
    conn.Exec("insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, "
              "CheckOutTime, IsCopy, GuestName, OpratingTime) values($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
              {r.RegisterId.c_str(), r.CardNo.c_str(), r.RoomNo.c_str(), cardType.c_str(), param(roomTime),
               param(checkIn), param(checkOut), r.IsCopy ? "true" : "false", r.GuestName.c_str(), param(operated)});
    ++counts.HeldCards;
  }
}

}  // namespace

TDatabaseSetup CreateSharedStore(const std::string& uri, const std::string& schemaSql) {
  TPgConnection conn = Connect(uri);
  try {
    // The transaction begins before the lock because pg_advisory_xact_lock holds only until the
    // transaction ends. The tables are tested before the schema runs, so the result reports what
    // existed beforehand.
    conn.Exec("begin");
    conn.Exec(kSetupLock);
    const TPgResult there = conn.Exec(
        "select to_regclass('t_room') is not null and to_regclass('t_issuecardrecord') is not null");
    // "t" is PostgreSQL's text form of boolean true. AlreadyThere needs both tables to exist.
    const bool both = ResultText(there.get(), 0, 0) == "t";
    conn.Exec(schemaSql);
    conn.Exec("commit");
    return both ? TDatabaseSetup::AlreadyThere : TDatabaseSetup::Created;
  } catch (const TPgError& e) {
    throw TDatabaseSetupError(RedactedUri(uri) + ": " + e.what());
  }
}

TCopyCounts CopyRecords(const std::string& dbFile, const std::string& uri) {
  TDatabaseHandle source;
  const int rc = OpenDatabase(dbFile, SQLITE_OPEN_READONLY, source);
  if (rc != SQLITE_OK) {
    // The handle's message is used when the open got as far as making one; otherwise the message
    // comes from the return code.
    throw TDatabaseSetupError(dbFile + ": " + (source ? sqlite3_errmsg(source.get()) : sqlite3_errstr(rc)));
  }
  auto prepare = [&](const char* sql) {
    TStatementHandle stmt;
    if (PrepareStatement(source.get(), sql, stmt) != SQLITE_OK) {
      throw TDatabaseSetupError(dbFile + ": " + sqlite3_errmsg(source.get()));
    }
    return stmt;
  };
  // Rooms without a RoomNo are left out, which is why the dereference of Column in the loop below
  // is sound.
  const auto rooms = prepare("select RoomNo, LastCheckInTime from T_Room where RoomNo is not null");
  // Identical rows are counted, so that copying twice adds none and a file
  // that holds a row twice gives the store two.
  const auto records = prepare(
      "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, GuestName, "
      "OpratingTime, count(*) from T_IssueCardRecord group by 1, 2, 3, 4, 5, 6, 7, 8, 9, 10");

  // The store is touched only after both statements have been prepared, so a file that lacks a
  // table fails before anything is written.
  TPgConnection conn = Connect(uri);
  TCopyCounts counts;
  try {
    conn.Exec("begin");
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(rooms.get())) == SQLITE_ROW) {
      ++counts.Rooms;
      const std::string room = *Column(rooms.get(), 0);
      std::optional<std::string> time = Column(rooms.get(), 1);
      if (!Time(time)) {
        std::fprintf(stderr, "orv-initdb: room %s: LastCheckInTime '%s' is not a date-time; not copied\n",
                     room.c_str(), time->c_str());
        ++counts.Skipped;
        continue;
      }
      // The later time wins: another desk may already have a newer card out.
      const TPgResult result = conn.Exec(
          "insert into T_Room(RoomNo, LastCheckInTime) values($1, $2) on conflict (RoomNo) do update set "
          "LastCheckInTime = excluded.LastCheckInTime where excluded.LastCheckInTime is not null and "
          "(T_Room.LastCheckInTime is null or T_Room.LastCheckInTime < excluded.LastCheckInTime) returning 1",
          {room.c_str(), time ? time->c_str() : nullptr});
      // "returning 1" yields a row only when the insert or update actually happened. For example,
      // a store time of 10:00 and a file time of 09:00 add 0.
      counts.RoomsChanged += static_cast<size_t>(ResultRows(result.get()));
    }
    // This is not a TPgError, so it passes the handler below unchanged and the commit is never
    // reached.
    if (step != SQLITE_DONE) throw TDatabaseSetupError(dbFile + ": " + sqlite3_errmsg(source.get()));
    static const std::array<const char*, 10> kColumns = {"RegisterId",  "CardNo",      "RoomNo",       "CardType",
                                                         "LastCheckInTime", "CheckInTime", "CheckOutTime", "IsCopy",
                                                         "GuestName",   "OpratingTime"};
    // Parameters travel as text. Each is cast to its column's type so that the equality test
    // compares typed values.
    static const std::array<const char*, 10> kTypes = {"text",      "text",      "text",      "integer", "timestamp",
                                                       "timestamp", "timestamp", "boolean",   "text",    "timestamp"};
    while ((step = sqlite3_step(records.get())) == SQLITE_ROW) {
      std::array<std::optional<std::string>, 10> values;
      for (int i = 0; i < 10; ++i) values[i] = Column(records.get(), i);
      // Column 10 is the group's count(*), which is how many identical rows the file holds.
      const long long times = sqlite3_column_int64(records.get(), 10);
      counts.Records += static_cast<size_t>(times);
      bool ok = true;
      // Columns 4, 5, 6 and 9 are the timestamps. Conversion stops at the first failure, which is
      // harmless because the row is then skipped.
      for (int i : {4, 5, 6, 9}) ok = ok && Time(values[i]);
      // The SQLite integer is rewritten as PostgreSQL boolean text; NULL stays NULL.
      if (values[7]) values[7] = sqlite3_column_int64(records.get(), 7) != 0 ? "true" : "false";
      if (!ok) {
        std::fprintf(stderr, "orv-initdb: record %s of room %s has a time that is not a date-time; not copied\n",
                     values[0].value_or("").c_str(), values[2].value_or("").c_str());
        counts.Skipped += static_cast<size_t>(times);
        continue;
      }
      std::vector<const char*> params;
      std::string where;
      // NULL needs "is null" because "= NULL" never matches. Placeholders are numbered over
      // non-null values only: if RegisterId is NULL, CardNo becomes $1.
      for (int i = 0; i < 10; ++i) {
        if (!where.empty()) where += " and ";
        if (values[i]) {
          params.push_back(values[i]->c_str());
          where += std::string(kColumns[i]) + " = $" + std::to_string(params.size()) + "::" + kTypes[i];
        } else {
          where += std::string(kColumns[i]) + " is null";
        }
      }
      const TPgResult there = conn.Exec("select count(*) from T_IssueCardRecord where " + where, params);
      const long long have = std::stoll(ResultText(there.get(), 0, 0));
      std::vector<const char*> all;
      for (const auto& v : values) all.push_back(v ? v->c_str() : nullptr);
      // The file's count is topped up. If the file holds 3 and the store 1, 2 rows are inserted;
      // if the store holds 4, none are.
      for (long long n = have; n < times; ++n) {
        conn.Exec("insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, "
                  "CheckOutTime, IsCopy, GuestName, OpratingTime) values($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
                  all);
        ++counts.RecordsAdded;
      }
    }
    if (step != SQLITE_DONE) throw TDatabaseSetupError(dbFile + ": " + sqlite3_errmsg(source.get()));
    CopyHeldRecords(conn, dbFile + "-held", counts);  // the name the interface gives it, beside the file
    conn.Exec("commit");
  } catch (const TPgError& e) {
    // Nothing is committed on this path, hence the note that nothing was copied.
    throw TDatabaseSetupError(RedactedUri(uri) + ": " + e.what() + " (nothing was copied)");
  }
  // In the store now: the interface must not write them a second time.
  if (counts.HeldCards + counts.HeldRoomTimes > 0) RemoveFile(dbFile + "-held");
  return counts;
}

}  // namespace orv::tools
