#include <gtest/gtest.h>

#include "platform/DateTime.h"

namespace orv {
namespace {

TEST(DateTimeTest, ParsesTheProgramFormsAndRejectsTheRest) {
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
  for (const char* text : {"", "08-05-01 14:00", "2008/05/01 14:00", "2007-02-29 10:00", "2008-04-31 10:00",
                           "2008-13-01 10:00", "2008-05-01 24:00", "2008-05-01 10:60", "2008-05-01 10:00:60",
                           "2008-05-01 10", "2008-05-01 10:00:00.5", "2008-05-01T10:00", "2008-05-01 10:00 pm"}) {
    EXPECT_FALSE(ParseDateTime(text)) << text;
  }
}

TEST(DateTimeTest, StoredFormsFromOtherProgramsAreRead) {
  EXPECT_EQ(FormatStorageDateTime(*ParseStoredDateTime("2008-05-01T13:55:00.25")), "2008-05-01 13:55:00.250");
  EXPECT_EQ(FormatStorageDateTime(*ParseStoredDateTime("2008-05-01 13:55:00.123456")), "2008-05-01 13:55:00.123");
  EXPECT_EQ(FormatStorageDateTime(*ParseStoredDateTime("2008-05-01 13:55")), "2008-05-01 13:55:00.000");
}

TEST(DateTimeTest, MovingByMinutesIsExactAcrossDaysYearsAndLeapDays) {
  const auto t = *ParseDateTime("2008-03-01 00:05:00");
  EXPECT_EQ(FormatDateTime(t.AddMinutes(-10)), "2008-02-29 23:55:00");
  EXPECT_EQ(FormatDateTime(t.AddMinutes(-10).AddMinutes(10)), "2008-03-01 00:05:00");
  EXPECT_EQ(FormatDateTime(ParseDateTime("2008-12-31 23:30:00")->AddMinutes(45)), "2009-01-01 00:15:00");
  // Formatting never rounds a minute away.
  EXPECT_EQ(FormatDateTime(ParseDateTime("2008-05-01 14:05:00")->AddMinutes(-10)), "2008-05-01 13:55:00");
  // Many small steps add up exactly.
  TDateTime walk = t;
  for (int i = 0; i < 100000; ++i) walk = walk.AddMinutes(1);
  EXPECT_EQ(walk, t.AddMinutes(100000));
}

TEST(DateTimeTest, NoTimeStaysDistinctFromEveryRealTime) {
  const TDateTime none;
  EXPECT_TRUE(none.IsZero());
  EXPECT_FALSE(ParseDateTime("1899-12-30 00:00:00")->IsZero());
  EXPECT_NE(none, *ParseDateTime("1899-12-30 00:00:00"));
  EXPECT_TRUE(none.AddMinutes(-10).IsZero());
  EXPECT_EQ(FormatDateTime(none), "");
}

TEST(DateTimeTest, PinnedClockAndCompactDate) {
  SetNowForTesting(*ParseDateTime("2008-05-01 23:59:59"));
  EXPECT_EQ(FormatDateTime(Now()), "2008-05-01 23:59:59");
  EXPECT_EQ(FormatDateCompact(Now()), "20080501");
  SetNowForTesting(TDateTime());
  EXPECT_NE(FormatDateCompact(Now()), "20080501");
}

}  // namespace
}  // namespace orv
