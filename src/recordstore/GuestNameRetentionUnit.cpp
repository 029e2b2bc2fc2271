/*
 * Turns a keep period into a cutoff time and blanks the guest names of older issue records, in
 * Client.mdb or, off Windows, in the shared store, each over a connection of its own. A zero
 * cutoff means keep for ever, and both blank methods then return 0 without connecting.
 */
#include "recordstore/GuestNameRetentionUnit.h"

#include <sqlite3.h>

#include "recordstore/RecordStoreUnit.h"
#include "recordstore/SqliteHandleUnit.h"

#ifndef _WIN32
#include "recordstore/PgConnectionUnit.h"
#endif

namespace orv {
namespace {
// The program's writer may hold Client.mdb for a moment; the names can wait longer.
constexpr int kBusyTimeoutMs = 10000;
constexpr int64_t kMinutesPerDay = 24 * 60;
}  // namespace

TDateTime TGuestNameRetention::Cutoff(TDateTime now, int keepDays) {
  if (keepDays <= 0 || now.IsZero()) return {};
  // Widening keepDays before multiplying keeps large counts from overflowing int: 30 days gives 30
  // * 1440 = 43200 minutes back. A result AddMinutes cannot hold becomes the zero time.
  return now.AddMinutes(-static_cast<int64_t>(keepDays) * kMinutesPerDay).value_or(TDateTime());
}

const char* TGuestNameRetention::SqliteStatement() {
  // The cutoff is compared as text, which orders like time for the fixed-width storage format.
  // Skipping names that are already blank keeps them out of the changed count.
  return "update T_IssueCardRecord set GuestName = '' where OpratingTime < ? and GuestName <> ''";
}

const char* TGuestNameRetention::PostgresStatement() {
  return "with blanked as (update T_IssueCardRecord set GuestName = '' "
         "where OpratingTime < $1::timestamp and GuestName <> '' returning 1) "
         "select count(*) from blanked";
}

size_t TGuestNameRetention::BlankInClientMdb(const std::string& databaseFile, TDateTime cutoff) {
  if (cutoff.IsZero()) return 0;
  // Never created here: a missing store is the program's own start-up error.
  TDatabaseHandle db;
  // Without SQLITE_OPEN_CREATE a missing file fails here. When no handle came back, only the
  // result code's own text can describe the error.
  const int rc = OpenDatabase(databaseFile, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, db);
  if (rc != SQLITE_OK) {
    throw TDatabaseError(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc), rc);
  }
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  TStatementHandle stmt;
  if (PrepareStatement(db.get(), SqliteStatement(), stmt) != SQLITE_OK) {
    throw TDatabaseError(sqlite3_errmsg(db.get()), sqlite3_extended_errcode(db.get()));
  }
  const std::string text = FormatStorageDateTime(cutoff);
  sqlite3_bind_text(stmt.get(), 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
    throw TDatabaseError(sqlite3_errmsg(db.get()), sqlite3_extended_errcode(db.get()));
  }
  // This counts only the rows changed by this update, the one statement the connection ran.
  return static_cast<size_t>(sqlite3_changes(db.get()));
}

#ifndef _WIN32
size_t TGuestNameRetention::BlankInSharedStore(const std::string& uri, TDateTime cutoff) {
  if (cutoff.IsZero()) return 0;
  // A TPgError's text is libpq's words, which the connection keeps free of the password.
  TPgConnection conn(uri);
  const std::string text = FormatStorageDateTime(cutoff);
  const TPgResult result = conn.Exec(PostgresStatement(), {text.c_str()});
  return static_cast<size_t>(std::stoull(ResultText(result.get(), 0, 0)));
}
#endif

}  // namespace orv
