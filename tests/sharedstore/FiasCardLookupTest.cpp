// The FIAS link's look-up of a card read, in the shared store its folder's
// Option.ini names.
#include <gtest/gtest.h>

#include <string>

#include "FiasCardLookupUnit.h"
#include "listing/IssueRecordListingCases.h"
#include "sharedstore/PgServerFixture.h"
#include "support/TestSupport.h"

namespace orv::test {
namespace {

class FiasCardLookupTest : public TPgTest {};

TEST_F(FiasCardLookupTest, FindsTheNewestIssueOfTheCardInTheSharedStore) {
  const std::string db = server_->FreshDatabase();
  server_->Query(db, InsertSql({{"000101", "Old", "555", 0, "2026-05-01 10:00:00.000"},
                                {"012781", "张三", "555", 1, "2026-05-02 10:00:00.000"},
                                {"000303", "Other", "556", 0, "2026-05-03 10:00:00.000"}}));
  TTempFolder folder;
  const tools::TFiasCardLookup none(folder.Path());
  EXPECT_FALSE(none.HasSharedStore()) << "no Option.ini: Client.mdb is no shared store";
  WriteFile(folder.File("Option.ini"), "[SysOption]\r\nRecordStore=" + server_->Uri(db) + "\r\n");
  const tools::TFiasCardLookup lookup(folder.Path());
  ASSERT_TRUE(lookup.HasSharedStore());
  const auto facts = lookup.Find(555);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->RoomKey, "012781");
  EXPECT_EQ(facts->GuestName, "张三");
  EXPECT_FALSE(facts->CheckOut.IsZero());
  EXPECT_FALSE(lookup.Find(557));
  // The server away: the caller hears of it (and answers the card number alone).
  server_->Stop();
  EXPECT_THROW(lookup.Find(555), TRecordSourceError);
  server_->Start();
}

}  // namespace
}  // namespace orv::test
