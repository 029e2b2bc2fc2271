// Two front desks, each the real program with its own folder and encoder,
// sharing one store on a PostgreSQL server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "reliability/ReliabilitySupport.h"
#include "sharedstore/PgServerFixture.h"

namespace orv::rel {
namespace {

using namespace std::chrono_literals;

TProgramSetup DeskSetup(const std::string& uri) {
  TProgramSetup setup;
  // Held records are tried again within a second of the server's return.
  setup.SysOption = "RecordStore=" + uri + "\r\nRecordRetryMilliseconds=100\r\n";
  setup.DoorlockOption = "UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n";
  // A card takes a moment on the encoder, as on a real one: requests overlap.
  setup.Encoder = "CardPresent=1\r\nNextCardNo=1000000\r\nDelayMs=2\r\n";
  setup.WithDatabase = false;
  return setup;
}

std::string Code(const TProgramUnderTest& desk, const std::string& request) {
  std::string code, message;
  int64_t cardNo = 0;
  if (!ParseDoorAnswer(desk.Send(request), code, message, cardNo)) return "no answer";
  return code;
}

struct TIssued {
  std::string RegisterId, Room;
  bool IsCopy = false;
  std::string Start;
};

// Every issue record, in the order the desks committed them (a card's
// records share one transaction; its id orders them).
std::vector<TIssued> RecordsInCommitOrder(const test::TPgServer& server, const std::string& db) {
  std::vector<TIssued> records;
  for (const std::string& row : server.Query(
           db, "select RegisterId, RoomNo, IsCopy, to_char(LastCheckInTime, 'YYYY-MM-DD HH24:MI:SS.MS') "
               "from T_IssueCardRecord order by xmin::text::bigint, ctid")) {
    std::istringstream fields(row);
    TIssued r;
    std::string copy;
    std::getline(fields, r.RegisterId, '|');
    std::getline(fields, r.Room, '|');
    std::getline(fields, copy, '|');
    std::getline(fields, r.Start, '|');
    r.IsCopy = copy == "t";
    records.push_back(r);
  }
  return records;
}

class MultiDeskTest : public test::TPgTest {};

// Before: without a lock held across desks, a copy card at one desk read the
// room's time while another desk's new card for the room was on the encoder,
// and went out with the old start.
TEST_F(MultiDeskTest, TwoDesksIssuingNewAndCopyCardsForTheSameRoomsAgreeOnEveryStart) {
  const std::string db = server_->FreshDatabase();
  TProgramUnderTest deskA(DeskSetup(server_->Uri(db))), deskB(DeskSetup(server_->Uri(db)));
  deskA.Start();
  deskB.Start();
  const int clientsPerDesk = 4, cardsPerClient = Scaled(30, 8), rooms = 4;
  std::mutex mutex;
  std::map<std::string, std::string> answers;  // RegisterId -> code
  std::vector<std::thread> clients;
  for (int desk = 0; desk < 2; ++desk) {
    for (int c = 0; c < clientsPerDesk; ++c) {
      clients.emplace_back([&, desk, c] {
        std::mt19937 random(desk * 100 + c);
        const TProgramUnderTest& program = desk == 0 ? deskA : deskB;
        for (int i = 0; i < cardsPerClient; ++i) {
          const std::string id = std::string(desk == 0 ? "A" : "B") + std::to_string(c) + "-" + std::to_string(i);
          const std::string room = "0" + std::to_string(1 + random() % rooms);
          const bool copy = random() % 3 != 0;
          const std::string code = Code(program, IssueCardRequest(id, "00", "01", room, "G", copy));
          const std::lock_guard<std::mutex> lock(mutex);
          answers[id] = code;
        }
      });
    }
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(deskA.Stop(), 0);
  EXPECT_EQ(deskB.Stop(), 0);

  const std::vector<TIssued> records = RecordsInCommitOrder(*server_, db);
  ASSERT_EQ(answers.size(), size_t(2 * clientsPerDesk * cardsPerClient));
  std::multiset<std::string> recorded;
  for (const TIssued& r : records) recorded.insert(r.RegisterId);
  for (const auto& [id, code] : answers) {
    EXPECT_EQ(code, "200") << id;
    EXPECT_EQ(recorded.count(id), 1u) << id;  // every answered issue has exactly one record
  }
  EXPECT_EQ(records.size(), answers.size());

  std::map<std::string, std::string> current;  // room -> start of its latest new card
  int copies = 0;
  for (const TIssued& r : records) {
    if (!r.IsCopy) {
      current[r.Room] = r.Start;
    } else if (current.count(r.Room)) {
      ++copies;
      EXPECT_EQ(r.Start, current[r.Room]) << "copy " << r.RegisterId << " for room " << r.Room;
    } else {
      current[r.Room] = r.Start;  // a copy for a room with no time: its start became the room's
    }
  }
  EXPECT_GT(copies, 0);
  for (const auto& [room, start] : current) {
    EXPECT_EQ(server_->Query(db, "select to_char(LastCheckInTime, 'YYYY-MM-DD HH24:MI:SS.MS') from T_Room "
                                 "where RoomNo = '" + room + "'"),
              std::vector<std::string>{start})
        << room;
  }
  EXPECT_EQ(deskA.Errors(), "");
  EXPECT_EQ(deskB.Errors(), "");
}

// The server stopped while cards are issued and started again: every card
// is still answered, and every answered card's record arrives, in order.
TEST_F(MultiDeskTest, ServerStoppedWhileCardsAreIssuedEveryRecordArrivesOnceItIsBack) {
  const std::string db = server_->FreshDatabase();
  TProgramUnderTest desk(DeskSetup(server_->Uri(db)));
  desk.Start();
  std::vector<std::string> issued;
  auto issue = [&](bool copy) {
    const std::string id = "R" + std::to_string(issued.size());
    EXPECT_EQ(Code(desk, IssueCardRequest(id, "00", "01", "01", "G", copy)), "200") << id;
    issued.push_back(id);
  };
  for (int i = 0; i < 5; ++i) issue(i % 2 == 1);
  const std::string knownStart = server_->Query(db, "select to_char(LastCheckInTime, 'YYYY-MM-DD HH24:MI:SS.MS') "
                                                    "from T_Room")[0];
  server_->Stop();
  for (int i = 0; i < 6; ++i) issue(i % 2 == 0);  // a copy first: no time held back for it yet
  server_->Start();
  usleep(300 * 1000);  // past the retry interval (200 ms here)
  for (int i = 0; i < 3; ++i) issue(i % 2 == 1);
  EXPECT_EQ(desk.Stop(), 0);

  std::vector<std::string> ids;
  for (const TIssued& r : RecordsInCommitOrder(*server_, db)) ids.push_back(r.RegisterId);
  EXPECT_EQ(ids, issued);
  const auto log = ReadLog(desk.LogPath());
  EXPECT_EQ(CountLinesContaining(log, "发卡记录暂时无法写入"), 1u);
  EXPECT_EQ(CountLinesContaining(log, "张卡的发卡记录已写入"), 1u);
  // The first copy while the server was away started at the time this desk knew.
  EXPECT_EQ(CountLinesContaining(log, "房间000101 使用本机所知的最后入住时间: " + knownStart), 1u);
  EXPECT_EQ(::access(desk.File("RecordStore-held").c_str(), F_OK), -1);
}

// Before: a hung server (its processes stopped, as a paused machine or a
// storage stall leaves them) held the first card as long as the stall and
// every later request behind it; the PMS gave up. Now every card is answered
// in time with its usual answer, and once the server goes on every record
// arrives by itself, once, in each desk's order, without another card.
TEST_F(MultiDeskTest, ServerHungWhileTwoDesksIssueCardsEveryCardIsAnsweredInTimeAndEveryRecordArrives) {
  const std::string db = server_->FreshDatabase();
  TProgramUnderTest deskA(DeskSetup(server_->Uri(db))), deskB(DeskSetup(server_->Uri(db)));
  deskA.Start();
  deskB.Start();
  EXPECT_EQ(Code(deskA, IssueCardRequest("A-first", "00", "01", "01", "G", false)), "200");
  EXPECT_EQ(Code(deskB, IssueCardRequest("B-first", "00", "01", "02", "G", false)), "200");

  const auto hung = std::chrono::seconds(Scaled(20, 8));
  std::mutex mutex;
  std::map<std::string, std::vector<std::string>> order;  // desk -> its answered cards, in order
  std::vector<std::string> slow;
  server_->Pause();
  const auto resumeAt = std::chrono::steady_clock::now() + hung;
  std::vector<std::thread> desks;
  for (int d = 0; d < 2; ++d) {
    desks.emplace_back([&, d] {
      const TProgramUnderTest& desk = d == 0 ? deskA : deskB;
      const std::string name = d == 0 ? "A" : "B";
      for (int i = 0; std::chrono::steady_clock::now() < resumeAt; ++i) {
        const std::string id = name + std::to_string(i);
        const auto asked = std::chrono::steady_clock::now();
        // Copies too: they look the room up on the hung server.
        const std::string code = Code(desk, IssueCardRequest(id, "00", "01", d == 0 ? "01" : "02", "G", i % 2 == 1));
        const auto took = std::chrono::steady_clock::now() - asked;
        const std::lock_guard<std::mutex> lock(mutex);
        if (code == "200") order[name].push_back(id);
        if (code != "200" || took > 6s) {
          slow.push_back(id + ": " + code + " after " +
                         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms");
        }
        std::this_thread::sleep_until(asked + 1s);
      }
    });
  }
  for (std::thread& t : desks) t.join();
  server_->Resume();
  EXPECT_EQ(slow, std::vector<std::string>{});
  ASSERT_GE(order["A"].size(), 5u);
  ASSERT_GE(order["B"].size(), 5u);

  // Within 30 s of the server going on, without another card.
  const size_t expected = order["A"].size() + order["B"].size() + 2;
  std::vector<TIssued> records;
  for (const auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
    records = RecordsInCommitOrder(*server_, db);
    if (records.size() >= expected) break;
    std::this_thread::sleep_for(200ms);
  }
  std::map<std::string, std::vector<std::string>> stored;
  for (const TIssued& r : records) {
    if (r.RegisterId.find("first") == std::string::npos) stored[r.RegisterId.substr(0, 1)].push_back(r.RegisterId);
  }
  EXPECT_EQ(records.size(), expected);
  EXPECT_EQ(stored, order);
  EXPECT_EQ(deskA.Stop(), 0);
  EXPECT_EQ(deskB.Stop(), 0);
  for (const TProgramUnderTest* desk : {&deskA, &deskB}) {
    const auto log = ReadLog(desk->LogPath());
    EXPECT_EQ(CountLinesContaining(log, "张卡的发卡记录已写入"), 1u) << test::ReadFile(desk->LogPath());
    EXPECT_EQ(::access(desk->File("RecordStore-held").c_str(), F_OK), -1);
  }
}

// Before: after a server restart the desk's idle connection was found dead
// at the next card, which then waited out a retry interval and started a
// copy card "now". Now the connection is made again at once.
TEST_F(MultiDeskTest, AfterAServerRestartTheFirstCopyCardAtAnIdleDeskUsesTheStore) {
  const std::string db = server_->FreshDatabase();
  TProgramUnderTest desk(DeskSetup(server_->Uri(db)));
  desk.Start();
  EXPECT_EQ(Code(desk, IssueCardRequest("R1", "00", "01", "02", "G", false)), "200");  // connected, then idle
  server_->Stop();
  server_->Start();
  // Another desk's card for the room, which this desk has never seen.
  server_->Query(db, "insert into T_Room values ('000101', '2008-05-01 13:55:00')");
  usleep(3000 * 1000);
  EXPECT_EQ(Code(desk, IssueCardRequest("R2", "00", "01", "01", "G", true)), "200");
  EXPECT_EQ(desk.Stop(), 0);
  const std::vector<TIssued> records = RecordsInCommitOrder(*server_, db);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].Start, "2008-05-01 13:55:00.000");  // the copy opens the same doors
  const auto log = ReadLog(desk.LogPath());
  EXPECT_EQ(CountLinesContaining(log, "使用本机所知的最后入住时间"), 0u) << test::ReadFile(desk.LogPath());
  EXPECT_EQ(CountLinesContaining(log, "发卡记录暂时无法写入"), 0u);
}

}  // namespace
}  // namespace orv::rel
