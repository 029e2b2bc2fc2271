// Card issues whose records the store cannot take at the time: a disk that
// fills and frees again, another process holding the database locked across
// a crash or a stop. Every answered card's records must reach Client.mdb, in
// order, once the store takes writes again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/FileSystem.h"
#include "reliability/ReliabilitySupport.h"

namespace orv::rel {
namespace {

using namespace std::chrono_literals;

const char kBothRecords[] = "UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n";

// A small file system of its own (tmpfs) mounted over a folder, with the
// folder's files copied onto it; unmounted (lazily, should a file still be
// open) when destroyed, which leaves the folder as it was before.
class TSmallDisk {
 public:
  TSmallDisk(const std::string& folder, const std::string& size) : folder_(folder) {
    namespace fs = std::filesystem;
    const std::string saved = folder_.substr(0, folder_.size() - 1) + ".saved/";
    fs::create_directory(saved);
    for (const auto& entry : fs::directory_iterator(folder_)) fs::copy(entry.path(), saved + entry.path().filename().string());
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
      reason_ = std::string("mount -t tmpfs: ") + std::strerror(errno);
    } else {
      mounted_ = true;
      for (const auto& entry : fs::directory_iterator(saved)) fs::copy(entry.path(), folder_ + entry.path().filename().string());
    }
    fs::remove_all(saved);
  }
  ~TSmallDisk() {
    if (mounted_ && ::umount2(folder_.c_str(), 0) != 0) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& Reason() const { return reason_; }

  // Takes every free block with one file; false when the disk still has room.
  bool Fill() {
    const std::string filler = folder_ + "filler";
    {
      const TFileDescriptor fd(::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600));
      if (!fd.Valid()) return false;
      std::string block(1 << 20, 'x');
      for (size_t size = block.size(); size > 0;) {
        if (::write(fd.Get(), block.data(), size) < 0) size /= 2;
      }
    }
    return !AppendToFile(folder_ + "probe", std::string(4096, 'y'));
  }
  void Free() { ::unlink((folder_ + "filler").c_str()); }

 private:
  std::string folder_;
  std::string reason_;
  bool mounted_ = false;
};

std::string Code(const TProgramUnderTest& program, const std::string& request) {
  std::string code, message;
  int64_t cardNo = 0;
  if (!ParseDoorAnswer(program.Send(request), code, message, cardNo)) return "no answer";
  return code;
}

std::vector<std::string> Rows(const TProgramUnderTest& program, const std::string& sql) {
  return test::QueryRows(program.DatabasePath(), sql);
}

// Before: 39 of 40 cards issued on a full disk were answered "200" with no
// record kept, and one log line said so.
TEST(HeldRecordsTest, DiskThatFillsAndFreesKeepsEveryAnsweredCardsRecordsInOrder) {
  TProgramSetup setup;
  setup.DoorlockOption = kBothRecords;
  setup.EncoderElsewhere = true;  // the encoder's own state is not on the full disk
  TProgramUnderTest program(setup);
  TSmallDisk disk(program.Folder(), kSanitized ? "256m" : "64m");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here: " << disk.Reason();
  program.Start();

  std::vector<std::string> answered;
  const auto issue = [&](const std::string& id, const std::string& room, bool copy) {
    const std::string code = Code(program, IssueCardRequest(id, "00", "01", room, "张三", copy));
    EXPECT_EQ(code, "200") << id;
    if (code == "200") answered.push_back(id);
  };
  issue("before", "01", false);
  ASSERT_TRUE(disk.Fill()) << "the disk did not fill";
  // Four rooms, each with new cards and copies; rooms 02 to 04 have no stored
  // time at all, so their copies can only start at a time held back.
  for (int i = 0; i < 40; ++i) {
    issue("full-" + std::to_string(i), "0" + std::to_string(1 + i % 4), i % 5 == 4);
  }
  disk.Free();
  issue("after", "02", true);
  issue("last", "03", false);
  ASSERT_EQ(program.Stop(), 0) << program.Errors();

  std::vector<std::string> recorded = Rows(program, "select RegisterId from T_IssueCardRecord order by rowid");
  EXPECT_EQ(recorded, answered);
  // Each copy starts when the room's last new card before it started.
  std::map<std::string, std::string> roomTime;
  for (const std::string& row :
       Rows(program, "select RegisterId || '|' || RoomNo || '|' || IsCopy || '|' || LastCheckInTime "
                     "from T_IssueCardRecord order by rowid")) {
    const auto parts = [&] {
      std::vector<std::string> p;
      size_t from = 0;
      for (size_t bar; (bar = row.find('|', from)) != std::string::npos; from = bar + 1) p.push_back(row.substr(from, bar - from));
      p.push_back(row.substr(from));
      return p;
    }();
    ASSERT_EQ(parts.size(), 4u) << row;
    if (parts[2] == "0") {
      roomTime[parts[1]] = parts[3];
    } else {
      EXPECT_EQ(parts[3], roomTime[parts[1]]) << "copy " << parts[0] << " of room " << parts[1];
    }
  }
  // The rooms' stored times are those of their last new cards, one row each.
  std::vector<std::string> rooms;
  for (const auto& [room, time] : roomTime) rooms.push_back(room + "|" + time);
  EXPECT_EQ(Rows(program, "select RoomNo, LastCheckInTime from T_Room order by RoomNo"), rooms);
  EXPECT_FALSE(FileExists(program.File("Client.mdb-held")));
  EXPECT_EQ(CountLinesContaining(ReadLog(program.LogPath()), "张卡的发卡记录已写入"), 1u)
      << test::ReadFile(program.LogPath());
}

// Records held back live through a crash or a stop in Client.mdb-held and
// are written, first, by the next run.
TEST(HeldRecordsTest, RecordsHeldBackOutliveACrashOrAStopAndAreWrittenByTheNextRun) {
  for (const bool crash : {true, false}) {
    SCOPED_TRACE(crash ? "crash" : "stop");
    TProgramSetup setup;
    setup.DoorlockOption = kBothRecords;
    TProgramUnderTest program(setup);
    program.Start();
    EXPECT_EQ(Code(program, IssueCardRequest("before", "00", "01", "01", "张三", false)), "200");
    {
      TDatabaseLock lock(program.DatabasePath());
      for (const char* id : {"locked-1", "locked-2", "locked-3"}) {
        EXPECT_EQ(Code(program, IssueCardRequest(id, "00", "01", "02", "李四", false)), "200") << id;
      }
      EXPECT_EQ(test::ReadFile(program.File("Client.mdb-held")).empty(), false);
      if (crash) {
        program.Kill();
      } else {
        ASSERT_EQ(program.Stop(), 0) << program.Errors();
        EXPECT_EQ(CountLinesContaining(ReadLog(program.LogPath()), "仍有 3 张卡的发卡记录 (另有 3 条房间入住时间)未能写入"), 1u)
            << test::ReadFile(program.LogPath());
      }
    }
    program.Start();
    EXPECT_EQ(Code(program, IssueCardRequest("next-run", "00", "01", "02", "李四", true)), "200");
    ASSERT_EQ(program.Stop(), 0) << program.Errors();

    EXPECT_EQ(Rows(program, "select RegisterId from T_IssueCardRecord order by rowid"),
              (std::vector<std::string>{"before", "locked-1", "locked-2", "locked-3", "next-run"}));
    // The copy starts with the last card issued while the store was locked.
    // (Compared row to row: two of the locked cards may share a millisecond.)
    EXPECT_EQ(Rows(program, "select RegisterId from T_IssueCardRecord where RegisterId='next-run' and LastCheckInTime="
                            "(select LastCheckInTime from T_IssueCardRecord where RegisterId='locked-3')"),
              std::vector<std::string>{"next-run"});
    EXPECT_EQ(Rows(program, "select count(*) from T_Room"), std::vector<std::string>{"2"});
    EXPECT_FALSE(FileExists(program.File("Client.mdb-held")));
    const auto log = ReadLog(program.LogPath());
    EXPECT_EQ(CountLinesContaining(log, "取回上次运行未写入的 3 张卡的发卡记录 (另有 3 条房间入住时间)"), 1u) << test::ReadFile(program.LogPath());
    EXPECT_EQ(CountLinesContaining(log, "保留的 3 张卡的发卡记录已写入"), 1u);
  }
}

// Before: records held back at a desk that then stayed idle waited for its
// next card. Now they are written by themselves once the store takes writes.
TEST(HeldRecordsTest, RecordsHeldBackAreWrittenWithoutAnotherCard) {
  TProgramSetup setup;
  setup.DoorlockOption = kBothRecords;
  TProgramUnderTest program(setup);
  program.Start();
  {
    TDatabaseLock lock(program.DatabasePath());
    EXPECT_EQ(Code(program, IssueCardRequest("locked", "00", "01", "01", "张三", false)), "200");
    EXPECT_TRUE(FileExists(program.File("Client.mdb-held")));
  }
  std::vector<std::string> rows;
  for (const auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    rows = Rows(program, "select RegisterId from T_IssueCardRecord");
    if (!rows.empty()) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(rows, std::vector<std::string>{"locked"});
  EXPECT_FALSE(FileExists(program.File("Client.mdb-held")));
  ASSERT_EQ(program.Stop(), 0) << program.Errors();
  EXPECT_EQ(CountLinesContaining(ReadLog(program.LogPath()), "保留的 1 张卡的发卡记录已写入"), 1u)
      << test::ReadFile(program.LogPath());
}

}  // namespace
}  // namespace orv::rel
