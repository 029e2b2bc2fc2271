#include "driver/LockDll.h"

#include <optional>

#include "platform/SharedLibrary.h"

namespace orv {

std::string CheckLockDll() {
  const std::optional<TLoadedLibrary> library = TLoadedLibrary::Find(kLockDllName);
  if (!library) return std::string("门锁库 ") + kLockDllName + " 没有加载";
  std::string missing;
  for (const char* name : kLockDllExports) {
    if (library->Defines(name)) continue;
    if (!missing.empty()) missing += ", ";
    missing += name;
  }
  if (missing.empty()) return "";
  return "门锁库 " + library->Path() + " 缺少函数: " + missing;
}

}  // namespace orv
