/*
 * Reads the link's settings from the ini file's [FiasLink], [Encoders] and [Rooms] sections into a
 * TFiasSettings that starts from its defaults. Each key that is present has any trailing ";
 * comment" removed and is then checked. A value that fails keeps the default and adds one sentence
 * to problems, so Load always returns settings. Invalid encoder or room lines are left out rather
 * than ending the load.
 */
#include "fias/FiasSettingsUnit.h"

#include "platform/IniFile.h"
#include "platform/Text.h"

namespace orv::fias {

namespace {

constexpr const char* kSection = "FiasLink";

// The value without a trailing "; comment": none of these values can hold ";".
std::string WithoutComment(const std::string& value) {
  // Text from the first ";" on is dropped and the rest trimmed: "5000 ; test" gives "5000", and a
  // value with no ";" is kept whole.
  return TrimCopy(std::string_view(value).substr(0, value.find(';')));
}

}  // namespace

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<TInterfaceAddress> ParseInterfaceAddress(const std::string& text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  const std::string port = text.substr(colon + 1);
  // Allowing at most five digits keeps std::stoi from overflowing before the range check.
  if (!AllDigits(port) || port.size() > 5) return std::nullopt;
  const int n = std::stoi(port);
  if (n < 1 || n > 65535) return std::nullopt;
  TInterfaceAddress address{TrimCopy(text.substr(0, colon)), n};
  if (address.Host.empty()) return std::nullopt;
  return address;
}

std::optional<THourMinute> ParseHourMinute(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string h = text.substr(0, colon), m = text.substr(colon + 1);
  // The hour takes one or two digits and the minute exactly two: "9:05" is accepted, "9:5" is not.
  if (!AllDigits(h) || h.size() > 2 || !AllDigits(m) || m.size() != 2) return std::nullopt;
  const int hh = std::stoi(h), mm = std::stoi(m);
  if (hh > 23 || mm > 59) return std::nullopt;
  return THourMinute{hh, mm};
}

TFiasSettings TFiasSettings::Load(const std::string& fileName, std::vector<std::string>& problems) {
  const TIniFile ini(fileName);
  TFiasSettings s;
  // Absent keys give no value, so only keys written in the file are checked or reported.
  auto read = [&](const char* key) -> std::optional<std::string> {
    if (!ini.HasKey(kSection, key)) return std::nullopt;
    return WithoutComment(ini.ReadString(kSection, key, ""));
  };
  auto bad = [&](const std::string& key, const std::string& value, const std::string& kept) {
    problems.push_back("FiasLink.ini [FiasLink] " + key + "=" + value + " 无效, 使用 " + kept);
  };
  if (auto v = read("PmsHost")) {
    if (v->empty()) bad("PmsHost", *v, s.PmsHost);
    else s.PmsHost = *v;
  }
  if (auto v = read("PmsPort")) {
    const auto n = ParseDecimalInt32(*v);
    if (n && *n >= 1 && *n <= 65535) s.PmsPort = *n;
    else bad("PmsPort", *v, std::to_string(s.PmsPort));
  }
  if (auto v = read("CodePage")) {
    if (auto cp = TFiasCodePage::FromName(*v)) s.CodePage = *cp;
    else bad("CodePage", *v, s.CodePage.Name());
  }
  if (auto v = read("DepartureTime")) {
    if (const auto departure = ParseHourMinute(*v)) {
      s.DepartureHour = departure->Hour;
      s.DepartureMinute = departure->Minute;
    } else {
      bad("DepartureTime", *v, "12:00");
    }
  }
  if (auto v = read("AnswerSeconds")) {
    const auto n = ParseDecimalInt32(*v);
    if (n && *n >= 1 && *n <= 600) s.AnswerSeconds = *n;
    else bad("AnswerSeconds", *v, std::to_string(s.AnswerSeconds));
  }
  for (const auto& [key, raw] : ini.ReadSection("Encoders")) {
    const std::string value = WithoutComment(raw);
    // Keys longer than eight characters are rejected, as are addresses that do not parse.
    const std::optional<TInterfaceAddress> address = key.size() > 8 ? std::nullopt : ParseInterfaceAddress(value);
    if (!address) {
      problems.push_back("FiasLink.ini [Encoders] " + key + "=" + value + " 无效 (应为 发卡器号=主机:端口), 已忽略");
      continue;
    }
    s.Encoders.emplace(key, *address);  // the first line of a KC counts
  }
  for (const auto& [key, raw] : ini.ReadSection("Rooms")) {
    const std::string value = WithoutComment(raw);
    // Each value must be exactly six digits and is kept as text, so leading zeros survive:
    // "010203" stays "010203".
    if (value.size() != 6 || !AllDigits(value)) {
      problems.push_back("FiasLink.ini [Rooms] " + key + "=" + value + " 无效 (应为 6 位数字), 已忽略");
      continue;
    }
    s.Rooms.emplace(key, value);
  }
  return s;
}

}  // namespace orv::fias
