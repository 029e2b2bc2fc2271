/*
 * Converts texts to and from the encoder library's form and checks, before anything calls into the
 * library, that the loaded library defines every expected export and, on Windows, was loaded from
 * the program folder.
 */
#include "driver/LockDll.h"

#include <optional>

#include "platform/FileSystem.h"
#include "platform/SharedLibrary.h"
#include "platform/Text.h"

namespace orv {

#ifdef _WIN32
std::string ToLockDllText(const std::string& utf8) { return Utf8ToCodePage(utf8, kLockDllCodePage); }
std::string FromLockDllText(const std::string& text) { return CodePageToUtf8(text, kLockDllCodePage); }
#else
std::string ToLockDllText(const std::string& utf8) { return utf8; }
std::string FromLockDllText(const std::string& text) { return text; }
#endif

std::string CheckLockDll() {
  const std::optional<TLoadedLibrary> library = TLoadedLibrary::Find(kLockDllName);
  if (!library) return std::string("门锁库 ") + kLockDllName + " 没有加载";
  std::string missing;
  for (const char* name : kLockDllExports) {
    if (library->Defines(name)) continue;
    if (!missing.empty()) missing += ", ";
    missing += name;
  }
#ifdef _WIN32
  // The loader also searches the system folders and PATH; only the program's
  // own folder counts, as on Linux.
  const std::string path = library->Path();
  // The path passes only when it is longer than the folder, begins with it in any letter case, and
  // has no separator past it, so a file in a subfolder or anywhere else is refused.
  const std::string folder = ProgramFolder();
  if (path.size() <= folder.size() || !EqualsIgnoreCase(path.substr(0, folder.size()), folder) ||
      path.find_first_of("\\/", folder.size()) != std::string::npos)
    return "门锁库 " + path + " 不在程序目录 " + folder + " 中";
#endif
  // Empty means every export was found.
  if (missing.empty()) return "";
  return "门锁库 " + library->Path() + " 缺少函数: " + missing;
}

}  // namespace orv
