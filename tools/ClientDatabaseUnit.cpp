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

namespace orv::tools {

namespace {

struct TDatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using TDatabase = std::unique_ptr<sqlite3, TDatabaseCloser>;

// Removes the scratch name when done; a linked database lives on under its own.
class TScratchFile {
 public:
  explicit TScratchFile(std::string path) : path_(std::move(path)) {}
  ~TScratchFile() { ::unlink(path_.c_str()); }
  TScratchFile(const TScratchFile&) = delete;
  TScratchFile& operator=(const TScratchFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  const std::string path_;
};

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

TDatabaseSetup CreateEmptyClientDatabase(const std::string& dbFile, const std::string& schemaSql) {
  if (Exists(dbFile)) return TDatabaseSetup::AlreadyThere;

  std::string pattern = dbFile + ".new-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw TDatabaseSetupError("cannot create a file beside " + dbFile + ": " + std::strerror(errno));
  ::close(fd);
  const TScratchFile scratch(pattern);
  // Readable by everyone like the rest of the program folder; the package
  // narrows it to the service user.
  ::chmod(scratch.Path().c_str(), 0644);

  {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(scratch.Path().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    const TDatabase db(raw);
    if (rc != SQLITE_OK)
      throw TDatabaseSetupError("cannot open " + scratch.Path() + ": " + (raw ? sqlite3_errmsg(raw) : "out of memory"));
    char* message = nullptr;
    // One transaction: the schema is there whole or not at all.
    const std::string script = "BEGIN;\n" + schemaSql + "\nCOMMIT;";
    if (sqlite3_exec(db.get(), script.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string reason = message ? message : sqlite3_errmsg(db.get());
      sqlite3_free(message);
      throw TDatabaseSetupError("the schema failed: " + reason);
    }
  }

  // link() never replaces: if another setup won the race, its file stays.
  if (::link(scratch.Path().c_str(), dbFile.c_str()) != 0) {
    if (errno == EEXIST) return TDatabaseSetup::AlreadyThere;
    throw TDatabaseSetupError("cannot create " + dbFile + ": " + std::strerror(errno));
  }
  return TDatabaseSetup::Created;
}

}  // namespace orv::tools
