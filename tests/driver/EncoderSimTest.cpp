// The simulated encoder, called through the library's six exports.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "EncoderSimFixture.h"

namespace orv::test {
namespace {

// Status codes the exports return, cast to int32_t so values with the high bit set compare equal
// to what the calls give back.
constexpr int32_t kNoCard = static_cast<int32_t>(0x8010000C);
constexpr int32_t kBlankCard = static_cast<int32_t>(0xFFFF0003);
constexpr int32_t kBadPort = static_cast<int32_t>(0xFFFF0008);
constexpr int32_t kNoSession = static_cast<int32_t>(0xFFFF1001);
constexpr int32_t kBadParameters = static_cast<int32_t>(0xFFFF3002);
constexpr int32_t kNullArgument = static_cast<int32_t>(0xFFFFF001);

// Passed unchanged with every issue; the tests check it is stored on the card and read back as is.
const char kValidity[] = "200803051430200803071200";

// NewKey and DupKey take the same arguments, so one function pointer serves both; only port, guest
// and the card number vary, and the fixed texts are what later tests compare against the Card
// section.
int32_t Issue(bool copy, int32_t port, int64_t& cardNo, const char* guest = "Guest") {
  auto* const call = copy ? &::DupKey : &::NewKey;
  return call(port, "0101", "001,002", "0001", kValidity, guest, 0, 0, 1, &cardNo);
}

// Six zeroed 128-byte buffers and two values take the card's fields; callers here only need the
// status and the card number.
int32_t Read(int32_t port, int64_t& cardNo) {
  char b[6][128] = {};
  int32_t v1 = 0, v2 = 0;
  return ::ReadKeyCard(port, b[0], b[1], b[2], b[3], b[4], b[5], &cardNo, &v1, &v2);
}

using EncoderSimTest = TEncoderSimFixture;

// Software 1 and 2 and flags 0 and 1 are accepted. Each case ends any session first, so an earlier
// good start cannot make a refused one look open.
TEST_F(EncoderSimTest, StartSessionAcceptsOnlyKnownSoftwareAndDatabaseFlag) {
  struct Case {
    int32_t software, dbFlag, status;
  };
  for (const Case& c : {Case{1, 0, 0}, Case{2, 1, 0}, Case{0, 0, kBadParameters}, Case{3, 0, kBadParameters},
                        Case{1, 2, kBadParameters}, Case{1, -1, kBadParameters}}) {
    SCOPED_TRACE(std::to_string(c.software) + "/" + std::to_string(c.dbFlag));
    ::EndSession();
    EXPECT_EQ(c.status, ::StartSession(c.software, "(local)", "Sys", c.dbFlag));
    int64_t cardNo = 0;
    // A refused start leaves no session behind.
    EXPECT_EQ(c.status == 0 ? 0 : kNoSession, Issue(false, 0, cardNo));
  }
}

// cardNo starts at 5 to show that refused calls leave the out-parameter alone; EndSession without
// a session is refused the same way.
TEST_F(EncoderSimTest, CardOperationsNeedAnOpenSession) {
  int64_t cardNo = 5;
  EXPECT_EQ(kNoSession, Issue(false, 0, cardNo));
  EXPECT_EQ(kNoSession, Issue(true, 0, cardNo));
  EXPECT_EQ(kNoSession, Read(0, cardNo));
  EXPECT_EQ(kNoSession, ::EraseKeyCard(0, 0));
  EXPECT_EQ(5, cardNo);
  EXPECT_EQ(kNoSession, ::EndSession());

  ASSERT_EQ(0, ::StartSession(1, "", "Sys", 0));
  EXPECT_EQ(0, Issue(false, 0, cardNo));
  EXPECT_EQ(0, ::EndSession());
  EXPECT_EQ(kNoSession, Issue(false, 0, cardNo));
}

// -1, 10 and 100 lie outside the range, while 9 and 0 are its edges; each accepted issue records
// its port in the Card section.
TEST_F(EncoderSimTest, PortMustBeZeroToNine) {
  ASSERT_EQ(0, ::StartSession(1, "", "Sys", 0));
  int64_t cardNo = 0;
  for (const int32_t port : {-1, 10, 100}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(kBadPort, Issue(false, port, cardNo));
    EXPECT_EQ(kBadPort, Read(port, cardNo));
    EXPECT_EQ(kBadPort, ::EraseKeyCard(port, 0));
  }
  EXPECT_EQ(0, Issue(false, 9, cardNo));
  EXPECT_EQ("9", Card("Port"));
  EXPECT_EQ(0, Issue(false, 0, cardNo));
  EXPECT_EQ("0", Card("Port"));
}

// NextCardNo 41 seeds the numbering: the new card takes 41 and moves it to 42, and the copy then
// takes 42, so a copy also uses up a number.
TEST_F(EncoderSimTest, IssueReadEraseFollowTheCardOnTheEncoder) {
  SetEncoder("NextCardNo", "41");
  ASSERT_EQ(0, ::StartSession(1, "", "Sys", 0));

  int64_t cardNo = 0;
  EXPECT_EQ(kBlankCard, Read(0, cardNo));  // a fresh encoder holds a blank card
  EXPECT_EQ(0, cardNo);

  ASSERT_EQ(0, Issue(false, 3, cardNo, "张三"));
  EXPECT_EQ(41, cardNo);
  EXPECT_EQ("41", Encoder("CardNo"));
  EXPECT_EQ("42", Encoder("NextCardNo"));
  EXPECT_EQ("0101", Card("Room"));
  EXPECT_EQ(kValidity, Card("Validity"));
  EXPECT_EQ("张三", Card("Guest"));
  EXPECT_EQ("001,002", Card("CommonDoor"));
  EXPECT_EQ("0001", Card("LiftFloor"));
  EXPECT_EQ("0", Card("Copy"));
  EXPECT_EQ("3", Card("Port"));

  ASSERT_EQ(0, Issue(true, 3, cardNo));
  EXPECT_EQ(42, cardNo);
  EXPECT_EQ("1", Card("Copy"));

  // Filled with 'x' so the test proves the read writes terminated strings, the empty sixth one
  // included; copy and port start at -1 to show they are written.
  char b[6][128];
  std::fill(&b[0][0], &b[0][0] + sizeof b, 'x');
  int32_t copy = -1, port = -1;
  cardNo = 0;
  ASSERT_EQ(0, ::ReadKeyCard(0, b[0], b[1], b[2], b[3], b[4], b[5], &cardNo, &copy, &port));
  EXPECT_EQ(42, cardNo);
  EXPECT_STREQ("0101", b[0]);
  EXPECT_STREQ(kValidity, b[1]);
  EXPECT_STREQ("Guest", b[2]);
  EXPECT_STREQ("", b[5]);
  EXPECT_EQ(1, copy);
  EXPECT_EQ(3, port);

  // Erasing sets CardNo to 0, and the read of the blank card then leaves cardNo at 7.
  ASSERT_EQ(0, ::EraseKeyCard(0, 0));
  EXPECT_EQ("0", Encoder("CardNo"));
  cardNo = 7;
  EXPECT_EQ(kBlankCard, Read(0, cardNo));
  EXPECT_EQ(7, cardNo);
}

// Values written to the state file after StartSession are seen by the next call, so nothing is
// cached at start.
TEST_F(EncoderSimTest, StateSetByHandIsReadAtEveryCall) {
  ASSERT_EQ(0, ::StartSession(1, "", "Sys", 0));
  // Larger than an int32_t can hold.
  SetEncoder("CardNo", "9000000000");  // card numbers are 64-bit
  int64_t cardNo = 0;
  ASSERT_EQ(0, Read(0, cardNo));
  EXPECT_EQ(9000000000, cardNo);

  SetEncoder("CardPresent", "0");
  cardNo = 1;
  EXPECT_EQ(kNoCard, Read(0, cardNo));
  EXPECT_EQ(kNoCard, Issue(false, 0, cardNo));
  EXPECT_EQ(kNoCard, ::EraseKeyCard(0, 0));
  EXPECT_EQ(1, cardNo);
  EXPECT_EQ("9000000000", Encoder("CardNo"));  // nothing was written or erased

  SetEncoder("CardPresent", "1");
  EXPECT_EQ(0, Read(0, cardNo));
}

// StartSession itself is refused, so no number is taken and no card section is written.
TEST_F(EncoderSimTest, FailStatusAnswersEveryCallButEndSession) {
  SetEncoder("FailStatus", "8010002E");
  const int32_t fail = static_cast<int32_t>(0x8010002E);
  EXPECT_EQ(fail, ::StartSession(1, "", "Sys", 0));
  int64_t cardNo = 3;
  EXPECT_EQ(fail, Issue(false, 0, cardNo));
  EXPECT_EQ(fail, Issue(true, 0, cardNo));
  EXPECT_EQ(fail, Read(0, cardNo));
  EXPECT_EQ(fail, ::EraseKeyCard(0, 0));
  EXPECT_EQ(3, cardNo);
  EXPECT_EQ("<none>", Encoder("NextCardNo"));  // no number was used up
  EXPECT_EQ("<none>", Card("Room"));  // no card was written

  SetEncoder("FailStatus", "");
  ASSERT_EQ(0, ::StartSession(1, "", "Sys", 0));
  // The value is taken with or without a 0x prefix.
  SetEncoder("FailStatus", "0x5");
  EXPECT_EQ(5, Issue(false, 0, cardNo));
  EXPECT_EQ(0, ::EndSession());  // still closes the session
  // Values the simulator does not take are ignored, and the calls behave normally; with the
  // session just ended, that means kNoSession.
  for (const char* ignored : {"", "0", "zz", "123456789"}) {
    SCOPED_TRACE(ignored);
    SetEncoder("FailStatus", ignored);
    EXPECT_EQ(kNoSession, Issue(false, 0, cardNo));
  }
}

// Each log line shows the call as made: texts quoted with backslashes and quotes escaped and CR LF
// as \x0D\x0A, pointers as &Name or null, the status as eight hex digits, and CardNo= after a
// successful issue or read.
TEST_F(EncoderSimTest, EveryCallLeavesOneLogLine) {
  ASSERT_EQ(0, ::StartSession(1, "C:\\Lock", "Sys", 0));
  int64_t cardNo = 0;
  ASSERT_EQ(0, ::NewKey(2, "0101", "", "", kValidity, "Guest \"Q\"\r\nX", 0, 0, 1, &cardNo));
  ASSERT_EQ(0, Read(2, cardNo));
  ::EraseKeyCard(2, 0);
  EXPECT_EQ(kNullArgument, ::DupKey(2, nullptr, "", "", kValidity, "G", 0, 0, 1, &cardNo));
  ::EndSession();

  const std::vector<std::string> expected = {
      R"x(StartSession(1, "C:\\Lock", "Sys", 0) = 00000000)x",
      R"x(NewKey(2, "0101", "", "", "200803051430200803071200", "Guest \"Q\"\x0D\x0AX", 0, 0, 1, &CardNo) = 00000000 CardNo=1)x",
      R"x(ReadKeyCard(2, &Buffer1, &Buffer2, &Buffer3, &Buffer4, &Buffer5, &Buffer6, &CardNo, &Value1, &Value2) = 00000000 CardNo=1)x",
      R"x(EraseKeyCard(2, 0) = 00000000)x",
      R"x(DupKey(2, null, "", "", "200803051430200803071200", "G", 0, 0, 1, &CardNo) = FFFFF001)x",
      R"x(EndSession() = 00000000)x",
  };
  EXPECT_EQ(expected, SimLog());
  // A line break in a text cannot add a line to the state file.
  EXPECT_EQ("Guest \"Q\"  X", Card("Guest"));
  EXPECT_EQ(std::string::npos, ReadFile(IniPath()).find("\nX"));
}

// The two 150 ms delays add up to at least 300 ms, so the calls run one after the other; each gets
// one of 1 and 2, in either order.
TEST_F(EncoderSimTest, DelayMsHoldsTheEncoderForEachCardOperation) {
  ASSERT_EQ(0, ::StartSession(1, "", "Sys", 0));
  SetEncoder("DelayMs", "150");
  int64_t first = 0, second = 0;
  const auto start = std::chrono::steady_clock::now();
  // Two callers at once take turns at the one encoder.
  std::thread other([&] { Issue(false, 0, second); });
  Issue(false, 0, first);
  other.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ((std::set<int64_t>{1, 2}), (std::set<int64_t>{first, second}));
}

// 4 threads of 8 issues, alternating new and copy, each thread on its own port: 32 distinct
// numbers, 1 to 32, NextCardNo 33, and 33 log lines.
TEST_F(EncoderSimTest, ConcurrentIssuesGetDistinctNumbers) {
  ASSERT_EQ(0, ::StartSession(1, "", "Sys", 0));
  constexpr int kThreads = 4, kEach = 8;
  std::vector<std::vector<int64_t>> numbers(kThreads);
  {
    // The jthreads join when this block ends, before the results are read; numbers[t] is written
    // only by thread t.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&numbers, t] {
        for (int i = 0; i < kEach; ++i) {
          int64_t cardNo = 0;
          if (Issue(i % 2 == 1, t, cardNo) == 0) numbers[t].push_back(cardNo);
        }
      });
    }
  }
  std::set<int64_t> all;
  for (const auto& n : numbers) all.insert(n.begin(), n.end());
  EXPECT_EQ(static_cast<size_t>(kThreads * kEach), all.size());
  EXPECT_EQ(1, *all.begin());
  EXPECT_EQ(kThreads * kEach, *all.rbegin());
  EXPECT_EQ(std::to_string(kThreads * kEach + 1), Encoder("NextCardNo"));
  EXPECT_EQ(static_cast<size_t>(kThreads * kEach + 1), SimLog().size());  // StartSession + every issue
}

// Two programs sharing one state folder share one encoder: the folder lock
// keeps their read-modify-write of the card numbers apart.
TEST_F(EncoderSimTest, TwoProcessesSharingTheFolderGetDistinctNumbers) {
  // The session is opened before the fork, so the child shares it.
  ASSERT_EQ(0, ::StartSession(1, "", "Sys", 0));
  constexpr int kEach = 10;
  const pid_t child = ::fork();
  ASSERT_NE(-1, child);
  // _exit ends the child at once, without returning into the test or running its teardown or
  // destructors, and hands back the failure count as its exit status.
  if (child == 0) {
    int failures = 0;
    for (int i = 0; i < kEach; ++i) {
      int64_t cardNo = 0;
      failures += Issue(false, 1, cardNo) != 0;
    }
    ::_exit(failures);
  }
  for (int i = 0; i < kEach; ++i) {
    int64_t cardNo = 0;
    EXPECT_EQ(0, Issue(false, 0, cardNo));
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  // 20 issues in all, starting from 1, leave NextCardNo at 21.
  EXPECT_EQ(std::to_string(2 * kEach + 1), Encoder("NextCardNo"));
  std::set<std::string> numbers;
  // Both processes log to the same file; 20 distinct CardNo= suffixes mean no number was given out
  // twice.
  for (const std::string& line : SimLog()) {
    const size_t at = line.find("CardNo=");
    if (at != std::string::npos) numbers.insert(line.substr(at));
  }
  EXPECT_EQ(static_cast<size_t>(2 * kEach), numbers.size());
}

}  // namespace
}  // namespace orv::test
