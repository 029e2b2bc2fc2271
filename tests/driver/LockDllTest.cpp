// The encoder library as the loader gave it to the program: what it exports,
// and the start-up check that all six functions are its own.
#include "driver/LockDll.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "platform/FileSystem.h"
#include "platform/SharedLibrary.h"
#include "support/TestSupport.h"

namespace orv {
namespace {

// The dynamic symbols a library defines, as nm -D --defined-only lists them.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  FILE* pipe = ::popen(("LC_ALL=C nm -D --defined-only '" + path + "'").c_str(), "r");
  if (!pipe) return {};
  std::string output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << output;
  std::set<std::string> names;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const size_t blank = line.rfind(' ');
    if (blank != std::string::npos) names.insert(line.substr(blank + 1));
  }
  return names;
}

// The simulator stands in for a vendor's library: it must offer the program
// exactly the six functions and nothing else that could interpose on, or be
// taken for, anything of the program's.
TEST(LockDllTest, SimulatorExportsExactlyTheSixFunctions) {
  const std::set<std::string> six(std::begin(kLockDllExports), std::end(kLockDllExports));
  EXPECT_EQ(DefinedDynamicSymbols(ProgramFolder() + kLockDllName), six);
}

TEST(LockDllTest, TheLoadedSimulatorPassesTheStartUpCheck) { EXPECT_EQ(CheckLockDll(), ""); }

// Only the library's own definitions count: one the loader would find in a
// library it depends on (malloc in the C library) is not the library's. The
// library loaded is the one beside the program, wherever the folder was
// copied to, as in an installation.
TEST(LockDllTest, LoadedLibraryCountsOnlyItsOwnDefinitions) {
  const auto library = TLoadedLibrary::Find(kLockDllName);
  ASSERT_TRUE(library);
  EXPECT_EQ(library->Path(), ProgramFolder() + kLockDllName);
  for (const char* name : kLockDllExports) EXPECT_TRUE(library->Defines(name)) << name;
  EXPECT_FALSE(library->Defines("malloc"));
  EXPECT_FALSE(library->Defines("NoSuchFunction"));
  EXPECT_FALSE(TLoadedLibrary::Find("libNoSuchLibrary.so"));
}

}  // namespace
}  // namespace orv
