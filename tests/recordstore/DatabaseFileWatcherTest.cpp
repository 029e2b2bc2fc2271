// The watcher's one question the store's tests cannot time: a checkpoint
// running on another thread writes to Client.mdb, and that write must be told
// from a backup put back over the file in place.
#include <gtest/gtest.h>

#include <string>

#include "recordstore/DatabaseFileWatcherUnit.h"
#include "support/TestSupport.h"

namespace orv {
namespace {

using TChange = TDatabaseFileWatcher::TOutsideChange;

TEST(DatabaseFileWatcherTest, OnlyACheckpointMayChangeClientMdbInPlace) {
  test::TTempFolder folder;
  const std::string db = folder.File("Client.mdb");
  test::WriteFile(db, "pages");
  test::WriteFile(db + "-wal", "log");
  TDatabaseFileWatcher watcher;
  watcher.SetFile(db);
  watcher.Opened(StampFile(db), true, StampFile(db + "-wal"));
  ASSERT_EQ(watcher.FindOutsideChange(), TChange::None);

  ASSERT_TRUE(watcher.BeginCheckpoint());
  EXPECT_FALSE(watcher.BeginCheckpoint()) << "two checkpoints at once";
  test::WriteFile(db, "pages and more pages");  // the checkpoint's own write
  EXPECT_EQ(watcher.FindOutsideChange(), TChange::None) << "while it runs";
  watcher.EndCheckpoint();
  EXPECT_EQ(watcher.FindOutsideChange(), TChange::None) << "after it: the file as it left it";

  test::WriteFile(db, "a backup, written over it");  // the same file, rewritten from outside
  EXPECT_EQ(watcher.FindOutsideChange(), TChange::DatabaseReplaced);
  EXPECT_FALSE(watcher.BeginCheckpoint()) << "the old log's pages would go into the backup";
}

}  // namespace
}  // namespace orv
