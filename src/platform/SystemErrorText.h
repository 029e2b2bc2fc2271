// The system's reasons (errno values) in the operator's language.
#pragma once

#include <string>

namespace orv {

// A Chinese sentence for an errno value: the usual reasons a file cannot be
// written or a port cannot be listened on are worded for the operator; any
// other keeps the system's own text after its number ("系统错误 5：…").
std::string SystemErrorText(int error);

}  // namespace orv
