// A card read at an encoder, answered with what the record store knows of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FiasCardLookupUnit.h"
#include "listing/SqliteIssueRecordSourceUnit.h"
#include "fias/FiasKeyMappingUnit.h"
#include "support/TestSupport.h"

namespace orv::fias {
namespace {

// Card 77 appears twice, and the expected answer is R2, the record with the later times. Asking
// for card 0 (the refused issue) or the unknown 78 returns no facts.
TEST(FiasCardLookup, TheNewestSuccessfulIssueOfTheCardIsFound) {
  test::TTempFolder folder;
  test::CreateClientDatabase(folder.Path());
  const std::string db = folder.File("Client.mdb");
  test::ExecSql(db,
                "INSERT INTO T_IssueCardRecord (RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, "
                "CheckOutTime, IsCopy, GuestName, OpratingTime) VALUES "
                "('R1', '77', '000101', 0, '', '2026-12-01 14:00:00.000', '2026-12-03 12:00:00.000', 0, 'Old', "
                "'2026-12-01 14:00:00.000'),"
                "('R2', '77', '012781', 0, '', '2026-12-10 14:00:00.000', '2026-12-12 11:30:00.000', 0, '张三', "
                "'2026-12-10 14:00:00.000'),"
                "('R3', '0', '000202', 0, '', '2026-12-11 14:00:00.000', '2026-12-12 12:00:00.000', 0, 'Refused', "
                "'2026-12-11 14:00:00.000')");
  TSqliteIssueRecordSource source(db);
  const auto facts = tools::TFiasCardLookup::FindIn(source, 77);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->RegisterId, "R2");
  EXPECT_EQ(facts->RoomKey, "012781");
  EXPECT_EQ(facts->GuestName, "张三");
  EXPECT_FALSE(tools::TFiasCardLookup::FindIn(source, 0));
  EXPECT_FALSE(tools::TFiasCardLookup::FindIn(source, 78));

  // The KZ answer carries them in the PMS's terms.
  TFiasSettings settings;
  // The PMS room 2781A maps to the lock room 012781, so the answer shows the PMS name. The
  // departure 2026-12-12 11:30 appears as GD 261212 and DT 11:30.
  settings.Rooms["2781A"] = "012781";
  const TFiasKeyMapping mapping(settings);
  TFiasRecord request("KZ");
  request.Add("KC", "1").Add("WS", "FO");
  const TFiasRecord answer = mapping.ReadAnswer(request, "OK", "读卡成功", 77, Now(), facts);
  EXPECT_EQ(answer.Value("RN"), "2781A");
  EXPECT_EQ(answer.Value("G#"), "R2");
  EXPECT_EQ(answer.Value("GN"), "张三");
  EXPECT_EQ(answer.Value("GD"), "261212");
  EXPECT_EQ(answer.Value("DT"), "11:30");
  // Without a mapping, the test expects the lock room 000101 to read as the PMS number 101.
  EXPECT_EQ(mapping.RoomNumber("000101"), "101");
}

}  // namespace
}  // namespace orv::fias
