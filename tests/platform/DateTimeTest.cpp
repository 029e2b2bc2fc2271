/*
 * Tests the date-time type by parsing text, shifting or pinning the value, then formatting it back
 * and comparing strings. ParseDateTime accepts the program's own display forms.
 * ParseStoredDateTime also reads stored forms that carry a fraction, and FormatStorageDateTime
 * writes three millisecond digits. Shifts return an optional that is empty when the result would
 * leave years 1 to 9999. A default-constructed TDateTime stands for "no time", and passing it to
 * SetNowForTesting returns Now to the real clock.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/DateTime.h"

namespace orv {
namespace {

TEST(DateTimeTest, ParsesTheProgramFormsAndRejectsTheRest) {
  // Each pair is an input and its canonical "YYYY-MM-DD hh:mm:ss" form. Single-digit month or day,
  // missing seconds, a missing time and surrounding spaces all normalize, and 1899-12-30 midnight
  // counts as a real time.
  const std::pair<const char*, const char*> accepted[] = {
      {"2008-05-01 14:00:00", "2008-05-01 14:00:00"}, {"2008-5-1 8:00", "2008-05-01 08:00:00"},
      {"2008-05-01 14:00", "2008-05-01 14:00:00"},    {" 2008-05-01 14:00:59 ", "2008-05-01 14:00:59"},
      {"2008-02-29 23:59:59", "2008-02-29 23:59:59"}, {"2008-05-01", "2008-05-01 00:00:00"},
      {"1899-12-30 00:00:00", "1899-12-30 00:00:00"},
  };
  for (const auto& [text, expected] : accepted) {
    auto t = ParseDateTime(text);
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(FormatDateTime(*t), expected) << text;
  }
  // These are refused: a two-digit year, other separators, impossible dates (2007 is not a leap
  // year, and April has 30 days), hour 24, minute or second 60, an hour alone, a fraction, a 'T'
  // separator and a trailing word.
  for (const char* text : {"", "08-05-01 14:00", "2008/05/01 14:00", "2007-02-29 10:00", "2008-04-31 10:00",
                           "2008-13-01 10:00", "2008-05-01 24:00", "2008-05-01 10:60", "2008-05-01 10:00:60",
                           "2008-05-01 10", "2008-05-01 10:00:00.5", "2008-05-01T10:00", "2008-05-01 10:00 pm"}) {
    EXPECT_FALSE(ParseDateTime(text)) << text;
  }
}

TEST(DateTimeTest, StoredFormsFromOtherProgramsAreRead) {
  // A fraction of .25 is written as .250 milliseconds, six fraction digits are kept to three, and
  // a form without seconds gets :00.000.
  EXPECT_EQ(FormatStorageDateTime(*ParseStoredDateTime("2008-05-01T13:55:00.25")), "2008-05-01 13:55:00.250");
  EXPECT_EQ(FormatStorageDateTime(*ParseStoredDateTime("2008-05-01 13:55:00.123456")), "2008-05-01 13:55:00.123");
  EXPECT_EQ(FormatStorageDateTime(*ParseStoredDateTime("2008-05-01 13:55")), "2008-05-01 13:55:00.000");
}

TEST(DateTimeTest, MovingByMinutesIsExactAcrossDaysYearsAndLeapDays) {
  const auto t = *ParseDateTime("2008-03-01 00:05:00");
  // Ten minutes back from 00:05 on 1 March 2008 crosses into the leap day, giving 29 February
  // 23:55.
  EXPECT_EQ(FormatDateTime(*t.AddMinutes(-10)), "2008-02-29 23:55:00");
  EXPECT_EQ(FormatDateTime(*t.AddMinutes(-10)->AddMinutes(10)), "2008-03-01 00:05:00");
  // 23:30 plus 45 minutes gives 00:15 on the next day, which here is also the next year.
  EXPECT_EQ(FormatDateTime(*ParseDateTime("2008-12-31 23:30:00")->AddMinutes(45)), "2009-01-01 00:15:00");
  // Formatting never rounds a minute away.
  EXPECT_EQ(FormatDateTime(*ParseDateTime("2008-05-01 14:05:00")->AddMinutes(-10)), "2008-05-01 13:55:00");
  // Many small steps add up exactly.
  TDateTime walk = t;
  // 100000 one-minute steps must equal a single 100000-minute shift, so no error builds up across
  // steps.
  for (int i = 0; i < 100000; ++i) walk = *walk.AddMinutes(1);
  EXPECT_EQ(walk, t.AddMinutes(100000));
}

TEST(DateTimeTest, NoTimeStaysDistinctFromEveryRealTime) {
  // The "no time" value is not 1899-12-30 00:00. Shifting it, even by INT64_MIN, leaves it "no
  // time", and it formats as an empty string.
  const TDateTime none;
  EXPECT_TRUE(none.IsZero());
  EXPECT_FALSE(ParseDateTime("1899-12-30 00:00:00")->IsZero());
  EXPECT_NE(none, *ParseDateTime("1899-12-30 00:00:00"));
  EXPECT_TRUE(none.AddMinutes(-10)->IsZero());
  EXPECT_TRUE(none.AddMinutes(INT64_MIN)->IsZero());
  EXPECT_EQ(FormatDateTime(none), "");
}

// Year 0 or 10000 used to be accepted or made by a shift, and then stored as
// "-001-12-31 ..." or "10000-01-01 ...", which nothing reads back.
TEST(DateTimeTest, YearsOutsideOneTo9999AreNeitherParsedNorReachedByAShift) {
  // Years 0 and 10000 are refused by both parsers and by FromParts alike.
  for (const char* text : {"0000-01-01", "0000-12-31 23:59:59", "10000-01-01"}) {
    EXPECT_FALSE(ParseDateTime(text)) << text;
    EXPECT_FALSE(ParseStoredDateTime(text)) << text;
  }
  EXPECT_FALSE(TDateTime::FromParts({0, 12, 31, 23, 59, 59, 999}));
  EXPECT_FALSE(TDateTime::FromParts({10000, 1, 1, 0, 0, 0, 0}));

  struct Case {
    const char* from;
    int64_t minutes;
    const char* expected;  // stored form, or nullptr when the shift is refused
  };
  // The cases cover the first and last minute of the range and a step just past each end.
  // 2147483647 minutes after 2008-05-01 14:00 is 6091-05-24 16:07, and one more minute is
  // accepted, so minute counts are not limited to 32 bits. About 4083 years back from 2008 falls
  // before year 1, so it is refused. -5258964959 minutes spans the whole range.
  const Case cases[] = {
      {"0001-01-01 00:00:00", 0, "0001-01-01 00:00:00.000"},
      {"0001-01-01 00:00:00", -1, nullptr},
      {"0001-01-01 00:01:00", -1, "0001-01-01 00:00:00.000"},
      {"9999-12-31 23:59:59", 0, "9999-12-31 23:59:59.000"},
      {"9999-12-31 23:59:59", 30, nullptr},
      {"9999-12-31 23:29:59", 30, "9999-12-31 23:59:59.000"},
      {"2008-05-01 14:00:00", 2147483647, "6091-05-24 16:07:00.000"},
      {"2008-05-01 14:00:00", 2147483648, "6091-05-24 16:08:00.000"},
      {"2008-05-01 14:00:00", -2147483647, nullptr},
      {"2008-05-01 14:00:00", -2147483648, nullptr},
      {"9999-12-31 23:59:59", -5258964959, "0001-01-01 00:00:59.000"},  // the whole range in one step
      {"2008-05-01 14:00:00", INT64_MAX, nullptr},
      {"2008-05-01 14:00:00", INT64_MIN, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " moved by " + std::to_string(c.minutes));
    const auto moved = ParseDateTime(c.from)->AddMinutes(c.minutes);
    if (!c.expected) {
      EXPECT_FALSE(moved) << FormatStorageDateTime(moved.value_or(TDateTime()));
      continue;
    }
    ASSERT_TRUE(moved);
    const std::string stored = FormatStorageDateTime(*moved);
    EXPECT_EQ(stored, c.expected);
    // Every accepted result must read back from its stored form to an equal value.
    EXPECT_EQ(ParseStoredDateTime(stored), moved) << "the stored form reads back";
  }
  // One millisecond past 9999-12-31 23:59:59.999 would reach year 10000, so the shift is refused.
  // An INT64_MAX millisecond shift is refused too.
  EXPECT_FALSE(ParseStoredDateTime("9999-12-31 23:59:59.999")->AddMilliseconds(1));
  EXPECT_FALSE(ParseDateTime("2008-05-01")->AddMilliseconds(INT64_MAX));
}

TEST(DateTimeTest, PinnedClockAndCompactDate) {
  // Pinning the clock makes Now return this value. FormatDateCompact writes it as YYYYMMDD, and
  // passing the default value unpins the clock again.
  SetNowForTesting(*ParseDateTime("2008-05-01 23:59:59"));
  EXPECT_EQ(FormatDateTime(Now()), "2008-05-01 23:59:59");
  EXPECT_EQ(FormatDateCompact(Now()), "20080501");
  SetNowForTesting(TDateTime());
  EXPECT_NE(FormatDateCompact(Now()), "20080501");
}

}  // namespace
}  // namespace orv
