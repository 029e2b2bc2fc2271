// The one place that asks the dynamic loader about a library it has loaded:
// SharedLibrary.cpp for the POSIX loader (dlopen/dlsym), SharedLibraryWin.cpp
// for Windows (GetModuleHandleEx/GetProcAddress).
#pragma once

#include <optional>
#include <string>

namespace orv {

// A shared library the loader has already loaded into the process, found by
// the name the program was linked against. Holds a reference to it for its
// lifetime; never loads anything itself. Movable, not copyable.
class TLoadedLibrary {
 public:
  // The loaded library of that name (its soname or the name it was asked
  // for), or no value when none of that name is loaded.
  static std::optional<TLoadedLibrary> Find(const std::string& name);

  ~TLoadedLibrary();
  TLoadedLibrary(TLoadedLibrary&& other) noexcept;
  TLoadedLibrary& operator=(TLoadedLibrary&& other) noexcept;
  TLoadedLibrary(const TLoadedLibrary&) = delete;
  TLoadedLibrary& operator=(const TLoadedLibrary&) = delete;

  // True when the library itself defines the symbol. A definition the loader
  // would find only in one of the libraries it depends on does not count.
  bool Defines(const std::string& symbol) const;

  // The file the library was loaded from, as the loader names it.
  std::string Path() const;

 private:
  explicit TLoadedLibrary(void* handle) : handle_(handle) {}
  const void* Map() const;

  void* handle_ = nullptr;
};

// The folder, with its trailing separator, of the library or program whose
// code holds the address; empty when the loader cannot say.
std::string ModuleFolderOf(const void* address);

}  // namespace orv
