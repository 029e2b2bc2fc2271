// SQLite's connection and statement, owned: the one pair of wrappers the
// record store, the records listing, the tools, the benchmark and the tests
// share.
#pragma once

#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace orv {

// Closes a connection with sqlite3_close_v2: an owned connection is let go on
// every path, and one whose statements are still alive is closed once they
// are finalized.
struct TCloseDatabase {
  void operator()(sqlite3* db) const;
};
using TDatabaseHandle = std::unique_ptr<sqlite3, TCloseDatabase>;

struct TFinalizeStatement {
  void operator()(sqlite3_stmt* stmt) const;
};
using TStatementHandle = std::unique_ptr<sqlite3_stmt, TFinalizeStatement>;

// Opens file with sqlite3_open_v2's flags into db (what it held is closed
// first): SQLite's result code. A failed open may still leave a handle,
// closed with db, whose sqlite3_errmsg says why; without one,
// sqlite3_errstr of the code does.
int OpenDatabase(const std::string& file, int flags, TDatabaseHandle& db);
// Compiles sql on db into statement (what it held is finalized first):
// SQLite's result code. On failure statement is empty and sqlite3_errmsg(db)
// says why; each caller reports that in its own terms.
int PrepareStatement(sqlite3* db, const std::string& sql, TStatementHandle& statement);

}  // namespace orv
