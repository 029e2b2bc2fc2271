// The system's reasons (errno values): the system's own words, and the same
// in the operator's language. On Windows the platform layer maps the
// system's error codes to errno values, so both serve there too.
#pragma once

#include <string>

namespace orv {

// A Chinese sentence for an errno value: the usual reasons a file cannot be
// written or a port cannot be listened on are worded for the operator; any
// other keeps the system's own text (ErrnoText) after its number
// ("系统错误 5：…").
std::string SystemErrorText(int error);

// The system's own text for an errno value ("Address already in use"), as
// strerror gives it. On Windows, whose C runtime names only the classic
// values, the network's values get the same texts as on Linux.
std::string ErrnoText(int error);

}  // namespace orv
