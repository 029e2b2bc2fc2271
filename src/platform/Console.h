// The program's command line and console as UTF-8, like all its other text.
#pragma once

#include <string>
#include <vector>

namespace orv {

// The command-line arguments after the program's name, as UTF-8. POSIX: argv
// as it is. Windows: from the wide-character command line, since argv holds
// the ANSI code page's rendering, which loses every character that page lacks.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Windows: the console shows what the program writes as UTF-8. POSIX: nothing.
void UseUtf8Console();

}  // namespace orv
