/*
 * Windows forms of the console calls: arguments are re-read from the wide command line and
 * narrowed to UTF-8, and the console's input and output code pages are set to UTF-8.
 */
#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "platform/Console.h"
#include "platform/WinSupport.h"

namespace orv {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  const std::unique_ptr<LPWSTR[], decltype(&::LocalFree)> wide(::CommandLineToArgvW(::GetCommandLineW(), &count),
                                                               &::LocalFree);
  // If the wide command line cannot be split, argv after the program's name is used as it is.
  if (!wide) return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(win::Narrow(wide[i]));
  return args;
}

void UseUtf8Console() {
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCP(CP_UTF8);
}

}  // namespace orv
