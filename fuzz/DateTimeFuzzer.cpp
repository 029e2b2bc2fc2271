// Date-time texts: whatever parses formats back to a text that parses to the
// very same time; the stored form keeps the milliseconds; the two parsers
// agree where both accept; moving by minutes and back is exact, and a moved
// time stays in the years the text forms can hold.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "platform/DateTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orv;
  if (size > 256) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  int32_t minutes = 0;
  std::memcpy(&minutes, data, size < sizeof minutes ? size : sizeof minutes);

  if (const auto t = ParseDateTime(input)) {
    fuzz::Require(!t->IsZero(), "a parsed time reads as no time", input);
    const std::string text = FormatDateTime(*t);
    fuzz::Require(text.size() == 19, "the formatted time is not yyyy-MM-dd hh:mm:ss", input);
    fuzz::Require(ParseDateTime(text) == t, "format and parse do not round-trip", input);
    const TDateParts p = t->Decode();
    fuzz::Require(p.Millisecond == 0, "the program's text form carries milliseconds", input);
    fuzz::Require(TDateTime::FromParts(p) == t, "decoding and encoding the parts do not round-trip", input);
    fuzz::Require(ParseStoredDateTime(input) == t, "the stored-form parser reads the text otherwise", input);
    fuzz::Require(FormatDateCompact(*t) == text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2),
                  "the compact date differs from the formatted one", input);
    fuzz::Require(p.Year >= 1 && p.Year <= 9999, "a parsed time lies outside the years 1 to 9999", input);
    if (const auto moved = t->AddMinutes(minutes)) {
      const TDateParts m = moved->Decode();
      fuzz::Require(m.Year >= 1 && m.Year <= 9999, "a moved time lies outside the years 1 to 9999", input);
      fuzz::Require(moved->AddMinutes(-int64_t{minutes}) == *t, "moving by minutes is not exact", input);
      fuzz::Require(ParseStoredDateTime(FormatStorageDateTime(*moved)) == moved,
                    "a moved time does not round-trip through the stored form", input);
    }
  }
  if (const auto s = ParseStoredDateTime(input)) {
    const std::string stored = FormatStorageDateTime(*s);
    fuzz::Require(stored.size() == 23, "the stored form is not yyyy-MM-dd hh:mm:ss.zzz", input);
    fuzz::Require(ParseStoredDateTime(stored) == s, "the stored form does not round-trip", input);
    const TDateTime whole = *s->AddMilliseconds(-s->Decode().Millisecond);
    fuzz::Require(ParseDateTime(FormatDateTime(*s)) == whole, "formatting rounds instead of cutting the milliseconds",
                  input);
  }
  return 0;
}
