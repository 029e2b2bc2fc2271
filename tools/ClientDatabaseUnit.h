// Creating the empty Client.mdb a new installation starts with. The program
// itself never creates its database, so installing and repairing use this.
#pragma once

#include <stdexcept>
#include <string>

namespace orv::tools {

class TDatabaseSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TDatabaseSetup { Created, AlreadyThere };

// Creates the SQLite database dbFile from the schema's statements unless
// something of that name already exists, which is never touched (it holds the
// hotel's rooms and issue records). The database is built in a scratch file
// beside it and only then linked into place, so a failure, or a second setup
// running at the same moment, can never leave a half-made or replaced file.
// Throws TDatabaseSetupError with the reason; nothing is left behind then.
TDatabaseSetup CreateEmptyClientDatabase(const std::string& dbFile, const std::string& schemaSql);

}  // namespace orv::tools
