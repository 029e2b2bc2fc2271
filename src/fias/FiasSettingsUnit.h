// FiasLink.ini, in the link's own folder: where the PMS's FIAS interface
// listens, its code page, the answer time, which door-lock interface drives
// which encoder (KC), and the optional room map.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fias/FiasCodePageUnit.h"

namespace orv::fias {

struct TInterfaceAddress {
  std::string Host;
  int Port = 0;
};

class TFiasSettings {
 public:
  // Reads the file; a missing file or key keeps the default. Each value that
  // cannot be used is described in problems (one sentence each, naming the
  // key) and its default kept; a bad [Encoders] or [Rooms] line is left out.
  // A value may carry a comment after ";", as the sample shows.
  static TFiasSettings Load(const std::string& fileName, std::vector<std::string>& problems);

  std::string PmsHost = "127.0.0.1";
  int PmsPort = 5010;
  TFiasCodePage CodePage;
  int DepartureHour = 12;
  int DepartureMinute = 0;
  int AnswerSeconds = 10;  // 1 to 600
  std::map<std::string, TInterfaceAddress> Encoders;  // KC → its door-lock interface
  std::map<std::string, std::string> Rooms;           // RN → six-digit room key
};

// True for a non-empty run of the digits 0 to 9 only (room numbers, ports,
// the protocol's dates and times).
bool AllDigits(std::string_view s);
// "host:port" with a port of 1 to 65535; no value otherwise.
std::optional<TInterfaceAddress> ParseInterfaceAddress(const std::string& text);
struct THourMinute {
  int Hour = 0;
  int Minute = 0;
};
// "HH:MM" (hour 0 to 23, minute 0 to 59, one-digit hour allowed); no value otherwise.
std::optional<THourMinute> ParseHourMinute(const std::string& text);

}  // namespace orv::fias
