// Client.mdb changed from outside while the program runs, as a hotel's IT
// person does it: a backup put back in each of the ways a shell offers, the
// write-ahead log deleted. The store must take up the file it finds, never
// lay the old file's log over it, and lose no answered record.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "reliability/ReliabilitySupport.h"

namespace orv::rel {
namespace {

using namespace std::chrono_literals;

const char kBothRecords[] = "UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n";

void Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status != 0) throw std::runtime_error("'" + command + "' failed with status " + std::to_string(status));
}

// Issues count new cards over eight rooms, with RegisterIds prefix0, prefix1...;
// each must be answered 200.
void Issue(const TProgramUnderTest& program, const std::string& prefix, int count) {
  for (int n = 0; n < count; ++n) {
    const std::string id = prefix + std::to_string(n);
    std::string code, message;
    int64_t card = 0;
    const std::string answer = program.Send(IssueCardRequest(id, "00", "01", "0" + std::to_string(n % 8), "张三", false));
    ASSERT_TRUE(ParseDoorAnswer(answer, code, message, card) && code == "200") << id << ": " << answer;
  }
}

std::vector<std::string> Ids(const std::string& prefix, int count) {
  std::vector<std::string> ids;
  for (int n = 0; n < count; ++n) ids.push_back(prefix + std::to_string(n));
  return ids;
}

std::vector<std::string> Recorded(const TProgramUnderTest& program) {
  return test::QueryRows(program.DatabasePath(), "select RegisterId from T_IssueCardRecord order by rowid");
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The ways to put a file back over Client.mdb from a shell.
struct TPutBack {
  const char* Name;
  const char* Command;  // %B: the backup, %D: Client.mdb
};
const TPutBack kPutBacks[] = {
    {"rm + cp", "rm %D && cp %B %D"},  // a new file under the old name
    {"mv over", "mv %B %D"},  // renamed over it: the old file goes at once
    {"cp over", "cp %B %D"},  // the same file rewritten in place: same inode
};

std::string Expand(std::string command, const std::string& backup, const std::string& db) {
  for (size_t at; (at = command.find("%B")) != std::string::npos;) command.replace(at, 2, backup);
  for (size_t at; (at = command.find("%D")) != std::string::npos;) command.replace(at, 2, db);
  return command;
}

// A populated store, a real backup of it, more cards after the backup, then
// the backup put back while the program runs. Before, the old file's
// write-ahead log was laid over the file put back ("database disk image is
// malformed"), or records rolled back by the restore came back.
TEST(StoreChangeTest, BackupPutBackWhileRunningIsNeverMixedWithTheOldLog) {
  const int before = Scaled(100, 40), after = Scaled(400, 100), next = 20;
  for (const TPutBack& way : kPutBacks) {
    for (const bool stopAtOnce : {false, true}) {
      SCOPED_TRACE(std::string(way.Name) + (stopAtOnce ? ", then stop" : ", then more cards"));
      TProgramSetup setup;
      setup.DoorlockOption = kBothRecords;
      setup.InMemory = true;  // the fault lies in which file is written, not in when it reaches the disk
      TProgramUnderTest program(setup);
      program.Start();
      Issue(program, "A", before);
      const std::string backup = program.File("backup.mdb");
      Shell("sqlite3 " + program.DatabasePath() + " \".backup " + backup + "\"");
      ASSERT_EQ(test::QueryRows(backup, "select count(*) from T_IssueCardRecord"),
                std::vector<std::string>{std::to_string(before)});
      Issue(program, "B", after);  // in the old file and its log only

      Shell(Expand(way.Command, backup, program.DatabasePath()));
      if (!stopAtOnce) Issue(program, "C", next);
      ASSERT_EQ(program.Stop(), 0) << program.Errors();
      EXPECT_FALSE(FileExists(program.DatabasePath() + "-wal")) << "a clean stop leaves no log behind";

      EXPECT_EQ(test::QueryRows(program.DatabasePath(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
      EXPECT_EQ(Recorded(program), Concat(Ids("A", before), stopAtOnce ? std::vector<std::string>{} : Ids("C", next)));
      EXPECT_EQ(test::QueryRows(program.DatabasePath(), "select count(*) from T_Room"), std::vector<std::string>{"8"});
      // The old log, with the B records, is kept beside the file for the
      // hotel, under a name SQLite never takes up, and the log says where.
      const auto log = ReadLog(program.LogPath());
      std::string setAside;
      for (const TLogLine& line : log) {
        const size_t at = line.Text.find(program.DatabasePath() + "-wal.");
        if (at != std::string::npos) setAside = line.Text.substr(at, line.Text.find_first_of(", ", at) - at);
      }
      EXPECT_EQ(CountLinesContaining(log, program.DatabasePath() + "-wal."), 1u) << "one change, one line";
      if (!setAside.empty()) {
        EXPECT_GT(std::filesystem::file_size(setAside), 0u) << setAside;
      }
    }
  }
}

// Deleting Client.mdb-wal, or putting another file in its place, left the
// store committing into a log no longer in the folder: after a crash every
// record since the last checkpoint was gone.
TEST(StoreChangeTest, LogDeletedOrReplacedWhileRunningThenACrashLosesNoAnsweredRecord) {
  const struct {
    const char* Command;  // %L: Client.mdb-wal
    bool MoreCards;       // cards issued between the change and the crash
    const char* Logged;   // what the next card logs
  } kChanges[] = {
      {"rm %L", true, "Client.mdb-wal 已被删除"},
      {"cp %L %L.copy && mv %L.copy %L", true, "Client.mdb-wal 已被另一个文件替换"},  // an older state of the log
      {"rm %L", false, nullptr},  // no card comes before the crash
  };
  for (const auto& change : kChanges) {
    SCOPED_TRACE(std::string(change.Command) + (change.MoreCards ? ", more cards" : ", no card"));
    TProgramSetup setup;
    setup.DoorlockOption = kBothRecords;
    TProgramUnderTest program(setup);
    program.Start();
    Issue(program, "A", 5);
    const auto written = std::filesystem::last_write_time(program.DatabasePath());
    std::string command = change.Command;
    for (size_t at; (at = command.find("%L")) != std::string::npos;) command.replace(at, 2, program.DatabasePath() + "-wal");
    Shell(command);
    if (change.MoreCards) {
      Issue(program, "B", 20);
    } else {
      EXPECT_TRUE(WaitUntil([&] { return std::filesystem::last_write_time(program.DatabasePath()) != written; }, 5s))
          << "the records of the deleted log were not copied into Client.mdb";
    }
    program.Kill();

    program.Start();
    Issue(program, "C", 1);
    ASSERT_EQ(program.Stop(), 0) << program.Errors();
    EXPECT_EQ(test::QueryRows(program.DatabasePath(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(Recorded(program), Concat(Concat(Ids("A", 5), change.MoreCards ? Ids("B", 20) : std::vector<std::string>{}),
                                        Ids("C", 1)));
    if (change.Logged) {
      EXPECT_EQ(CountLinesContaining(ReadLog(program.LogPath()), change.Logged), 1u)
          << test::ReadFile(program.LogPath());
    }
  }
}

}  // namespace
}  // namespace orv::rel
