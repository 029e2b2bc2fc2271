// The throttled refusal lines, with the time given by the test.
#include "net/RefusalLogUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv {
namespace {

using namespace std::chrono_literals;
using TTime = TRefusalLog::TClock::time_point;

constexpr uint32_t kHost = 0xC0A80105;   // 192.168.1.5
constexpr uint32_t kOther = 0xC0A80106;  // 192.168.1.6

// The refusals a line stands for: 1 for a first line, the count it names otherwise.
uint64_t CountOf(const std::string& line) {
  const std::string mark = "内又拒绝 ";
  const size_t at = line.find(mark);
  if (at == std::string::npos) return 1;
  return std::stoull(line.substr(at + mark.size()));
}

struct TWritten {
  TTime At;
  std::string Line;
};

class RefusalLogTest : public ::testing::Test {
 protected:
  TRefusalLog MakeLog(std::chrono::milliseconds interval, size_t maxAddresses = 1024, size_t dailyLines = 10000) {
    return TRefusalLog(
        interval, [this](const std::string& line) { written_.push_back({now_, line}); }, maxAddresses, dailyLines);
  }
  uint64_t Sum() const {
    uint64_t sum = 0;
    for (const TWritten& w : written_) sum += CountOf(w.Line);
    return sum;
  }

  TTime now_ = TTime{} + 1000h;
  std::vector<TWritten> written_;
};

TEST_F(RefusalLogTest, AFloodGivesOneLinePerIntervalWhoseCountsAddUp) {
  TRefusalLog log = MakeLog(60s);
  // 2,000 refusals from one address, one every 150 ms (five minutes), with
  // the accept loop's timer looking in between as it does.
  for (int i = 0; i < 2000; ++i) {
    log.Refused(kHost, TRefusalReason::NotAllowed, now_);
    now_ += 150ms;
    log.WriteDue(now_);
  }
  log.Flush();
  EXPECT_EQ(Sum(), 2000u);
  ASSERT_EQ(written_.size(), 6u);  // the first at once, then one a minute
  EXPECT_EQ(written_[0].Line, "拒绝来自 192.168.1.5 的连接：地址不在 AllowedClients 之列");
  EXPECT_EQ(written_[1].Line, "拒绝来自 192.168.1.5 的连接：地址不在 AllowedClients 之列（过去 60 秒内又拒绝 399 次）");
  for (size_t i = 1; i < written_.size(); ++i) EXPECT_GE(written_[i].At - written_[i - 1].At, 60s) << i;
  EXPECT_EQ(log.Held(), 0u);
}

TEST_F(RefusalLogTest, CountIsWrittenWhenTheIntervalEndsAndAQuietAddressIsForgotten) {
  TRefusalLog log = MakeLog(60s);
  log.Refused(kHost, TRefusalReason::ClientFull, now_);
  for (int i = 0; i < 4; ++i) log.Refused(kHost, TRefusalReason::ClientFull, now_ + 10s);
  ASSERT_EQ(written_.size(), 1u);
  EXPECT_EQ(log.NextDue(), now_ + 60s);

  now_ += 60s;
  log.WriteDue(now_ - 1ms);
  EXPECT_EQ(written_.size(), 1u);  // not before the minute is over
  log.WriteDue(now_);
  ASSERT_EQ(written_.size(), 2u);
  EXPECT_EQ(written_[1].Line,
            "拒绝来自 192.168.1.5 的连接：来自该地址的连接已达 MaxConnectionsPerClient 上限（过去 60 秒内又拒绝 4 次）");
  // The next minute brings nothing: the address is forgotten and its next
  // refusal is written at once again.
  EXPECT_EQ(log.Held(), 1u);
  now_ += 60s;
  log.WriteDue(now_);
  EXPECT_EQ(written_.size(), 2u);
  EXPECT_EQ(log.Held(), 0u);
  EXPECT_EQ(log.NextDue(), std::nullopt);
  log.Refused(kHost, TRefusalReason::ClientFull, now_);
  EXPECT_EQ(written_.size(), 3u);
}

TEST_F(RefusalLogTest, EachAddressAndReasonHasItsOwnLines) {
  TRefusalLog log = MakeLog(2s);
  for (int i = 0; i < 3; ++i) {
    log.Refused(kHost, TRefusalReason::NotAllowed, now_);
    log.Refused(kHost, TRefusalReason::ListenerFull, now_);
    log.Refused(kOther, TRefusalReason::ListenerFull, now_);
  }
  log.Flush();
  EXPECT_EQ(std::vector<std::string>({written_[0].Line, written_[1].Line, written_[2].Line}),
            (std::vector<std::string>{"拒绝来自 192.168.1.5 的连接：地址不在 AllowedClients 之列",
                                      "拒绝来自 192.168.1.5 的连接：同时服务的连接已达 MaxConnections 上限",
                                      "拒绝来自 192.168.1.6 的连接：同时服务的连接已达 MaxConnections 上限"}));
  ASSERT_EQ(written_.size(), 6u);
  EXPECT_EQ(written_[5].Line, "拒绝来自 192.168.1.6 的连接：同时服务的连接已达 MaxConnections 上限（过去 2 秒内又拒绝 2 次）");
}

// A flood from many addresses must not grow the table without limit: past
// the bound the other addresses are counted together.
TEST_F(RefusalLogTest, ManyAddressesAreBoundedAndCountedTogether) {
  TRefusalLog log = MakeLog(60s, 4);
  for (uint32_t a = 0; a < 10000; ++a) {
    log.Refused(0x0A000000 + a, TRefusalReason::NotAllowed, now_);
    now_ += 1ms;
  }
  EXPECT_EQ(log.Held(), 5u);
  ASSERT_EQ(written_.size(), 5u);
  EXPECT_EQ(written_[3].Line, "拒绝来自 10.0.0.3 的连接：地址不在 AllowedClients 之列");
  EXPECT_EQ(written_[4].Line, "拒绝来自其他地址的连接：地址不在 AllowedClients 之列（同时记录的地址已达 4 个）");
  now_ += 60s;
  log.WriteDue(now_);
  ASSERT_EQ(written_.size(), 6u);
  EXPECT_EQ(written_[5].Line, "拒绝来自其他地址的连接：地址不在 AllowedClients 之列（过去 60 秒内又拒绝 9995 次）");
  EXPECT_EQ(Sum(), 10000u);
  // Once their minute is over the addresses are forgotten; new ones get lines of their own.
  now_ += 60s;
  log.WriteDue(now_);
  EXPECT_EQ(log.Held(), 0u);
  log.Refused(kHost, TRefusalReason::NotAllowed, now_);
  EXPECT_EQ(written_.back().Line, "拒绝来自 192.168.1.5 的连接：地址不在 AllowedClients 之列");
}

// 2,295 addresses each refused all day gave about 190 MB of lines a day:
// the day's lines are bounded, then one line an interval sums the rest.
TEST_F(RefusalLogTest, PastTheDailyBudgetOneSummaryLineAnIntervalAndTheCountsStillAddUp) {
  TRefusalLog log = MakeLog(60s, 1024, 50);
  const auto flood = [&](std::chrono::minutes length) {
    uint64_t refused = 0;
    for (const auto end = now_ + length; now_ < end; now_ += 1s) {
      for (uint32_t a = 0; a < 200; ++a, ++refused) log.Refused(0x0A000000 + a, TRefusalReason::NotAllowed, now_);
      log.WriteDue(now_);
    }
    return refused;
  };
  const uint64_t refused = flood(10min);
  log.Flush();
  EXPECT_EQ(Sum(), refused);
  ASSERT_GE(written_.size(), 51u);
  const std::string summary = "拒绝连接的日志已达今日上限 50 行，此后只记总数：过去 60 秒内又拒绝 ";
  for (size_t i = 0; i < 50; ++i) EXPECT_EQ(written_[i].Line.find(summary), std::string::npos) << i;
  // After the budget: only summaries, about one a minute.
  EXPECT_LE(written_.size(), 50u + 11u);
  EXPECT_GE(written_.size(), 50u + 10u);
  for (size_t i = 50; i < written_.size(); ++i) EXPECT_EQ(written_[i].Line.rfind(summary, 0), 0u) << written_[i].Line;

  // A new day has its budget again.
  now_ += 24h;
  written_.clear();
  log.Refused(kHost, TRefusalReason::ClientFull, now_);
  EXPECT_EQ(written_.size(), 1u);
  EXPECT_EQ(written_.back().Line, "拒绝来自 192.168.1.5 的连接：来自该地址的连接已达 MaxConnectionsPerClient 上限");
}

}  // namespace
}  // namespace orv
