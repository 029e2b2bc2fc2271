/*
 * Opens a SQLite database file and drives it for the benchmark: it runs scripts, reads one value,
 * fills the file with years of synthetic card history, and times writes made with full sync.
 * TStatement prepares a statement once; each loop then binds new values, runs it, and resets it
 * for the next round. Stamp and RoomKey build the time and room text that every writer shares, so
 * the probe's room keys match the rooms AddProbeRooms creates.
 */
#include "SqliteFileUnit.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace orv::bench {
namespace {

// A statement run again and again with new values: throws std::runtime_error
// with SQLite's message.
class TStatement {
 public:
  TStatement(sqlite3* db, const char* sql) : db_(db) {
    if (PrepareStatement(db, sql, stmt_) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  }

  void Text(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so temporary strings can be bound.
    sqlite3_bind_text(stmt_.get(), i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void Int(int i, int64_t v) { sqlite3_bind_int64(stmt_.get(), i, v); }
  void Run() {
    // Only SQLITE_DONE counts as success, so statements that return rows don't suit Run. The reset
    // readies the statement for the next bind and step and keeps the old bindings.
    if (sqlite3_step(stmt_.get()) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    sqlite3_reset(stmt_.get());
  }

 private:
  sqlite3* db_;
  TStatementHandle stmt_;
};

// Not a calendar conversion: every year has 365 days, and month and day are folded into 1 to 12
// and 1 to 28, so every stamp is a valid date. Example: 1500 minutes is day 1, giving year 2015,
// month 01, day 02, hour 01, minute 00.
std::string Stamp(uint64_t minutesSince2015) {
  const uint64_t day = minutesSince2015 / 1440;
  const int year = 2015 + static_cast<int>(day / 365);
  const int dayOfYear = static_cast<int>(day % 365);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:00.000", year, dayOfYear / 31 % 12 + 1,
                dayOfYear % 28 + 1, static_cast<int>(minutesSince2015 / 60 % 24),
                static_cast<int>(minutesSince2015 % 60));
  return text;
}

// Building 01, then floor room / 100 + 1 and room room % 100, both two digits, the same fields
// BuildRequest sends: room 123 gives "010223".
std::string RoomKey(int room) {
  char text[16];
  std::snprintf(text, sizeof text, "01%02d%02d", room / 100 + 1, room % 100);
  return text;
}

constexpr const char* kInsertRecord =
    "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, "
    "CheckOutTime, IsCopy, GuestName, OpratingTime) values(?1, ?2, ?3, 1, ?4, ?4, ?5, ?6, ?7, ?4)";

// The rooms the card-issue probe updates.
constexpr int kProbeRooms = 50;

}  // namespace

TSqliteFile::TSqliteFile(const std::string& path) {
  const int rc = OpenDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, db_);
  if (rc != SQLITE_OK) {
    throw std::runtime_error("cannot open " + path + ": " + (db_ ? sqlite3_errmsg(db_.get()) : "out of memory"));
  }
  // Waits up to 5000 ms for a lock held by another connection before a call fails as busy.
  sqlite3_busy_timeout(db_.get(), 5000);
}

TSqliteFile::~TSqliteFile() = default;

void TSqliteFile::Execute(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : sqlite3_errmsg(db_.get());
    // The message is copied before the SQLite-allocated text is freed.
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
}

std::string TSqliteFile::QueryText(const std::string& sql) {
  TStatementHandle stmt;
  if (PrepareStatement(db_.get(), sql, stmt) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_.get()));
  std::string value;
  // Reads only the first column of the first row; no row, or a NULL, gives an empty string.
  if (sqlite3_step(stmt.get()) == SQLITE_ROW && sqlite3_column_text(stmt.get(), 0)) {
    value = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
  }
  return value;
}

void TSqliteFile::Prefill(uint64_t rows, int rooms) {
  // Sync is off and every row goes in one transaction so the fill is fast; the commit line puts
  // sync back to FULL for what follows.
  Execute("pragma synchronous=OFF; begin");
  {
    TStatement room(db_.get(), "insert into T_Room(RoomNo, LastCheckInTime) values(?1, ?2)");
    for (int r = 0; r < rooms; ++r) {
      room.Text(1, RoomKey(r));
      room.Text(2, Stamp(5000000));
      room.Run();
    }
    TStatement record(db_.get(), kInsertRecord);
    // Ten years of a busy front desk: about one issue every five minutes.
    const uint64_t step = rows > 0 ? std::max<uint64_t>(1, 5256000 / rows) : 1;
    for (uint64_t i = 0; i < rows; ++i) {
      const std::string when = Stamp(i * step);
      record.Text(1, "R" + std::to_string(i));
      record.Text(2, std::to_string(100000000 + i));
      record.Text(3, RoomKey(static_cast<int>(i % static_cast<uint64_t>(std::max(rooms, 1)))));
      record.Text(4, when);
      // Check-out is 2880 minutes, two days, after check-in.
      record.Text(5, Stamp(i * step + 2880));
      // Every fourth row, starting with the first, is a copy.
      record.Int(6, i % 4 == 0 ? 1 : 0);
      record.Text(7, "张三");
      record.Run();
    }
  }
  Execute("commit; pragma synchronous=FULL");
}

std::vector<double> TSqliteFile::TimeDurableInserts(int count, const std::string& journalMode) {
  Execute("pragma journal_mode=" + journalMode);
  Execute("pragma synchronous=FULL");
  std::vector<double> micros;
  TStatement record(db_.get(), kInsertRecord);
  for (int i = 0; i < count; ++i) {
    // Register ids start with P here, R in Prefill and Q in TimeDurableIssues, so the three
    // writers never repeat one another's.
    record.Text(1, "P" + std::to_string(i));
    record.Text(2, std::to_string(i + 1));
    record.Text(3, RoomKey(i % 50));
    record.Text(4, Stamp(5000000 + static_cast<uint64_t>(i)));
    record.Text(5, Stamp(5002880 + static_cast<uint64_t>(i)));
    record.Int(6, 0);
    record.Text(7, "张三");
    // Only the step is timed; binding happens before the clock starts.
    const auto start = std::chrono::steady_clock::now();
    record.Run();  // autocommit: one transaction, synced before it returns
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  return micros;
}

void TSqliteFile::AddProbeRooms() {
  Execute("begin");
  {
    // Rooms 0 to kProbeRooms - 1, with no check-in time: the rooms TimeDurableIssues updates.
    TStatement room(db_.get(), "insert into T_Room(RoomNo, LastCheckInTime) values(?1, null)");
    for (int r = 0; r < kProbeRooms; ++r) {
      room.Text(1, RoomKey(r));
      room.Run();
    }
  }
  Execute("commit");
}

std::vector<double> TSqliteFile::TimeDurableIssues(int count, const std::string& journalMode,
                                                   std::chrono::microseconds pause) {
  Execute("pragma journal_mode=" + journalMode);
  Execute("pragma synchronous=FULL");
  std::vector<double> micros;
  TStatement begin(db_.get(), "begin");
  TStatement update(db_.get(), "update T_Room set LastCheckInTime = ?1 where RoomNo = ?2");
  TStatement record(db_.get(), kInsertRecord);
  TStatement commit(db_.get(), "commit");
  for (int i = 0; i < count; ++i) {
    const std::string when = Stamp(5100000 + static_cast<uint64_t>(i));
    // The pause comes before the clock starts, so it spaces out the commits without being timed.
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
    const auto start = std::chrono::steady_clock::now();
    // Begin, room update, record insert and commit form one transaction, so each issue is synced
    // once, at the commit.
    begin.Run();
    update.Text(1, when);
    update.Text(2, RoomKey(i % kProbeRooms));
    // Without the probe rooms the update matches no row, which is not an error, and only the
    // insert writes.
    update.Run();
    record.Text(1, "Q" + std::to_string(i));
    record.Text(2, std::to_string(i + 1));
    record.Text(3, RoomKey(i % kProbeRooms));
    record.Text(4, when);
    record.Text(5, Stamp(5102880 + static_cast<uint64_t>(i)));
    record.Int(6, 0);
    record.Text(7, "张三");
    record.Run();
    commit.Run();  // synced before it returns
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  return micros;
}

}  // namespace orv::bench
