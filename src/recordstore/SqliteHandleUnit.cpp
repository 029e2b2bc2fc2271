/*
 * Each deleter hands its pointer to SQLite's own release call, and each helper empties its handle
 * before the call, so a failed open or compile never leaves the earlier object in it.
 */
#include "recordstore/SqliteHandleUnit.h"

#include <sqlite3.h>

namespace orv {

void TCloseDatabase::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

void TFinalizeStatement::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

int OpenDatabase(const std::string& file, int flags, TDatabaseHandle& db) {
  db.reset();
  sqlite3* opened = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &opened, flags, nullptr);
  // Kept even when the open failed, so a half-opened connection is still closed by db and its
  // error message can be read first.
  db.reset(opened);
  return rc;
}

int PrepareStatement(sqlite3* db, const std::string& sql, TStatementHandle& statement) {
  statement.reset();
  sqlite3_stmt* prepared = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &prepared, nullptr);
  statement.reset(prepared);
  return rc;
}

}  // namespace orv
