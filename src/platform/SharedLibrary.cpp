#include "platform/SharedLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <utility>

namespace orv {

std::optional<TLoadedLibrary> TLoadedLibrary::Find(const std::string& name) {
  // RTLD_NOLOAD: only a library that is already there; nothing is searched for.
  void* const handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return std::nullopt;
  return TLoadedLibrary(handle);
}

TLoadedLibrary::~TLoadedLibrary() {
  if (handle_) ::dlclose(handle_);
}

TLoadedLibrary::TLoadedLibrary(TLoadedLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

TLoadedLibrary& TLoadedLibrary::operator=(TLoadedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_) ::dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

const void* TLoadedLibrary::Map() const {
  link_map* map = nullptr;
  if (::dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}

bool TLoadedLibrary::Defines(const std::string& symbol) const {
  // dlsym on a handle also searches the libraries this one depends on, so the
  // definition found must be checked to lie in this library.
  void* const address = ::dlsym(handle_, symbol.c_str());
  if (!address) return false;
  Dl_info info{};
  link_map* owner = nullptr;
  if (::dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0) return false;
  const void* const self = Map();
  return self && owner == self;
}

std::string TLoadedLibrary::Path() const {
  const auto* map = static_cast<const link_map*>(Map());
  return map && map->l_name ? map->l_name : "";
}

std::string ModuleFolderOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || !info.dli_fname) return "";
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace orv
