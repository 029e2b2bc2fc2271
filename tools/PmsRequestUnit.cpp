/*
 * Builds the request texts a PMS sends to the door-lock interface and pulls the result code out of
 * an answer. BuildIssueCard checks that every text field is valid UTF-8, then has SplitDateTime
 * turn each check-in and check-out value into a date field and a time field, and appends all
 * elements in a fixed order. SplitDateTime relies on the shared ParseDateTime and then also
 * demands a full hh:mm or hh:mm:ss time. FindResultCode finds the code by plain text search rather
 * than by parsing the XML.
 */
#include "PmsRequestUnit.h"

#include "platform/DateTime.h"
#include "platform/Text.h"

namespace orv::tools {

namespace {

// Turns a refused date-time into a TRequestError that names the field and quotes the operator's
// text.
TDateAndTime DateTimeField(const char* what, const std::string& text) {
  auto parts = SplitDateTime(text);
  if (!parts) throw TRequestError(std::string(what) + " \"" + text + "\" is not a date and time (yyyy-MM-dd hh:mm[:ss])");
  return *parts;
}

// The program's reader also takes a date alone and one-digit minutes or
// seconds; an operator's "14:5" is more likely a slip than 14:05, so the
// sender wants the time, with two-digit minutes and seconds.
bool HasFullTime(std::string_view text) {
  // Only the first colon counts. "x 14:05" leaves "05" (true), "x 14:5" leaves "5" (false), "x
  // 14:05:07" leaves "05:07" with ':' at index 2 (true), and "x 14:05:7" leaves four characters
  // (false).
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view rest = text.substr(colon + 1);
  return rest.size() == 2 || (rest.size() == 5 && rest[2] == ':');
}

}  // namespace

std::optional<TDateAndTime> SplitDateTime(std::string_view text) {
  const std::optional<TDateTime> parsed = ParseDateTime(text);
  // Both checks must pass. The time check runs on the trimmed text, so blanks after the seconds do
  // not change the length HasFullTime measures.
  if (!parsed || !HasFullTime(TrimControl(text))) return std::nullopt;
  // Reformatting pads a one-digit month, day or hour and adds ":00" when there are no seconds. The
  // split at offsets 10 and 11 relies on that fixed layout.
  const std::string joined = FormatDateTime(*parsed);  // "yyyy-MM-dd hh:mm:ss"
  return TDateAndTime{joined.substr(0, 10), joined.substr(11)};
}

std::string BuildIssueCard(const TIssueCard& request) {
  // The table holds references into request, so it is only valid during this call. It drives both
  // the UTF-8 check and the order of the first six elements.
  const struct {
    const char* name;
    const std::string& value;
  } texts[] = {{"RequestID", request.RequestID},          {"RegisterId", request.RegisterId},
               {"RoomBuildingCode", request.RoomBuildingCode}, {"RoomFloorCode", request.RoomFloorCode},
               {"RoomNo", request.RoomNo},                {"GuestName", request.GuestName}};
  for (const auto& t : texts) {
    // Every text is checked before any date, so a non-UTF-8 field is reported even when a date is
    // also bad.
    if (!IsValidUtf8(t.value)) throw TRequestError(std::string(t.name) + " is not UTF-8 text");
  }
  const TDateAndTime in = DateTimeField("check-in", request.CheckIn);
  const TDateAndTime out = DateTimeField("check-out", request.CheckOut);

  std::string xml = "<DoorRequest type=\"IssueCard\">";
  for (const auto& t : texts) AppendXmlElement(xml, t.name, t.value);
  AppendXmlElement(xml, "CheckInDate", in.Date);
  AppendXmlElement(xml, "CheckInTime", in.Time);
  AppendXmlElement(xml, "CheckOutDate", out.Date);
  AppendXmlElement(xml, "CheckOutTime", out.Time);
  AppendXmlElement(xml, "IsCopy", request.IsCopy ? "1" : "0");
  xml += "</DoorRequest>";
  return xml;
}

std::string BuildReadCard() { return "<DoorRequest type=\"ReadCard\"/>"; }

std::string BuildEraseCard() { return "<DoorRequest type=\"EraseCard\"/>"; }

// Returns the first element only, and the close tag is searched for after the open tag. For
// example, "<ResultCode> 0 </ResultCode>" gives "0". A present but empty element gives an empty
// string, not no value. Bytes up to and including space, control bytes among them, count as
// blanks.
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
