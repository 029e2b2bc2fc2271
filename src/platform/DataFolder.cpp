/*
 * Chooses the data folder: an absolute Data entry in the program folder's Folders.ini, given a
 * trailing separator, or else the program folder.
 */
#include "platform/DataFolder.h"

#include "platform/FileSystem.h"
#include "platform/IniFile.h"

namespace orv {
namespace {

bool Absolute(const std::string& path) {
#ifdef _WIN32
  // Windows: a drive, colon and separator ("C:\"), or a UNC path starting with two backslashes;
  // "C:x" is relative.
  return (path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) || path.rfind("\\\\", 0) == 0;
#else
  return !path.empty() && path[0] == '/';
#endif
}

}  // namespace

std::string DataFolderOf(const std::string& programFolder) {
  const TIniFile folders(programFolder + "Folders.ini");
  std::string data = folders.ReadString("Folders", "Data", "");
  // A relative folder would depend on where the program was started from.
  if (!Absolute(data)) return programFolder;
  if (data.back() != '/' && data.back() != kPathSeparator) data += kPathSeparator;
  return data;
}

std::string DataFolder() { return DataFolderOf(ProgramFolder()); }

}  // namespace orv
