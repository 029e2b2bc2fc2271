// Stopping the service (SIGTERM, headless) while a card is being issued, with
// an encoder slower than the stop's wait and both record switches on.
#include <gtest/gtest.h>

#include <thread>

#include "reliability/ReliabilitySupport.h"

namespace orv::rel {
namespace {

using namespace std::chrono_literals;

// The stop waits a second for running requests; the card takes four, so the
// stop outlasts the wait.
constexpr char kShortStopWait[] = "StopWaitSeconds=1\r\n";
constexpr char kSlowEncoder[] = "CardPresent=1\r\nNextCardNo=4711\r\nDelayMs=4000\r\n";

// Index of the first journal line holding the text, or npos.
size_t JournalLine(const std::vector<std::string>& journal, const std::string& text) {
  for (size_t i = 0; i < journal.size(); ++i) {
    if (journal[i].find(text) != std::string::npos) return i;
  }
  return std::string::npos;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The card the encoder issues during the stop gets its room time, its issue
// record and its answer; the stop waits for it (never freeing the driver or
// the store under it), lets nothing else reach the encoder, ends the encoder
// session after it and exits 0.
TEST(StopTest, StopDuringASlowCardIssueKeepsTheCardsRecordsAndAnswer) {
  TProgramSetup setup;
  setup.DoorlockOption = "UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n";
  setup.SysOption = kShortStopWait;
  setup.Encoder = kSlowEncoder;
  TProgramUnderTest program(setup);
  program.Start();

  std::string issued, read;
  std::thread issue([&] { issued = program.Send(IssueCardRequest("R1", "00", "01", "01", "张三", false)); });
  std::this_thread::sleep_for(200ms);
  // Waits for the encoder behind the issue.
  std::thread reader([&] { read = program.Send(ReadCardRequest()); });
  std::this_thread::sleep_for(300ms);
  const int status = program.Stop();
  issue.join();
  reader.join();

  EXPECT_EQ(status, 0) << program.Errors();
  EXPECT_EQ(issued, DoorAnswer("200", "发卡成功", 4711));
  EXPECT_EQ(read, "");  // turned away once StopWait had passed: it never reached the encoder
  EXPECT_EQ(test::QueryRows(program.DatabasePath(), "select RoomNo from T_Room"), std::vector<std::string>{"000101"});
  EXPECT_EQ(test::QueryRows(program.DatabasePath(), "select CardNo, RoomNo, RegisterId from T_IssueCardRecord"),
            std::vector<std::string>{"4711|000101|R1"});

  const auto log = ReadLog(program.LogPath());
  EXPECT_EQ(CountLinesContaining(log, "仍有 2 个请求未处理完毕，其中一个正在使用发卡器或记录库，等待其完成后停止..."), 1u);
  EXPECT_EQ(CountLinesContaining(log, "接口正在停止，此操作不再执行"), 1u);  // the read card turned away
  const auto journal = Lines(test::ReadFile(program.EncoderFolder() + "EncoderSim.log"));
  const size_t newKey = JournalLine(journal, "NewKey(");
  const size_t endSession = JournalLine(journal, "EndSession(");
  ASSERT_NE(newKey, std::string::npos);
  ASSERT_NE(endSession, std::string::npos);
  EXPECT_LT(newKey, endSession);
  EXPECT_EQ(JournalLine(journal, "ReadKeyCard("), std::string::npos);
}

}  // namespace
}  // namespace orv::rel
