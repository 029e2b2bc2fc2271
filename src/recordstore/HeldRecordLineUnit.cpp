/*
 * Converts a TRecord to one line of the held-records file and back, and into a readable sentence
 * for the log. Fields are tab-separated with the record kind first. Times are written in storage
 * form, with an empty field for a zero time, so ParseHeldRecordLine reads back what HeldRecordLine
 * wrote.
 */
#include "recordstore/HeldRecordLineUnit.h"

#include <exception>
#include <vector>

namespace orv {
namespace {

// One field of a line of the file: tab, line breaks and backslash escaped,
// so that every record is one line whatever its texts hold.
void AppendField(std::string& line, const std::string& value) {
  if (!line.empty()) line += '\t';
  for (const char c : value) {
    switch (c) {
      // A backslash in a value becomes two. A value holding a backslash followed by t therefore
      // reads back as those two characters, not as a tab.
      case '\\': line += "\\\\"; break;
      case '\t': line += "\\t"; break;
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      default: line += c;
    }
  }
}

std::vector<std::string> SplitFields(const std::string& line) {
  // Starting with one empty field means even an empty line yields f[0], so index 0 is always valid
  // for the parser.
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char e = line[++i];
      fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::string TimeText(TDateTime t) { return t.IsZero() ? std::string() : FormatStorageDateTime(t); }

// An empty field is a time not set (zero); no value when the text is no time.
std::optional<TDateTime> ParseTime(const std::string& text) {
  // TimeText writes a zero time as an empty field, so an empty field reads back as zero instead of
  // failing.
  if (text.empty()) return TDateTime{};
  return ParseStoredDateTime(text);
}

}  // namespace

std::string HeldRecordLine(const TRecord& r) {
  std::string line;
  switch (r.Kind) {
    case TRecord::TKind::RoomTime:
    case TRecord::TKind::NewRoom:
      AppendField(line, r.Kind == TRecord::TKind::RoomTime ? "RoomTime" : "NewRoom");
      AppendField(line, r.RoomNo);
      AppendField(line, TimeText(r.Time));
      break;
    case TRecord::TKind::IssueCard:
      AppendField(line, "IssueCard");
      for (const std::string& field :
           {r.RegisterId, r.CardNo, r.RoomNo, std::to_string(r.CardType), TimeText(r.Time), TimeText(r.CheckInTime),
            TimeText(r.CheckOutTime), std::string(r.IsCopy ? "1" : "0"), r.GuestName, TimeText(r.OpratingTime)}) {
        AppendField(line, field);
      }
      break;
  }
  return line + "\n";
}

std::optional<TRecord> ParseHeldRecordLine(const std::string& line) {
  const std::vector<std::string> f = SplitFields(line);
  TRecord r;
  // A room kind with the wrong field count, or an unknown kind, falls through to the IssueCard
  // check and yields no record.
  if ((f[0] == "RoomTime" || f[0] == "NewRoom") && f.size() == 3) {
    r.Kind = f[0] == "RoomTime" ? TRecord::TKind::RoomTime : TRecord::TKind::NewRoom;
    r.RoomNo = f[1];
    const auto time = ParseTime(f[2]);
    if (!time) return std::nullopt;
    r.Time = *time;
    return r;
  }
  // Eleven fields: the kind, then RegisterId, CardNo, RoomNo, CardType, Time, CheckInTime,
  // CheckOutTime, IsCopy, GuestName and OpratingTime, in the order HeldRecordLine writes them.
  if (f[0] != "IssueCard" || f.size() != 11 || (f[8] != "0" && f[8] != "1")) return std::nullopt;
  r.Kind = TRecord::TKind::IssueCard;
  r.RegisterId = f[1];
  r.CardNo = f[2];
  r.RoomNo = f[3];
  try {
    // std::stoi throws on text without leading digits or out of int range; trailing non-digits, as
    // in 12x, still give 12.
    r.CardType = std::stoi(f[4]);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  r.IsCopy = f[8] == "1";
  r.GuestName = f[9];
  const auto time = ParseTime(f[5]), checkIn = ParseTime(f[6]), checkOut = ParseTime(f[7]),
             operating = ParseTime(f[10]);
  if (!time || !checkIn || !checkOut || !operating) return std::nullopt;
  r.Time = *time;
  r.CheckInTime = *checkIn;
  r.CheckOutTime = *checkOut;
  r.OpratingTime = *operating;
  return r;
}

std::string DescribeRecord(const TRecord& r) {
  switch (r.Kind) {
    case TRecord::TKind::RoomTime:
    case TRecord::TKind::NewRoom:
      // RoomTime and NewRoom share one description of the T_Room row; the kind itself is not
      // shown.
      return "T_Room: RoomNo=" + r.RoomNo + ", LastCheckInTime=" + TimeText(r.Time);
    case TRecord::TKind::IssueCard:
      break;
  }
  return "T_IssueCardRecord: RegisterId=" + r.RegisterId + ", CardNo=" + r.CardNo + ", RoomNo=" + r.RoomNo +
         ", CardType=" + std::to_string(r.CardType) + ", LastCheckInTime=" + TimeText(r.Time) +
         ", CheckInTime=" + TimeText(r.CheckInTime) + ", CheckOutTime=" + TimeText(r.CheckOutTime) +
         ", IsCopy=" + (r.IsCopy ? "1" : "0") + ", GuestName=" + r.GuestName +
         ", OpratingTime=" + TimeText(r.OpratingTime);
}

}  // namespace orv
