// The program folder and the one kind of file output the log needs.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// The folder of the running executable, with its trailing "/".
std::string ProgramFolder();

// Opens the file for appending (creating it when absent), writes the bytes in
// one call and closes it. Returns false on any failure; never throws.
bool AppendToFile(const std::string& path, std::string_view bytes);

bool FileExists(const std::string& path);

}  // namespace orv
