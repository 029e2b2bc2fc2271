#include "ClientDatabaseUnit.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/FileSystem.h"

namespace orv::tools {

namespace {

struct TDatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using TDatabase = std::unique_ptr<sqlite3, TDatabaseCloser>;

struct TSqliteFree {
  void operator()(char* text) const { sqlite3_free(text); }
};
using TSqliteText = std::unique_ptr<char, TSqliteFree>;

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

TDatabaseSetup CreateEmptyClientDatabase(const std::string& dbFile, const std::string& schemaSql) {
  if (Exists(dbFile)) return TDatabaseSetup::AlreadyThere;

  std::string pattern = dbFile + ".new-XXXXXX";
  if (!TFileDescriptor(::mkstemp(pattern.data())).Valid())
    throw TDatabaseSetupError("cannot create a file beside " + dbFile + ": " + std::strerror(errno));
  // The scratch name goes when done; a linked database lives on under its own.
  const TRemoveFileUnlessKept scratch(pattern);
  // Readable by everyone like the rest of the program folder; the package
  // narrows it to the service user.
  ::chmod(pattern.c_str(), 0644);

  {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(pattern.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    const TDatabase db(raw);
    if (rc != SQLITE_OK)
      throw TDatabaseSetupError("cannot open " + pattern + ": " + (raw ? sqlite3_errmsg(raw) : "out of memory"));
    char* message = nullptr;
    // One transaction: the schema is there whole or not at all.
    const std::string script = "BEGIN;\n" + schemaSql + "\nCOMMIT;";
    const int execRc = sqlite3_exec(db.get(), script.c_str(), nullptr, nullptr, &message);
    const TSqliteText messageOwner(message);
    if (execRc != SQLITE_OK)
      throw TDatabaseSetupError(std::string("the schema failed: ") + (message ? message : sqlite3_errmsg(db.get())));
  }

  // link() never replaces: if another setup won the race, its file stays.
  if (::link(pattern.c_str(), dbFile.c_str()) != 0) {
    if (errno == EEXIST) return TDatabaseSetup::AlreadyThere;
    throw TDatabaseSetupError("cannot create " + dbFile + ": " + std::strerror(errno));
  }
  return TDatabaseSetup::Created;
}

}  // namespace orv::tools
