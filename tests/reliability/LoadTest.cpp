// Many PMS clients at once against the real program with the simulated
// encoder and a real Client.mdb; then a crash in the middle of such a load.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "reliability/ReliabilitySupport.h"

namespace orv::rel {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kFirstCard = 1000000;

enum class TKind { New, Copy, Read, Erase };

struct TExchange {
  TKind Kind = TKind::Read;
  std::string Id;  // RequestID and RegisterId of an issue
  std::string RoomNo, RoomKey, Guest;
  std::string Request;
  std::string Answer;
};

TProgramSetup LoadSetup(bool inMemory) {
  TProgramSetup setup;
  setup.DoorlockOption = "DelayMinutes=10\r\nDelayMinutes2=30\r\nUseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n";
  // A connection keeps its slot until the client has closed its end after the
  // answer; on a starved machine 64 clients that reconnect at once can run
  // ahead of those closings by more than 256. The cap is shown by
  // ConnectionAbuseTest; this test is about answers and records. All the
  // clients come from 127.0.0.1, so the cap per address is lifted as well.
  setup.SysOption = "MaxConnections=4096\r\nMaxConnectionsPerClient=0\r\nMaxConnectionsPerNetwork=0\r\n";
  setup.InMemory = inMemory;
  return setup;
}

std::string TwoDigits(unsigned n) { return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10); }

// One client's share: a fixed, seeded mix (half new cards, a fifth copies, the
// rest reads and erases) over sixteen rooms, so several clients keep meeting
// on the same room.
std::vector<TExchange> RunClient(const TProgramUnderTest& program, int round, int client, int count) {
  std::mt19937 rng(static_cast<unsigned>(round * 1000 + client) + 1);
  std::vector<TExchange> done;
  for (int i = 0; i < count; ++i) {
    TExchange ex;
    const unsigned pick = rng() % 10;
    ex.Kind = pick < 5 ? TKind::New : pick < 7 ? TKind::Copy : pick < 9 ? TKind::Read : TKind::Erase;
    if (ex.Kind == TKind::New || ex.Kind == TKind::Copy) {
      const unsigned room = rng() % 16;
      const std::string building = TwoDigits(room / 8), floor = TwoDigits(room / 4 % 2 + 1);
      ex.RoomNo = TwoDigits(room % 4 + 1);
      ex.RoomKey = building + floor + ex.RoomNo;
      ex.Id = "L" + std::to_string(round) + "-" + std::to_string(client) + "-" + std::to_string(i);
      // The entity must reach the record as a plain ampersand.
      ex.Guest = "宾客&" + ex.Id;
      ex.Request = IssueCardRequest(ex.Id, building, floor, ex.RoomNo, "宾客&amp;" + ex.Id, ex.Kind == TKind::Copy);
    } else {
      ex.Request = ex.Kind == TKind::Read ? ReadCardRequest() : EraseCardRequest();
    }
    try {
      ex.Answer = program.Send(ex.Request);
    } catch (const std::exception& e) {
      ex.Answer = std::string("no connection: ") + e.what();
    }
    done.push_back(std::move(ex));
  }
  return done;
}

std::vector<std::string> Split(const std::string& row) {
  std::vector<std::string> cols;
  std::stringstream in(row);
  std::string col;
  while (std::getline(in, col, '|')) cols.push_back(col);
  if (!row.empty() && row.back() == '|') cols.emplace_back();
  return cols;
}

// The texts whose counts differ, at most a screenful of them.
std::string CountDifferences(const std::map<std::string, int>& expected, const std::map<std::string, int>& actual) {
  std::string out;
  int shown = 0;
  auto note = [&](const std::string& text, int want, int got) {
    if (want == got || ++shown > 20) return;
    out += "  \"" + text.substr(0, 120) + "\": expected " + std::to_string(want) + ", found " + std::to_string(got) + "\n";
  };
  for (const auto& [text, n] : expected) {
    const auto it = actual.find(text);
    note(text, n, it == actual.end() ? 0 : it->second);
  }
  for (const auto& [text, n] : actual) {
    if (!expected.count(text)) note(text, 0, n);
  }
  return out;
}

TEST(LoadTest, SixtyFourClientsAreAllAnsweredCorrectlyAndEveryIssueIsRecordedOnce) {
  constexpr int kClients = 64;
  const int perClient = Scaled(80, 48);
  TProgramUnderTest program(LoadSetup(true));
  program.Start();
  const size_t threadsBefore = program.ThreadCount();

  // Two rounds: the first brings the database layer to its working state (its
  // write-ahead files, a handle it keeps for reuse); the second must leave
  // every count where the first left it, and no connection thread behind.
  std::vector<TExchange> all;
  size_t descriptorsAfterFirst = 0;
  for (int round = 0; round < 2; ++round) {
    std::vector<std::vector<TExchange>> perThread(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c, round] { perThread[c] = RunClient(program, round, c, perClient / 2); });
    }
    for (std::thread& t : clients) t.join();
    for (auto& v : perThread) all.insert(all.end(), v.begin(), v.end());
    program.WaitUntilSettled();
    EXPECT_EQ(program.ThreadCount(), threadsBefore) << "after round " << round;
    if (round == 0) descriptorsAfterFirst = program.DescriptorCount();
  }
  ASSERT_EQ(all.size(), static_cast<size_t>(kClients * (perClient / 2) * 2));
  EXPECT_EQ(program.DescriptorCount(), descriptorsAfterFirst) << program.Descriptors();
  ASSERT_EQ(program.Stop(), 0) << program.Errors();
  EXPECT_EQ(program.Errors(), "");

  // The answers, and the log lines each of them must have left behind.
  std::map<std::string, int> expectedLog{{"连接门锁软件成功", 1}};
  std::set<int64_t> issuedCards;
  std::multiset<int64_t> readCards;
  std::map<std::string, const TExchange*> issues;
  std::map<std::string, int64_t> cardOfIssue;
  std::set<std::string> roomKeys;
  size_t newCards = 0, copies = 0, reads = 0;
  for (const TExchange& ex : all) {
    expectedLog["收到消息: "]++;
    expectedLog[ex.Request]++;
    expectedLog["执行操作->"]++;
    expectedLog["完成一次操作"]++;
    std::string code, message;
    int64_t card = 0;
    if (!ParseDoorAnswer(ex.Answer, code, message, card)) {
      ADD_FAILURE() << "no proper answer to " << ex.Request << ": " << ex.Answer;
      continue;
    }
    switch (ex.Kind) {
      case TKind::New:
      case TKind::Copy:
        (ex.Kind == TKind::New ? newCards : copies)++;
        EXPECT_EQ(code + message, "200发卡成功") << ex.Request;
        EXPECT_TRUE(issuedCards.insert(card).second) << "card " << card << " handed out twice";
        issues[ex.Id] = &ex;
        cardOfIssue[ex.Id] = card;
        roomKeys.insert(ex.RoomKey);
        expectedLog["发卡成功,卡号为:" + std::to_string(card)]++;
        expectedLog["房间(" + ex.RoomNo + ")发卡成功"]++;
        break;
      case TKind::Read:
        ++reads;
        if (code == "200") {
          EXPECT_EQ(message, "读卡成功");
          readCards.insert(card);
          expectedLog["读卡成功,卡号为:" + std::to_string(card)]++;
          expectedLog["读卡成功，卡号为：" + std::to_string(card)]++;
        } else {
          // Only a blank card (after an erase, or before the first issue) fails.
          EXPECT_EQ(ex.Answer, DoorAnswer("500", "读卡失败", 0));
          expectedLog["读卡失败:空白卡"]++;
          expectedLog["读卡失败"]++;
        }
        break;
      case TKind::Erase:
        EXPECT_EQ(ex.Answer, DoorAnswer("200", "注销卡成功 ", 0));
        expectedLog["注销卡成功"] += 2;  // the driver's line and the handler's
        break;
    }
  }
  for (const std::string& key : roomKeys) expectedLog["新建房间" + key] = 1;
  const size_t issueCount = newCards + copies;

  // The encoder handed out consecutive numbers, each exactly once.
  ASSERT_EQ(issuedCards.size(), issueCount);
  ASSERT_FALSE(issuedCards.empty());
  EXPECT_EQ(*issuedCards.begin(), kFirstCard);
  EXPECT_EQ(*issuedCards.rbegin(), kFirstCard + static_cast<int64_t>(issueCount) - 1);
  for (const int64_t card : readCards) EXPECT_TRUE(issuedCards.count(card)) << "read a card never issued: " << card;

  // Each answer reports what the encoder did: copies went to DupKey, and
  // every successful read answered the number the encoder read.
  size_t newKeyCalls = 0, dupKeyCalls = 0;
  std::multiset<int64_t> encoderReads;
  {
    std::stringstream encoderLog(test::ReadFile(program.EncoderFolder() + "EncoderSim.log"));
    std::string line;
    while (std::getline(encoderLog, line)) {
      const bool ok = line.find(") = 00000000") != std::string::npos;
      if (line.find(" NewKey(") != std::string::npos && ok) ++newKeyCalls;
      if (line.find(" DupKey(") != std::string::npos && ok) ++dupKeyCalls;
      const size_t at = line.find(") = 00000000 CardNo=");
      if (line.find(" ReadKeyCard(") != std::string::npos && at != std::string::npos) {
        encoderReads.insert(std::stoll(line.substr(at + 20)));
      }
    }
  }
  EXPECT_EQ(newKeyCalls, newCards);
  EXPECT_EQ(dupKeyCalls, copies);
  EXPECT_EQ(encoderReads, readCards);
  EXPECT_GT(reads, 0u);

  // The log holds exactly the expected lines, each whole: every physical line
  // carries its stamp, except a request's text right under its "收到消息" line.
  const std::vector<TLogLine> log = ReadLog(program.LogPath());
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].Stamped) continue;
    EXPECT_TRUE(i > 0 && log[i - 1].Stamped && log[i - 1].Text == "收到消息: ")
        << "line " << i << " stands alone: " << log[i].Text.substr(0, 200);
  }
  // The day's file begins with what the program is set to.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].Text.rfind("程序设置：版本 1.0.0.0，ZarvinQuorla门锁接口，端口 ", 0), 0u) << log[0].Text;
  expectedLog[log[0].Text]++;
  EXPECT_EQ(CountDifferences(expectedLog, CountLogTexts(log)), "");

  // Exactly one record per issue request, each as the request and the answer say.
  const auto rows = test::QueryRows(program.DatabasePath(),
                                    "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, "
                                    "CheckOutTime, IsCopy, GuestName from T_IssueCardRecord order by rowid");
  EXPECT_EQ(rows.size(), issueCount);
  std::set<std::string> recorded;
  std::map<std::string, std::string> lastStart;  // per room, as the records tell it in order
  for (const std::string& row : rows) {
    const auto c = Split(row);
    ASSERT_EQ(c.size(), 9u) << row;
    EXPECT_TRUE(recorded.insert(c[0]).second) << "two records for " << c[0];
    const auto it = issues.find(c[0]);
    if (it == issues.end()) {
      ADD_FAILURE() << "a record for no request: " << row;
      continue;
    }
    const TExchange& ex = *it->second;
    EXPECT_EQ(c[1], std::to_string(cardOfIssue[c[0]])) << row;
    EXPECT_EQ(c[2], ex.RoomKey) << row;
    EXPECT_EQ(c[3], "1") << row;
    EXPECT_EQ(c[5], "2008-05-01 13:50:00.000") << row;
    EXPECT_EQ(c[6], "2008-05-03 12:30:00.000") << row;
    EXPECT_EQ(c[7], ex.Kind == TKind::Copy ? "1" : "0") << row;
    EXPECT_EQ(c[8], ex.Guest) << row;
    // A copy opens the same doors as the room's latest new card: it starts
    // exactly when that card started. Records are written in the order the
    // issues ran, so this holds only if no two issues overlapped.
    if (ex.Kind == TKind::Copy && lastStart.count(ex.RoomKey)) {
      EXPECT_EQ(c[4], lastStart[ex.RoomKey]) << "copy " << c[0] << " for room " << ex.RoomKey;
    } else {
      lastStart[ex.RoomKey] = c[4];
    }
  }
  const auto rooms = test::QueryRows(program.DatabasePath(), "select RoomNo, LastCheckInTime from T_Room");
  EXPECT_EQ(rooms.size(), roomKeys.size());
  for (const std::string& row : rooms) {
    const auto c = Split(row);
    ASSERT_EQ(c.size(), 2u) << row;
    EXPECT_EQ(c[1], lastStart[c[0]]) << "room " << c[0];
  }
}

TEST(CrashTest, KilledUnderLoadTheDatabaseStaysSoundAndKeepsEveryAnsweredIssue) {
  TProgramUnderTest program(LoadSetup(false));
  program.Start();
  constexpr int kClients = 16;
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::mutex mutex;
  std::set<std::string> sent, confirmed;  // guarded by mutex
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int n = 0; !stop.load(); ++n) {
        const std::string id = "K" + std::to_string(c) + "-" + std::to_string(n);
        {
          std::lock_guard<std::mutex> lock(mutex);
          sent.insert(id);
        }
        std::string answer;
        try {
          answer = program.Send(IssueCardRequest(id, "00", "01", TwoDigits(static_cast<unsigned>(c % 4)), "张三", n % 3 == 2),
                                10s);
        } catch (const std::exception&) {
          std::this_thread::sleep_for(5ms);  // the program is gone
          continue;
        }
        std::string code, message;
        int64_t card = 0;
        if (ParseDoorAnswer(answer, code, message, card) && code == "200") {
          std::lock_guard<std::mutex> lock(mutex);
          confirmed.insert(id);
          ++answered;
        }
      }
    });
  }
  const bool loaded = WaitUntil([&] { return answered.load() >= Scaled(400, 200); }, 120s);
  program.Kill();
  stop.store(true);
  for (std::thread& t : clients) t.join();
  ASSERT_TRUE(loaded) << "only " << answered.load() << " answers before the time-out";

  // After a restart the program serves and records again.
  program.Start();
  std::string answer;
  try {
    answer = program.Send(IssueCardRequest("after-restart", "00", "01", "01", "张三", false));
  } catch (const std::exception& e) {
    const int status = program.Stop();
    FAIL() << e.what() << "; the program ended with " << status << " and says: " << program.Errors();
  }
  std::string code, message;
  int64_t card = 0;
  ASSERT_TRUE(ParseDoorAnswer(answer, code, message, card)) << answer;
  EXPECT_EQ(code, "200");
  ASSERT_EQ(program.Stop(), 0) << program.Errors();

  EXPECT_EQ(test::QueryRows(program.DatabasePath(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  std::set<std::string> recorded;
  for (const std::string& id : test::QueryRows(program.DatabasePath(), "select RegisterId from T_IssueCardRecord")) {
    EXPECT_TRUE(recorded.insert(id).second) << "two records for " << id;
    EXPECT_TRUE(sent.count(id) || id == "after-restart") << "a record for no request: " << id;
  }
  for (const std::string& id : confirmed) EXPECT_TRUE(recorded.count(id)) << "answered 200 but not recorded: " << id;
  EXPECT_TRUE(recorded.count("after-restart"));
  EXPECT_EQ(test::QueryRows(program.DatabasePath(), "select count(*) from T_Room"), std::vector<std::string>{"4"});

  // The crash may cut the log short, but never leaves half a line in it.
  const std::vector<TLogLine> log = ReadLog(program.LogPath());
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].Stamped) continue;
    EXPECT_TRUE(i > 0 && log[i - 1].Stamped && log[i - 1].Text == "收到消息: ") << "line " << i << ": " << log[i].Text;
  }
}

}  // namespace
}  // namespace orv::rel
