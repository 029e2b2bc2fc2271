// orv-initdb against the shared store: its tables, and moving a desk's
// Client.mdb into it.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include "recordstore/PgConnectionUnit.h"
#include "recordstore/HeldRecordLineUnit.h"
#include "recordstore/SqliteHandleUnit.h"
#include "sharedstore/PgServerFixture.h"
#include "support/TestSupport.h"
#include "tools/ToolTestSupport.h"

namespace orv::test {
namespace {

// Each test gets its own folder_, which Folder fills and which InitDb runs against; the server_
// comes from TPgTest.
class InitDbTest : public TPgTest {
 protected:
  // A folder whose Option.ini names the database, with the shipped schemas.
  std::string Folder(const std::string& db) {
    // RecordStore carries the server's URI for db, so orv-initdb reaches the shared store only
    // through this file.
    WriteFile(folder_.File("Option.ini"), "[SysOption]\r\nRecordStore=" + server_->Uri(db) + "\r\n");
    WriteFile(folder_.File("Client-postgresql.sql"), ReadFile(BinFolder() + "Client-postgresql.sql"));
    WriteFile(folder_.File("Client.sql"), ReadFile(BinFolder() + "Client.sql"));
    return folder_.Path();
  }
  // The program is always taken from BinFolder, and the given arguments follow it unchanged; the
  // result holds the exit code and both output streams.
  TProcessResult InitDb(const std::vector<std::string>& args) {
    std::vector<std::string> argv{BinFolder() + "orv-initdb"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv);
  }
  TTempFolder folder_;
};

TEST_F(InitDbTest, CreatesTheTablesTheFolderNamesOnceAndNeverChangesThem) {
  const std::string db = server_->FreshDatabase(false);
  const std::string folder = Folder(db);
  const auto first = InitDb({folder});
  ASSERT_EQ(first.ExitCode, 0) << first.Err;
  // The output is expected to name the store by its RedactedUri form, not by the URI written into
  // Option.ini.
  EXPECT_NE(first.Out.find("Created the tables of the shared store " + RedactedUri(server_->Uri(db))), std::string::npos);
  // A row put in between the runs shows whether the second run dropped or rebuilt the tables: it
  // must still be there afterwards.
  server_->Query(db, "insert into T_Room values ('000101', '2008-05-01 13:55:00')");
  const auto second = InitDb({folder});
  ASSERT_EQ(second.ExitCode, 0) << second.Err;
  EXPECT_NE(second.Out.find("already has its tables; left as they are"), std::string::npos) << second.Out;
  EXPECT_EQ(server_->Query(db, "select RoomNo from T_Room"), std::vector<std::string>{"000101"});
  // Naming a shared store means no Client.mdb file is ever made in the folder.
  EXPECT_EQ(::access(folder_.File("Client.mdb").c_str(), F_OK), -1);  // the shared store, not a file
}

// The file gives 000102 an earlier time (09:00) than the server already holds (2008-05-02 10:00),
// so the server's later time must stay; 000101 and 000103 are new and come over as they are, NULL
// included.
TEST_F(InitDbTest, CopyRecordsTwiceAddsNothingTwiceAndKeepsTheLaterRoomTime) {
  const std::string db = server_->FreshDatabase();
  const std::string folder = Folder(db);
  TTempFolder old;
  CreateClientDatabase(old.Path());
  {  // closed before orv-initdb reads it
    TDatabaseHandle file;  // closed on every way out, a failed assertion's too
    // Opened read-write with create, so the fresh file is filled even where CreateClientDatabase
    // left it closed.
    ASSERT_EQ(OpenDatabase(old.File("Client.mdb"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, file), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(file.get(),
                           "insert into T_Room values ('000101', '2008-05-01 13:55:00.000'), ('000102', "
                           "'2008-05-01 09:00:00.000'), ('000103', NULL);"
                           "insert into T_IssueCardRecord values ('R1', '7', '000101', 1, '2008-05-01 13:55:00.000', "
                           "'2008-05-01 14:00:00.000', '2008-05-03 12:00:00.000', 0, '张三', '2008-05-01 13:55:01.000');"
                           // the same card recorded twice (two rows alike): both are copied
                           "insert into T_IssueCardRecord values ('R2', '8', '000102', 1, '2008-05-01 09:00:00.000', "
                           "NULL, NULL, 1, 'O''Brien', '2008-05-01 09:00:01.000');"
                           "insert into T_IssueCardRecord values ('R2', '8', '000102', 1, '2008-05-01 09:00:00.000', "
                           "NULL, NULL, 1, 'O''Brien', '2008-05-01 09:00:01.000');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  // Another desk already issued a later card for 000102.
  server_->Query(db, "insert into T_Room values ('000102', '2008-05-02 10:00:00')");

  // The second run sees the same three records already present, so it must add none and leave both
  // tables exactly as the first run did.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const auto copied = InitDb({"--copy-records", old.File("Client.mdb"), folder});
    ASSERT_EQ(copied.ExitCode, 0) << copied.Err;
    EXPECT_NE(copied.Out.find(run == 0 ? "3 of 3 records added" : "0 of 3 records added"), std::string::npos)
        << copied.Out;
    EXPECT_EQ(server_->Query(db, "select RoomNo, LastCheckInTime from T_Room order by RoomNo"),
              (std::vector<std::string>{"000101|2008-05-01 13:55:00", "000102|2008-05-02 10:00:00", "000103|NULL"}));
    // IsCopy comes back as PostgreSQL's f/t, and times lose their milliseconds, so '2008-05-01
    // 14:00:00.000' reads '2008-05-01 14:00:00'.
    EXPECT_EQ(server_->Query(db, "select RegisterId, IsCopy, GuestName, CheckInTime from T_IssueCardRecord "
                                 "order by RegisterId"),
              (std::vector<std::string>{"R1|f|张三|2008-05-01 14:00:00", "R2|t|O'Brien|NULL", "R2|t|O'Brien|NULL"}));
  }
}

// Before: --copy-records reported 0 of 0 and left Client.mdb-held beside the
// file unread. Its records are copied too, once: the file is then removed.
TEST_F(InitDbTest, CopyRecordsTakesTheRecordsHeldBackBesideTheFileOnce) {
  const std::string db = server_->FreshDatabase();
  const std::string folder = Folder(db);
  TTempFolder old;
  CreateClientDatabase(old.Path());
  TRecord held;
  held.RegisterId = "HELD";
  held.RoomNo = "000101";
  held.GuestName = "李四";
  held.Time = *ParseDateTime("2008-05-02 10:00:00");
  TRecord room;
  room.Kind = TRecord::TKind::RoomTime;
  room.RoomNo = "000101";
  room.Time = held.Time;
  // Three lines: a room time, a card record, and a last one holding only a kind and "cut", which
  // cannot be read as a record.
  WriteFile(old.File("Client.mdb-held"), HeldRecordLine(room) + HeldRecordLine(held) + "IssueCard\tcut");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const auto copied = InitDb({"--copy-records", old.File("Client.mdb"), folder});
    // Run 0 reads the held file, copies both good lines and exits 2 for the cut one; run 1 finds
    // the file removed and exits 0.
    EXPECT_EQ(copied.ExitCode, run == 0 ? 2 : 0) << copied.Err;  // the cut line is named and skipped
    EXPECT_EQ(copied.Out.find("1 cards (and 1 room times)") != std::string::npos, run == 0) << copied.Out;
    // Exactly one HELD row after both runs: the held file is read once and its card is not added
    // again.
    EXPECT_EQ(server_->Query(db, "select RegisterId, GuestName from T_IssueCardRecord"),
              std::vector<std::string>{"HELD|李四"});
    // The room time comes from the held RoomTime line, since the Client.mdb made by
    // CreateClientDatabase adds none here.
    EXPECT_EQ(server_->Query(db, "select LastCheckInTime from T_Room"), std::vector<std::string>{"2008-05-02 10:00:00"});
    EXPECT_EQ(::access(old.File("Client.mdb-held").c_str(), F_OK), -1);
  }
}

// A database that cannot hold every character is refused, with the reason.
TEST_F(InitDbTest, DatabaseThatIsNotUtf8IsRefused) {
  // The database is made in EUC_CN, so orv-initdb must stop before creating anything.
  const std::string db = server_->FreshDatabase(false, "EUC_CN");
  const auto result = InitDb({Folder(db)});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Err.find("的编码是 EUC_CN, 不是 UTF8"), std::string::npos) << result.Err;
  // PostgreSQL stores unquoted table names in lower case, so T_Room shows up in pg_tables as
  // t_room; a count of 0 means no table was made.
  EXPECT_EQ(server_->Query(db, "select count(*) from pg_tables where tablename = 't_room'"),
            std::vector<std::string>{"0"});
}

TEST_F(InitDbTest, CopyRecordsIntoAFolderWithoutASharedStoreIsRefused) {
  // The section is empty: there is no RecordStore, so the folder names no shared store; the
  // Client.mdb path given does not even have to exist.
  WriteFile(folder_.File("Option.ini"), "[SysOption]\r\n");
  const auto result = InitDb({"--copy-records", folder_.File("Client.mdb"), folder_.Path()});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Err.find("names no shared store"), std::string::npos) << result.Err;
}

}  // namespace
}  // namespace orv::test
