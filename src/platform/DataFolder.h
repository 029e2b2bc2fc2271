// Where the program and its tools keep what they write: the settings, the
// record store's files, the daily logs, the records held back.
#pragma once

#include <string>

namespace orv {

// The data folder, with its trailing separator. A program folder holding
// Folders.ini with [Folders] Data=<an absolute folder> names it there: the
// package installs the programs where only root can write and keeps the
// data in /var/lib/orvdoorlock, so the service that reads the network can
// never replace what root runs. Without that file (a folder copied by hand,
// a build) it is the program folder itself, so a copy of the program folder
// is a working installation. The program's code (libLockDll.so, the schema
// files) stays in the program folder either way.
std::string DataFolder();

// The same choice for a given program folder (for the tests).
std::string DataFolderOf(const std::string& programFolder);

}  // namespace orv
