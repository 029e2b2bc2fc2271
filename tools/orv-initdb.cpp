// orv-initdb: creates the record store a program folder's Option.ini names —
// the empty Client.mdb from the schema Client.sql beside it, or the shared
// store's tables on PostgreSQL from Client-postgresql.sql — and leaves what
// exists alone. With --copy-records it copies an existing Client.mdb's rooms
// and records into the shared store.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ClientDatabaseUnit.h"
#ifndef _WIN32
#include "SharedStoreSetupUnit.h"
#include "recordstore/PgConnectionUnit.h"
#endif
#include "platform/DataFolder.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"

namespace {

// 64 is the usage-error code of sysexits.h.
int Usage() {
  std::fprintf(stderr,
               "Usage: orv-initdb [FOLDER]\n"
               "       orv-initdb --copy-records FILE [FOLDER]\n"
               "Creates the record store that FOLDER/Option.ini names ([SysOption] RecordStore; default FOLDER:\n"
               "the data folder, /var/lib/orvdoorlock when installed by the package, else this program's own\n"
               "folder): FOLDER/Client.mdb from Client.sql when RecordStore is empty, else the shared store's\n"
               "tables on the PostgreSQL server from Client-postgresql.sql (each taken from FOLDER when it is\n"
               "there, else from this program's folder).\n"
               "What exists is never changed. --copy-records copies the rooms and issue records of the\n"
               "Client.mdb FILE into the shared store, with the records held back in FILE-held (then removed);\n"
               "running it again adds nothing twice. Stop the desk's interface first.\n");
  return 64;
}

// The schema files ship with the program; a data folder of its own (the
// package's) holds none, and one that does holds the copy meant for it.
bool ReadSchema(const std::string& folder, const std::string& name, std::string& schema) {
  std::string file = folder + name;
  // The folder's own copy wins. Otherwise the copy that ships beside the program is used.
  if (!orv::FileExists(file)) file = orv::ProgramFolder() + name;
  std::ifstream in(orv::NativePath(file), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  schema = text.str();
  // A file that reads as empty counts as unreadable too, so an empty schema never runs.
  if (in && !schema.empty()) return true;
  std::fprintf(stderr, "orv-initdb: cannot read the schema %s\n", file.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string copyFrom, folder;
  int i = 1;
  // --copy-records is recognised only as the first argument and must have a FILE after it.
  if (i < argc && std::strcmp(argv[i], "--copy-records") == 0) {
    if (i + 1 >= argc) return Usage();
    copyFrom = argv[i + 1];
    i += 2;
  }
  if (i < argc) {
    // Only one folder is taken, and an option in that position is refused rather than read as a
    // folder.
    if (argv[i][0] == '-') return Usage();
    folder = argv[i++];
  }
  if (i < argc) return Usage();
  if (folder.empty()) folder = orv::DataFolder();
  // A trailing separator is added so that later names can simply be appended. For example, "data"
  // becomes "data/" on a POSIX build. A trailing '/' is accepted on every platform.
  if (folder.empty() || (folder.back() != '/' && folder.back() != orv::kPathSeparator)) folder += orv::kPathSeparator;

  const orv::TIniFile ini(folder + "Option.ini");
  // A missing or empty setting means the records stay in the folder's Client.mdb.
  const std::string store = ini.ReadString("SysOption", "RecordStore", "");
  try {
    if (store.empty()) {
      // There is nothing to copy into when no shared store is named, so the run ends with 1 before
      // anything is created.
      if (!copyFrom.empty()) {
        std::fprintf(stderr,
                     "orv-initdb: %sOption.ini names no shared store ([SysOption] RecordStore): its records are "
                     "%sClient.mdb itself\n",
                     folder.c_str(), folder.c_str());
        return 1;
      }
      std::string schema;
      if (!ReadSchema(folder, "Client.sql", schema)) return 1;
      const std::string dbFile = folder + "Client.mdb";
      if (orv::tools::CreateEmptyClientDatabase(dbFile, schema) == orv::tools::TDatabaseSetup::Created)
        std::printf("Created the empty database %s\n", dbFile.c_str());
      else
        std::printf("%s already exists; left as it is\n", dbFile.c_str());
      return 0;
    }
#ifdef _WIN32
    // No PostgreSQL client in the Windows build: the program refuses the
    // setting too, so there is nothing to set up.
    std::fprintf(stderr,
                 "orv-initdb: %sOption.ini names a shared store ([SysOption] RecordStore); the Windows build has no "
                 "shared store: remove the setting to keep the records in %sClient.mdb\n",
                 folder.c_str(), folder.c_str());
    return 1;
#else
    // The redacted name is only for messages; store itself keeps the full URI for connecting.
    const std::string name = orv::RedactedUri(store);
    std::string schema;
    if (!ReadSchema(folder, "Client-postgresql.sql", schema)) return 1;
    if (orv::tools::CreateSharedStore(store, schema) == orv::tools::TDatabaseSetup::Created)
      std::printf("Created the tables of the shared store %s\n", name.c_str());
    else
      std::printf("The shared store %s already has its tables; left as they are\n", name.c_str());
    // The tables are created or confirmed first, so a copy always finds them.
    if (copyFrom.empty()) return 0;
    const orv::tools::TCopyCounts counts = orv::tools::CopyRecords(copyFrom, store);
    std::printf("Copied %s into %s: %zu of %zu rooms added or moved to a later time, %zu of %zu records added "
                "(the others were there already)%s\n",
                copyFrom.c_str(), name.c_str(), counts.RoomsChanged, counts.Rooms, counts.RecordsAdded,
                counts.Records, counts.Skipped ? "; some rows were not copied (see above)" : "");
    if (counts.HeldCards + counts.HeldRoomTimes > 0) {
      std::printf("Copied the records held back in %s-held: %zu cards (and %zu room times); the file is removed\n",
                  copyFrom.c_str(), counts.HeldCards, counts.HeldRoomTimes);
    }
    // Exit status 2 lets a script tell a partial copy from a complete one.
    return counts.Skipped ? 2 : 0;
#endif
  } catch (const std::exception& e) {
    // Setup and copy errors arrive here as exceptions and end the run with 1.
    std::fprintf(stderr, "orv-initdb: %s\n", e.what());
    return 1;
  }
}
