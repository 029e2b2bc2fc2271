// The Windows side of SharedLibrary.h. GetProcAddress looks at the module's
// own export table only, so "defines" needs no further check here.
#include "platform/SharedLibrary.h"

#include <windows.h>

#include <utility>

#include "platform/WinSupport.h"

namespace orv {

namespace {

// GetModuleFileNameW returns the buffer size itself when the name was cut short, so only a count
// below the size means the whole path fit. Otherwise the buffer doubles (260, 520, 1040 wide
// characters) and the call is repeated. Zero means failure and gives an empty path.
std::string ModulePath(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    if (n < path.size()) {
      path.resize(n);
      return win::Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::optional<TLoadedLibrary> TLoadedLibrary::Find(const std::string& name) {
  // Only a module already in the process; nothing is searched for or loaded.
  HMODULE module = nullptr;
  // With flags 0 the call raises the module's reference count; the destructor's FreeLibrary gives
  // it back.
  if (!::GetModuleHandleExW(0, win::Widen(name).c_str(), &module)) return std::nullopt;
  return TLoadedLibrary(module);
}

TLoadedLibrary::~TLoadedLibrary() {
  if (handle_) ::FreeLibrary(static_cast<HMODULE>(handle_));
}

TLoadedLibrary::TLoadedLibrary(TLoadedLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

TLoadedLibrary& TLoadedLibrary::operator=(TLoadedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_) ::FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

const void* TLoadedLibrary::Map() const { return handle_; }

bool TLoadedLibrary::Defines(const std::string& symbol) const {
  return ::GetProcAddress(static_cast<HMODULE>(handle_), symbol.c_str()) != nullptr;
}

std::string TLoadedLibrary::Path() const { return ModulePath(static_cast<HMODULE>(handle_)); }

std::string ModuleFolderOf(const void* address) {
  HMODULE module = nullptr;
  // FROM_ADDRESS makes the call read its second argument as an address inside the module, hence
  // the cast. UNCHANGED_REFCOUNT leaves the module unheld, so no FreeLibrary is owed here.
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
    return "";
  const std::string path = ModulePath(module);
  // Either separator ends the folder: "C:\app\bin\x.dll" gives "C:\app\bin\".
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace orv
