#include "fias/FiasSettingsUnit.h"

#include "platform/IniFile.h"
#include "platform/Text.h"

namespace orv::fias {

namespace {

constexpr const char* kSection = "FiasLink";

// The value without a trailing "; comment": none of these values can hold ";".
std::string WithoutComment(const std::string& value) {
  return TrimCopy(std::string_view(value).substr(0, value.find(';')));
}

}  // namespace

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool ParseInterfaceAddress(const std::string& text, TInterfaceAddress& address) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  const std::string port = text.substr(colon + 1);
  if (!AllDigits(port) || port.size() > 5) return false;
  const int n = std::stoi(port);
  if (n < 1 || n > 65535) return false;
  address.Host = TrimCopy(text.substr(0, colon));
  address.Port = n;
  return !address.Host.empty();
}

bool ParseHourMinute(const std::string& text, int& hour, int& minute) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const std::string h = text.substr(0, colon), m = text.substr(colon + 1);
  if (!AllDigits(h) || h.size() > 2 || !AllDigits(m) || m.size() != 2) return false;
  const int hh = std::stoi(h), mm = std::stoi(m);
  if (hh > 23 || mm > 59) return false;
  hour = hh;
  minute = mm;
  return true;
}

TFiasSettings TFiasSettings::Load(const std::string& fileName, std::vector<std::string>& problems) {
  const TIniFile ini(fileName);
  TFiasSettings s;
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
    if (!ParseHourMinute(*v, s.DepartureHour, s.DepartureMinute)) bad("DepartureTime", *v, "12:00");
  }
  if (auto v = read("AnswerSeconds")) {
    const auto n = ParseDecimalInt32(*v);
    if (n && *n >= 1 && *n <= 600) s.AnswerSeconds = *n;
    else bad("AnswerSeconds", *v, std::to_string(s.AnswerSeconds));
  }
  for (const auto& [key, raw] : ini.ReadSection("Encoders")) {
    const std::string value = WithoutComment(raw);
    TInterfaceAddress address;
    if (key.size() > 8 || !ParseInterfaceAddress(value, address)) {
      problems.push_back("FiasLink.ini [Encoders] " + key + "=" + value + " 无效 (应为 发卡器号=主机:端口), 已忽略");
      continue;
    }
    s.Encoders.emplace(key, address);  // the first line of a KC counts
  }
  for (const auto& [key, raw] : ini.ReadSection("Rooms")) {
    const std::string value = WithoutComment(raw);
    if (value.size() != 6 || !AllDigits(value)) {
      problems.push_back("FiasLink.ini [Rooms] " + key + "=" + value + " 无效 (应为 6 位数字), 已忽略");
      continue;
    }
    s.Rooms.emplace(key, value);
  }
  return s;
}

}  // namespace orv::fias
