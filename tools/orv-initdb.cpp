// orv-initdb: creates the empty Client.mdb of a program folder from the
// schema Client.sql beside it, and leaves an existing database alone.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ClientDatabaseUnit.h"
#include "platform/FileSystem.h"

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr,
                 "Usage: orv-initdb [FOLDER]\n"
                 "Creates FOLDER/Client.mdb from FOLDER/Client.sql unless it exists (default FOLDER: this\n"
                 "program's own folder). An existing Client.mdb is never changed.\n");
    return 64;
  }
  std::string folder = argc == 2 ? argv[1] : orv::ProgramFolder();
  if (folder.empty() || (folder.back() != '/' && folder.back() != orv::kPathSeparator)) folder += orv::kPathSeparator;

  std::ifstream in(orv::NativePath(folder + "Client.sql"), std::ios::binary);
  std::ostringstream schema;
  schema << in.rdbuf();
  if (!in || schema.str().empty()) {
    std::fprintf(stderr, "orv-initdb: cannot read the schema %sClient.sql\n", folder.c_str());
    return 1;
  }
  const std::string dbFile = folder + "Client.mdb";
  try {
    if (orv::tools::CreateEmptyClientDatabase(dbFile, schema.str()) == orv::tools::TDatabaseSetup::Created)
      std::printf("Created the empty database %s\n", dbFile.c_str());
    else
      std::printf("%s already exists; left as it is\n", dbFile.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orv-initdb: %s\n", e.what());
    return 1;
  }
  return 0;
}
