// Setting up the record store shared by several front desks: its tables on
// the PostgreSQL server, and the rooms and records of an existing Client.mdb
// copied into it.
#pragma once

#include <string>

#include "ClientDatabaseUnit.h"

namespace orv::tools {

// Creates the shared store's tables from the schema's statements where they
// are missing, never changing what exists; AlreadyThere when both tables
// were there. Throws TDatabaseSetupError with the reason (the password
// never in it).
TDatabaseSetup CreateSharedStore(const std::string& uri, const std::string& schemaSql);

struct TCopyCounts {
  size_t Rooms = 0, RoomsChanged = 0;      // rooms read; rows added or moved to a later time
  size_t Records = 0, RecordsAdded = 0;    // records read; records added
  size_t Skipped = 0;                      // rows whose times are not date-times, held lines that are no record (named on stderr)
  size_t HeldCards = 0, HeldRoomTimes = 0;  // taken from the Client.mdb-held beside the file
};

// Copies a Client.mdb's rooms and issue records into the shared store, in
// one transaction. Idempotent: a room's time is taken only where the store
// has none or an earlier one; a record is added only as often as the file
// holds it more often than the store already does (all ten fields alike).
// The records the desk held back beside the file (Client.mdb-held) go in
// the same transaction, and the held file is removed once they are in:
// they are written once, by this or by the interface. Throws
// TDatabaseSetupError with the reason.
TCopyCounts CopyRecords(const std::string& dbFile, const std::string& uri);

}  // namespace orv::tools
