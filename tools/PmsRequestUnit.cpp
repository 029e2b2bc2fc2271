#include "PmsRequestUnit.h"

#include "platform/Text.h"

#include <cstdio>

namespace orv::tools {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads between minDigits and maxDigits decimal digits at pos.
std::optional<int> ReadNumber(std::string_view text, size_t& pos, size_t minDigits, size_t maxDigits) {
  size_t n = 0;
  int value = 0;
  while (pos < text.size() && IsDigit(text[pos]) && n < maxDigits) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++n;
  }
  if (n < minDigits) return std::nullopt;
  return value;
}

bool Expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}


void AppendElement(std::string& out, const char* name, std::string_view value) {
  out += '<';
  out += name;
  out += '>';
  out += EscapeText(value);
  out += "</";
  out += name;
  out += '>';
}

TDateAndTime DateTimeField(const char* what, const std::string& text) {
  auto parts = SplitDateTime(text);
  if (!parts) throw TRequestError(std::string(what) + " \"" + text + "\" is not a date and time (yyyy-MM-dd hh:mm[:ss])");
  return *parts;
}

}  // namespace

std::optional<TDateAndTime> SplitDateTime(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  size_t pos = 0;
  const auto year = ReadNumber(text, pos, 4, 4);
  if (!year || !Expect(text, pos, '-')) return std::nullopt;
  const auto month = ReadNumber(text, pos, 1, 2);
  if (!month || !Expect(text, pos, '-')) return std::nullopt;
  const auto day = ReadNumber(text, pos, 1, 2);
  if (!day || !Expect(text, pos, ' ')) return std::nullopt;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  const auto hour = ReadNumber(text, pos, 1, 2);
  if (!hour || !Expect(text, pos, ':')) return std::nullopt;
  const auto minute = ReadNumber(text, pos, 2, 2);
  if (!minute) return std::nullopt;
  int second = 0;
  if (pos < text.size()) {
    if (!Expect(text, pos, ':')) return std::nullopt;
    const auto s = ReadNumber(text, pos, 2, 2);
    if (!s) return std::nullopt;
    second = *s;
  }
  if (pos != text.size()) return std::nullopt;
  if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(*year, *month) || *hour > 23 ||
      *minute > 59 || second > 59)
    return std::nullopt;
  char date[32], time[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", *year, *month, *day);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", *hour, *minute, second);
  return TDateAndTime{date, time};
}

std::string EscapeText(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string BuildIssueCard(const TIssueCard& request) {
  const struct {
    const char* name;
    const std::string& value;
  } texts[] = {{"RequestID", request.RequestID},          {"RegisterId", request.RegisterId},
               {"RoomBuildingCode", request.RoomBuildingCode}, {"RoomFloorCode", request.RoomFloorCode},
               {"RoomNo", request.RoomNo},                {"GuestName", request.GuestName}};
  for (const auto& t : texts) {
    if (!orv::IsValidUtf8(t.value)) throw TRequestError(std::string(t.name) + " is not UTF-8 text");
  }
  const TDateAndTime in = DateTimeField("check-in", request.CheckIn);
  const TDateAndTime out = DateTimeField("check-out", request.CheckOut);

  std::string xml = "<DoorRequest type=\"IssueCard\">";
  for (const auto& t : texts) AppendElement(xml, t.name, t.value);
  AppendElement(xml, "CheckInDate", in.Date);
  AppendElement(xml, "CheckInTime", in.Time);
  AppendElement(xml, "CheckOutDate", out.Date);
  AppendElement(xml, "CheckOutTime", out.Time);
  AppendElement(xml, "IsCopy", request.IsCopy ? "1" : "0");
  xml += "</DoorRequest>";
  return xml;
}

std::string BuildReadCard() { return "<DoorRequest type=\"ReadCard\"/>"; }

std::string BuildEraseCard() { return "<DoorRequest type=\"EraseCard\"/>"; }

std::optional<std::string> FindResultCode(std::string_view answer) {
  constexpr std::string_view kOpen = "<ResultCode>", kClose = "</ResultCode>";
  const size_t start = answer.find(kOpen);
  if (start == std::string_view::npos) return std::nullopt;
  const size_t from = start + kOpen.size();
  const size_t end = answer.find(kClose, from);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view code = answer.substr(from, end - from);
  while (!code.empty() && static_cast<unsigned char>(code.front()) <= ' ') code.remove_prefix(1);
  while (!code.empty() && static_cast<unsigned char>(code.back()) <= ' ') code.remove_suffix(1);
  return std::string(code);
}

}  // namespace orv::tools
