/*
 * Defines the two handle deleters, each a single SQLite cleanup call.
 */
#include "doorlock/SqliteHandleUnit.h"

#include <sqlite3.h>

namespace orv {

void TCloseDatabase::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

void TFinalizeStatement::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

}  // namespace orv
