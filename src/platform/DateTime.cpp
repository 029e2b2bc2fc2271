/*
 * Keeps local date-times as milliseconds and converts them to and from calendar parts through day
 * counts from 1970-01-01. FromParts checks each part, turns the date into days and then
 * milliseconds, and passes the result to FromMilliseconds, the one place that enforces years 1 to
 * 9999. Decode goes back the other way using floor division. The parsers read text into parts and
 * go through FromParts. Now reads the local clock the same way, unless a test has pinned it in an
 * atomic shared with SetNowForTesting.
 */
#include "platform/DateTime.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace orv {
namespace {

constexpr int64_t kMsPerDay = 86400000;

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day is the last day of a year; January and February
  // belong to the year before.
  y -= m <= 2;
  // An era is a 400-year cycle of 146097 days; subtracting 399 makes the division round down for
  // negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year. For 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe
  // 135080, and 4*146097+135080-719468 gives 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The reverse of DaysFromCivil. Shifted months 10 and 11 (mp) are January and February of the next
// year, which is why y gets (m <= 2) added.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// 1899-12-30 is day -25569, so 1970-01-01 becomes epoch day 25569.
constexpr int64_t kEpochDays = DaysFromCivil(1899, 12, 30);
// The first and the last millisecond a known time may hold.
constexpr int64_t kMinMs = (DaysFromCivil(1, 1, 1) - kEpochDays) * kMsPerDay;
constexpr int64_t kMaxMs = (DaysFromCivil(10000, 1, 1) - kEpochDays) * kMsPerDay - 1;

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 1900 is not a leap year, 2000 is. m must already lie in 1..12, because kDays
  // is indexed by m - 1.
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

// Rounds toward minus infinity, unlike /: FloorDiv(-1, 1000) is -1, where -1 / 1000 is 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// INT64_MIN lies below kMinMs, so no real time can be mistaken for this marker.
constexpr int64_t kNotPinned = INT64_MIN;
std::atomic<int64_t> g_pinnedNow{kNotPinned};

// Reads 1..maxDigits decimal digits at pos.
bool ReadNumber(std::string_view s, size_t& pos, int maxDigits, int& out) {
  size_t start = pos;
  int v = 0;
  // The digit cap keeps v to at most four digits, so it cannot overflow; any extra digits are left
  // for the caller's next check to reject.
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && static_cast<int>(pos - start) < maxDigits) {
    v = v * 10 + (s[pos] - '0');
    ++pos;
  }
  if (pos == start) return false;
  out = v;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

std::optional<TDateTime> Parse(std::string_view text, bool lenient) {
  std::string_view s = Trim(text);
  size_t pos = 0;
  TDateParts p;
  size_t yStart = pos;
  // The year must have exactly four digits: "24-01-01" fails here, and "20245-01-01" fails at the
  // '-' check after four digits.
  if (!ReadNumber(s, pos, 4, p.Year) || pos - yStart != 4) return std::nullopt;
  if (pos >= s.size() || s[pos++] != '-') return std::nullopt;
  if (!ReadNumber(s, pos, 2, p.Month)) return std::nullopt;
  if (pos >= s.size() || s[pos++] != '-') return std::nullopt;
  if (!ReadNumber(s, pos, 2, p.Day)) return std::nullopt;
  if (pos < s.size()) {
    char sep = s[pos++];
    // ParseDateTime accepts only a blank here, ParseStoredDateTime also a 'T'; extra blanks after
    // it are skipped.
    if (sep != ' ' && !(lenient && sep == 'T')) return std::nullopt;
    while (pos < s.size() && s[pos] == ' ') ++pos;
    if (!ReadNumber(s, pos, 2, p.Hour)) return std::nullopt;
    if (pos >= s.size() || s[pos++] != ':') return std::nullopt;
    if (!ReadNumber(s, pos, 2, p.Minute)) return std::nullopt;
    if (pos < s.size()) {
      if (s[pos++] != ':') return std::nullopt;
      if (!ReadNumber(s, pos, 2, p.Second)) return std::nullopt;
      if (lenient && pos < s.size() && s[pos] == '.') {
        ++pos;
        size_t fStart = pos;
        int frac = 0;
        // At least one and at most three fraction digits are read: ".5" becomes 500 ms, and
        // ".1234" becomes 123 ms with the 4 skipped below.
        if (!ReadNumber(s, pos, 3, frac)) return std::nullopt;
        for (size_t n = pos - fStart; n < 3; ++n) frac *= 10;
        p.Millisecond = frac;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;  // finer digits dropped
      }
    }
  }
  // Any leftover text, such as a trailing letter, rejects the whole string.
  if (pos != s.size()) return std::nullopt;
  return TDateTime::FromParts(p);
}

}  // namespace

std::optional<TDateTime> TDateTime::FromParts(const TDateParts& p) {
  if (p.Year < 1 || p.Year > 9999) return std::nullopt;
  // The month is checked before DaysInMonth runs, since that function indexes its table by month.
  if (p.Month < 1 || p.Month > 12 || p.Day < 1 || p.Day > DaysInMonth(p.Year, p.Month)) return std::nullopt;
  if (p.Hour < 0 || p.Hour > 23 || p.Minute < 0 || p.Minute > 59 || p.Second < 0 || p.Second > 59 ||
      p.Millisecond < 0 || p.Millisecond > 999)
    return std::nullopt;
  const int64_t days = DaysFromCivil(p.Year, static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day)) - kEpochDays;
  // int64_t{1000} makes the time-of-day product 64-bit, matching days * kMsPerDay.
  const int64_t ms = days * kMsPerDay + ((p.Hour * 60 + p.Minute) * 60 + p.Second) * int64_t{1000} + p.Millisecond;
  return FromMilliseconds(ms);
}

std::optional<TDateTime> TDateTime::FromMilliseconds(int64_t ms) {
  // Every known time passes this check, so Decode and the formatters can rely on years 1 to 9999.
  if (ms < kMinMs || ms > kMaxMs) return std::nullopt;
  TDateTime t;
  t.known_ = true;
  t.ms_ = ms;
  return t;
}

TDateParts TDateTime::Decode() const {
  TDateParts p;
  // Floor division keeps rest in 0..86399999 for times before the epoch: ms -1 gives days -1 and
  // rest 86399999, i.e. 1899-12-29 23:59:59.999.
  const int64_t days = FloorDiv(ms_, kMsPerDay);
  int64_t rest = ms_ - days * kMsPerDay;
  CivilFromDays(days + kEpochDays, p.Year, p.Month, p.Day);
  p.Millisecond = static_cast<int>(rest % 1000);
  rest /= 1000;
  p.Second = static_cast<int>(rest % 60);
  rest /= 60;
  p.Minute = static_cast<int>(rest % 60);
  p.Hour = static_cast<int>(rest / 60);
  return p;
}

std::optional<TDateTime> TDateTime::AddMinutes(int64_t n) const {
  if (!known_) return *this;
  int64_t ms = 0;
  // An overflowing n * 60000 gives no value instead of a wrapped time.
  if (__builtin_mul_overflow(n, int64_t{60000}, &ms)) return std::nullopt;
  return AddMilliseconds(ms);
}

std::optional<TDateTime> TDateTime::AddMilliseconds(int64_t n) const {
  if (!known_) return *this;
  int64_t ms = 0;
  // An overflowing sum gives no value; a sum that fits but falls outside years 1..9999 is refused
  // by FromMilliseconds.
  if (__builtin_add_overflow(ms_, n, &ms)) return std::nullopt;
  return FromMilliseconds(ms);
}

std::string FormatDateTime(TDateTime t) {
  if (t.IsZero()) return {};
  const TDateParts p = t.Decode();
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second);
  return buf;
}

std::string FormatStorageDateTime(TDateTime t) {
  if (t.IsZero()) return {};
  const TDateParts p = t.Decode();
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                p.Second, p.Millisecond);
  return buf;
}

std::string FormatDateCompact(TDateTime t) {
  const TDateParts p = t.Decode();
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", p.Year, p.Month, p.Day);
  return buf;
}

std::optional<TDateTime> ParseDateTime(std::string_view text) { return Parse(text, false); }
std::optional<TDateTime> ParseStoredDateTime(std::string_view text) { return Parse(text, true); }

TDateTime Now() {
  // Relaxed ordering is enough, because only this one value is shared.
  const int64_t pinned = g_pinnedNow.load(std::memory_order_relaxed);
  if (pinned != kNotPinned) return *TDateTime::FromMilliseconds(pinned);
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Floor division keeps the seconds and the milliseconds consistent for times before 1970.
  const std::time_t secs = static_cast<std::time_t>(FloorDiv(ms, 1000));
  std::tm local{};
  localtime_r(&secs, &local);
  // A leap second (tm_sec 60) becomes 59, since FromParts refuses 60.
  TDateParts p{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
               local.tm_sec > 59 ? 59 : local.tm_sec, static_cast<int>(ms - FloorDiv(ms, 1000) * 1000)};
  return *TDateTime::FromParts(p);
}

void SetNowForTesting(TDateTime fixed) {
  // A zero value stores the marker, so the next Now() reads the clock again.
  g_pinnedNow.store(fixed.IsZero() ? kNotPinned : fixed.Milliseconds(), std::memory_order_relaxed);
}

}  // namespace orv
