// Windows only: the build has no PostgreSQL client, so a shared record store
// named in Option.ini is refused with a reason, never taken for Client.mdb.
#include <gtest/gtest.h>

#include <string>

#include "doorlock/DoorlockRecordManagerUnit.h"

namespace orv::test {
namespace {

TEST(SharedStoreRefusedTest, RecordStoreIsRefusedWithTheReasonAndNoStoreIsOpened) {
  TDoorlockRecordManager manager;
  try {
    manager.OpenSharedStore("postgresql://desk@db.example/hotel", "C:\\OrvDoorlock\\");
    FAIL() << "the shared store was accepted";
  } catch (const TDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("RecordStore"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Windows"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(manager.IsShared());
  EXPECT_FALSE(manager.IsConnected());
}

}  // namespace
}  // namespace orv::test
