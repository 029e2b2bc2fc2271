#include "ClientDatabaseUnit.h"

#include <sqlite3.h>
#ifdef _WIN32
#include <fcntl.h>
#include <windows.h>

#include "platform/WinSupport.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "recordstore/SqliteHandleUnit.h"
#include "platform/FileSystem.h"

namespace orv::tools {

namespace {

struct TSqliteFree {
  void operator()(char* text) const { sqlite3_free(text); }
};
using TSqliteText = std::unique_ptr<char, TSqliteFree>;

#ifdef _WIN32
bool Exists(const std::string& path) { return orv::FileExists(path); }

// A new empty file named after the pattern (its XXXXXX replaced); -1 with errno set.
int MakeScratchFile(std::string& pattern) {
  const std::string base = pattern.substr(0, pattern.size() - 6);
  for (unsigned n = ::GetTickCount() ^ ::GetCurrentProcessId(), tries = 0; tries < 100; ++n, ++tries) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "%06x", n & 0xFFFFFF);
    pattern = base + suffix;
    orv::TFileDescriptor fd = orv::OpenFile(pattern, O_WRONLY | O_CREAT | O_EXCL);
    if (fd.Valid()) return fd.Close() ? 0 : -1;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Puts the finished file in place unless one of that name is there (EEXIST).
bool LinkNoReplace(const std::string& from, const std::string& to) {
  return ::MoveFileExW(orv::win::Widen(from).c_str(), orv::win::Widen(to).c_str(), MOVEFILE_WRITE_THROUGH)
             ? true
             : orv::win::Fail();
}
#else
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

int MakeScratchFile(std::string& pattern) {
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return -1;
  ::close(fd);
  // Readable by everyone like the rest of the program folder; the package
  // narrows it to the service user.
  ::chmod(pattern.c_str(), 0644);
  return 0;
}

// link() never replaces: if another setup won the race, its file stays.
bool LinkNoReplace(const std::string& from, const std::string& to) { return ::link(from.c_str(), to.c_str()) == 0; }
#endif

}  // namespace

TDatabaseSetup CreateEmptyClientDatabase(const std::string& dbFile, const std::string& schemaSql) {
  if (Exists(dbFile)) return TDatabaseSetup::AlreadyThere;

  std::string pattern = dbFile + ".new-XXXXXX";
  if (MakeScratchFile(pattern) != 0)
    throw TDatabaseSetupError("cannot create a file beside " + dbFile + ": " + std::strerror(errno));
  // The scratch name goes when done; a linked database lives on under its own.
  const TRemoveFileUnlessKept scratch(pattern);

  {
    TDatabaseHandle db;
    const int rc = OpenDatabase(pattern, SQLITE_OPEN_READWRITE, db);
    if (rc != SQLITE_OK)
      throw TDatabaseSetupError("cannot open " + pattern + ": " + (db ? sqlite3_errmsg(db.get()) : "out of memory"));
    char* message = nullptr;
    // One transaction: the schema is there whole or not at all.
    const std::string script = "BEGIN;\n" + schemaSql + "\nCOMMIT;";
    const int execRc = sqlite3_exec(db.get(), script.c_str(), nullptr, nullptr, &message);
    const TSqliteText messageOwner(message);
    if (execRc != SQLITE_OK)
      throw TDatabaseSetupError(std::string("the schema failed: ") + (message ? message : sqlite3_errmsg(db.get())));
  }

  if (!LinkNoReplace(pattern, dbFile)) {
    if (errno == EEXIST) return TDatabaseSetup::AlreadyThere;
    throw TDatabaseSetupError("cannot create " + dbFile + ": " + std::strerror(errno));
  }
  return TDatabaseSetup::Created;
}

}  // namespace orv::tools
