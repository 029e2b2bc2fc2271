// Local date-times as the rest of the system sees them.
//
// A TDateTime is a local wall-clock time held as whole milliseconds since
// 1899-12-30 00:00:00.000, so moving it by minutes is exact and formatting
// never loses a minute to rounding. The default value is the "no time known"
// value, distinct from every real time.
//
// A known time always lies in the years 1 to 9999, the years the four-digit
// text forms (and so the record store) can hold: every way of making or
// moving a time gives no value rather than one outside them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

struct TDateParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

class TDateTime {
 public:
  TDateTime() = default;  // no time known

  // Returns no value when a part is out of range (year 0 or 10000, month 13,
  // 31 April, hour 24...).
  static std::optional<TDateTime> FromParts(const TDateParts& parts);
  // Returns no value outside 0001-01-01 00:00:00.000 .. 9999-12-31 23:59:59.999.
  static std::optional<TDateTime> FromMilliseconds(int64_t ms);

  bool IsZero() const { return !known_; }
  int64_t Milliseconds() const { return ms_; }
  TDateParts Decode() const;

  // Moves the time by n minutes (negative: earlier), exactly. No value when
  // the result falls outside the years 1 to 9999. "No time" stays "no time".
  std::optional<TDateTime> AddMinutes(int64_t n) const;
  std::optional<TDateTime> AddMilliseconds(int64_t n) const;

  friend bool operator==(const TDateTime& a, const TDateTime& b) {
    return a.known_ == b.known_ && a.ms_ == b.ms_;
  }

 private:
  bool known_ = false;
  int64_t ms_ = 0;
};

// "yyyy-MM-dd hh:mm:ss", 24-hour, whatever the locale. Empty for no time.
std::string FormatDateTime(TDateTime t);
// "yyyy-MM-dd hh:mm:ss.zzz": the form stored in the database. Empty for no time.
std::string FormatStorageDateTime(TDateTime t);
// "yyyymmdd" (the daily log's name).
std::string FormatDateCompact(TDateTime t);

// Reads the program's date-time text: year-month-day with "-", then optionally
// a blank and hours:minutes[:seconds]. One-digit month, day, hour, minute and
// second are accepted; the year has four digits. Blanks around the text are
// ignored. Returns no value for anything else.
std::optional<TDateTime> ParseDateTime(std::string_view text);

// Reads a date-time as another program may have stored it in the database:
// the forms above, a "T" between date and time, and fractional seconds.
std::optional<TDateTime> ParseStoredDateTime(std::string_view text);

// The clock. Every "now" of the system comes from here.
TDateTime Now();

// Test seam: pins Now() to a fixed time (or releases it with a zero value).
void SetNowForTesting(TDateTime fixed);

}  // namespace orv
