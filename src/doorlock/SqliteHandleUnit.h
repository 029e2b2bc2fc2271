// SQLite's connection and statement, owned: the one pair of wrappers the
// record store and the records listing share.
#pragma once

#include <memory>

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

}  // namespace orv
