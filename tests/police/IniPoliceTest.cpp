/*
 * Tests the back-end that reads one guest record from Guest.ini in the folder it is given.
 * GetGuest returns null when the file or its Guest section is missing, and the section name
 * matches without regard to case. Otherwise it returns a shared record built from the file as it
 * is at that call.
 */
#include <gtest/gtest.h>

#include "police/IniPoliceUnit.h"
#include "support/TestSupport.h"

namespace {

using orv::test::TTempFolder;
using orv::test::WriteFile;

TEST(IniPoliceTest, NoFileOrNoGuestSectionMeansNoGuest) {
  TTempFolder tmp;
  orv::TIniPolice police(tmp.Path());
  // The file name is the folder's path joined with Guest.ini.
  EXPECT_EQ(police.FileName(), tmp.File("Guest.ini"));
  EXPECT_EQ(police.GetGuest(), nullptr);
  WriteFile(tmp.File("Guest.ini"), "[Other]\r\nRoomNo=0801\r\n");
  EXPECT_EQ(police.GetGuest(), nullptr);
}

TEST(IniPoliceTest, EveryFieldIsReadByItsNameAndTheFileIsReadAtEachCall) {
  TTempFolder tmp;
  orv::TIniPolice police(tmp.Path());
  // The section is written "[guest]", which still matches.
  WriteFile(tmp.File("Guest.ini"),
            "[guest]\r\nRoomNo=0801\r\nEnterTime=2008-05-01 14:05:00\r\nIdCardNo=110101199001011234\r\n"
            "Name=张三\r\nNationality=汉\r\nGenderID=1\r\nCountryCode=CHN\r\nProvinceCode=11\r\n"
            "Address=北京市东城区\r\nBirthday=1990-01-01\r\n");
  auto guest = police.GetGuest();
  ASSERT_NE(guest, nullptr);
  EXPECT_EQ(guest->RoomNo, "0801");
  EXPECT_EQ(guest->EnterTime, "2008-05-01 14:05:00");
  EXPECT_EQ(guest->IdCardNo, "110101199001011234");
  EXPECT_EQ(guest->Name, "张三");
  EXPECT_EQ(guest->Nationality, "汉");
  EXPECT_EQ(guest->GenderID, "1");
  EXPECT_EQ(guest->CountryCode, "CHN");
  EXPECT_EQ(guest->ProvinceCode, "11");
  EXPECT_EQ(guest->Address, "北京市东城区");
  EXPECT_EQ(guest->Birthday, "1990-01-01");

  WriteFile(tmp.File("Guest.ini"), "[Guest]\nRoomNo=0902\n");
  const auto next = police.GetGuest();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->RoomNo, "0902");
  EXPECT_EQ(next->GenderID, "");  // absent keys read as empty
  // Re-reading the file creates a new record and leaves the one handed out earlier untouched.
  EXPECT_EQ(guest->RoomNo, "0801");  // a record already handed out stays as it was
}

}  // namespace
