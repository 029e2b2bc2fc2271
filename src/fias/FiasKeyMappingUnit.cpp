/*
 * Translates between FIAS records and the lock interface. It checks KR and KZ requests against
 * field limits and the configured encoders, and maps a KR onto a TIssueCard. It also reads the
 * interface's XML answer into a status, text and card number, and builds KA and KZ answers whose
 * clear text is converted to the PMS code page and then cut.
 */
#include "fias/FiasKeyMappingUnit.h"

#include <cstdio>

#include "platform/Text.h"
#include "platform/XmlReader.h"

namespace orv::fias {

namespace {

// Byte limit of CT after conversion to the PMS code page; CutAt keeps it on a character boundary.
constexpr size_t kClearTextBytes = 40;

struct TFieldLimit {
  const char* Id;
  size_t Max;
};
// The protocol's lengths; RN is longer on some PMSs, so it is given room.
constexpr TFieldLimit kLimits[] = {{"KC", 8}, {"WS", 16}, {"G#", 10}, {"GN", 200}, {"RN", 16}, {"ID", 16}};

// Callers check AllDigits first, so only the digits '0' to '9' reach the arithmetic.
int Two(std::string_view s, size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

// YYMMDD (+ HHMMSS) as a date-time of this century; no value when not one.
std::optional<TDateTime> ReadFiasDateTime(std::string_view date, std::string_view time) {
  // For example, date "250314" with time "143000" gives 2025-03-14 14:30:00; whether month or day
  // are in range is left to TDateTime::FromParts.
  if (date.size() != 6 || !AllDigits(date)) return std::nullopt;
  TDateParts p;
  p.Year = 2000 + Two(date, 0);
  p.Month = Two(date, 2);
  p.Day = Two(date, 4);
  if (!time.empty()) {
    if (time.size() != 6 || !AllDigits(time)) return std::nullopt;
    p.Hour = Two(time, 0);
    p.Minute = Two(time, 2);
    p.Second = Two(time, 4);
  }
  return TDateTime::FromParts(p);
}

// The first field over its limit refuses with kStatusUnable and names that field; the limits count
// the record's raw bytes, in the PMS code page.
std::optional<TRefusal> CheckLengths(const TFiasRecord& r) {
  for (const TFieldLimit& limit : kLimits) {
    if (r.Value(limit.Id).size() > limit.Max)
      return TRefusal{std::string(kStatusUnable), std::string("字段过长: ") + limit.Id};
  }
  return std::nullopt;
}

}  // namespace

// FIAS dates are YYMMDD, so the first two characters of the compact date are dropped.
std::string FiasDate(TDateTime t) { return FormatDateCompact(t).substr(2); }

std::string FiasTime(TDateTime t) {
  const TDateParts p = t.Decode();
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d", p.Hour, p.Minute, p.Second);
  return text;
}

// A configured room mapping wins. Otherwise a room number of at most six digits is left-padded
// with zeros, so "812" becomes "000812". Anything longer, or with a non-digit, gets no key.
std::optional<std::string> TFiasKeyMapping::RoomKey(const std::string& rn) const {
  if (auto it = settings_.Rooms.find(rn); it != settings_.Rooms.end()) return it->second;
  if (!AllDigits(rn) || rn.size() > 6) return std::nullopt;
  return std::string(6 - rn.size(), '0') + rn;
}

std::optional<TRefusal> TFiasKeyMapping::CheckEncoderRequest(const TFiasRecord& request) const {
  // Lengths are checked before the encoder, so an overlong KC is refused for its length.
  if (auto refusal = CheckLengths(request)) return refusal;
  if (!settings_.Encoders.count(request.Value("KC")))
    return TRefusal{std::string(kStatusUnable), "无此发卡器: " + request.Value("KC")};
  return std::nullopt;
}

std::optional<TRefusal> TFiasKeyMapping::MapIssue(const TFiasRecord& kr, TDateTime now,
                                                  tools::TIssueCard& card) const {
  auto unable = [](std::string text) { return TRefusal{std::string(kStatusUnable), std::move(text)}; };
  if (auto refusal = CheckEncoderRequest(kr)) return refusal;
  const std::string kt = kr.Value("KT");
  // KT "O" is refused; "N" issues a new card and "D" a duplicate (IsCopy).
  if (kt == "O") return unable("不支持一次性卡");
  if (kt != "N" && kt != "D") return unable("钥匙类型无效: " + kt);

  const std::string rn = kr.Value("RN");
  const auto key = RoomKey(rn);
  if (!key) return unable("房号无对应门锁房间: " + rn);

  // GN and G# arrive in the PMS code page; bytes that do not decode refuse the request instead of
  // putting garbled text on the card.
  const auto name = settings_.CodePage.ToUtf8(kr.Value("GN"));
  if (!name) return unable("姓名无法按 " + settings_.CodePage.Name() + " 解码");
  const auto reservation = settings_.CodePage.ToUtf8(kr.Value("G#"));
  if (!reservation) return unable("预订号无法解码");

  TDateTime checkIn = now;
  // Check-in is the request's DA/TI when DA is present and non-empty, and otherwise now.
  if (kr.Has("DA") && !kr.Value("DA").empty()) {
    const auto t = ReadFiasDateTime(kr.Value("DA"), kr.Value("TI"));
    if (!t) return unable("请求日期时间无效");
    checkIn = *t;
  }
  const std::string gd = kr.Value("GD");
  if (gd.empty()) return unable("缺少离店日期 GD");
  // DT overrides the configured departure time, and seconds are always 00: with 12:00, GD "250316"
  // gives "120000" and so 2025-03-16 12:00:00.
  THourMinute departure{settings_.DepartureHour, settings_.DepartureMinute};
  if (const std::string dt = kr.Value("DT"); !dt.empty()) {
    const auto parsed = ParseHourMinute(dt);
    if (!parsed) return unable("离店时间无效: " + dt);
    departure = *parsed;
  }
  char departureTime[8];
  std::snprintf(departureTime, sizeof departureTime, "%02d%02d00", departure.Hour, departure.Minute);
  const auto checkOut = ReadFiasDateTime(gd, departureTime);
  if (!checkOut) return unable("离店日期无效: " + gd);

  // card is reset only after every check has passed, so a refusal leaves the caller's card
  // untouched.
  card = tools::TIssueCard{};
  card.RequestID = "1";
  card.RegisterId = *reservation;
  // Key "000812" splits into building "00", floor "08" and room "12".
  card.RoomBuildingCode = key->substr(0, 2);
  card.RoomFloorCode = key->substr(2, 2);
  card.RoomNo = key->substr(4, 2);
  card.GuestName = *name;
  card.CheckIn = FormatDateTime(checkIn);
  card.CheckOut = FormatDateTime(*checkOut);
  card.IsCopy = kt == "D";
  return std::nullopt;
}

TInterfaceResult TFiasKeyMapping::ReadInterfaceAnswer(const tools::TExchange& exchange) {
  using TStatus = tools::TExchange::TStatus;
  // Any failure to get an answer becomes kStatusRetry with card 0.
  switch (exchange.Status) {
    case TStatus::Answered:
      break;
    case TStatus::ConnectFailed:
      return {std::string(kStatusRetry), "门锁接口无法连接", 0};
    case TStatus::TimedOut:
      return {std::string(kStatusRetry), "门锁接口应答超时", 0};
    case TStatus::NoAnswer:
    case TStatus::Incomplete:
      return {std::string(kStatusRetry), "门锁接口未应答", 0};
  }
  TXmlDocument doc;
  // The root needs at least four children: child 1 is the result code, child 2 the clear text and
  // child 3 the card number; child 0 is not read.
  if (!doc.Parse(exchange.Answer) || doc.Root().ChildCount() < 4)
    return {std::string(kStatusRetry), "门锁接口应答无效", 0};
  auto text = [&](size_t i) { return TrimCopy(doc.Root().Child(i)->TextContent()); };
  TInterfaceResult result;
  const std::string code = text(1);
  result.ClearText = text(2);
  // A card number that is no number is no card: 0 then.
  try {
    result.CardNo = std::stoll(text(3));
  } catch (const std::exception&) {
    result.CardNo = 0;
  }
  // Only code "200" is success; any other code gets kStatusRetry while still carrying its text and
  // card number.
  result.Status = std::string(code == "200" ? kStatusOk : kStatusRetry);
  return result;
}

TFiasRecord TFiasKeyMapping::KeyAnswer(const TFiasRecord& request, std::string_view status,
                                       std::string_view clearText, int64_t cardNo) const {
  TFiasRecord answer("KA");
  answer.Add("AS", status);
  // Converted first, then cut, so the 40-byte limit counts the PMS's bytes and never splits a
  // character.
  answer.Add("CT", settings_.CodePage.CutAt(settings_.CodePage.FromUtf8(clearText), kClearTextBytes));
  for (const char* id : {"KC", "WS", "G#", "DA", "TI"})
    if (request.Has(id)) answer.Add(id, request.Value(id));
  // A card number of 0 means no card, so $2 is then left out.
  if (cardNo != 0) answer.Add("$2", std::to_string(cardNo));
  return answer;
}

// Reverse of RoomKey: the first configured room whose key matches wins. Otherwise leading zeros
// are stripped, so "000812" gives "812" and an all-zero key gives "0".
std::string TFiasKeyMapping::RoomNumber(const std::string& roomKey) const {
  for (const auto& [rn, key] : settings_.Rooms)
    if (key == roomKey) return rn;
  const size_t first = roomKey.find_first_not_of('0');
  return first == std::string::npos ? "0" : roomKey.substr(first);
}

TFiasRecord TFiasKeyMapping::ReadAnswer(const TFiasRecord& request, std::string_view status,
                                        std::string_view clearText, int64_t cardNo, TDateTime now,
                                        const std::optional<TCardFacts>& facts) const {
  TFiasRecord answer("KZ");
  answer.Add("DA", FiasDate(now)).Add("TI", FiasTime(now));
  for (const char* id : {"KC", "WS"})
    if (request.Has(id)) answer.Add(id, request.Value(id));
  if (facts) {
    const TFiasCodePage& cp = settings_.CodePage;
    answer.Add("RN", cp.FromUtf8(RoomNumber(facts->RoomKey)));
    answer.Add("G#", cp.CutAt(cp.FromUtf8(facts->RegisterId), 10));
    answer.Add("GN", cp.CutAt(cp.FromUtf8(facts->GuestName), 200));
    // A zero CheckOut leaves out GD and DT; here DT is written as "HH:MM".
    if (!facts->CheckOut.IsZero()) {
      const TDateParts p = facts->CheckOut.Decode();
      char departure[8];
      std::snprintf(departure, sizeof departure, "%02d:%02d", p.Hour, p.Minute);
      answer.Add("GD", FiasDate(facts->CheckOut)).Add("DT", departure);
    }
  }
  answer.Add("AS", status);
  std::string text(clearText);
  // The card number joins the clear text before the 40-byte cut, so a long message can lose it
  // from CT while $2 still carries it.
  if (cardNo != 0) text += " 卡号 " + std::to_string(cardNo);
  answer.Add("CT", settings_.CodePage.CutAt(settings_.CodePage.FromUtf8(text), kClearTextBytes));
  if (cardNo != 0) answer.Add("$2", std::to_string(cardNo));
  return answer;
}

}  // namespace orv::fias
