// The measuring tools must not distort what they measure: percentiles by
// nearest rank, the request mix as asked, and requests the program accepts.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <functional>
#include <vector>

#include "DiskCountersUnit.h"
#include "GoalsUnit.h"
#include "LoadGeneratorUnit.h"
#include "LoopbackUnit.h"

namespace orv::bench {
namespace {

TEST(BenchToolsTest, PercentileIsNearestRank) {
  const std::vector<double> hundred = [] {
    std::vector<double> v;
    for (int i = 100; i >= 1; --i) v.push_back(i);  // unsorted on purpose
    return v;
  }();
  struct Case {
    std::vector<double> values;
    double q;
    double expected;
  };
  const Case cases[] = {
      {{}, 0.5, 0}, {{7}, 0.99, 7}, {{1, 2}, 0.5, 1}, {{1, 2, 3}, 0.5, 2},
      {hundred, 0.5, 50}, {hundred, 0.99, 99}, {hundred, 1.0, 100}, {hundred, 0.0, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Percentile(c.values, c.q), c.expected) << c.values.size() << " " << c.q;
}

TEST(BenchToolsTest, MergeAddsRunsAndTakesPercentilesOverAll) {
  TLoadResult a, b;
  a.Latencies = {1, 2, 3};
  a.Seconds = 1;
  a.Errors = 1;
  a.FirstError = "refused";
  b.Latencies = {4, 5, 6, 7};
  b.Seconds = 1;
  const TLoadResult m = Merge({a, b});
  EXPECT_EQ(m.Requests, 7u);
  EXPECT_EQ(m.Errors, 1u);
  EXPECT_EQ(m.FirstError, "refused");
  EXPECT_DOUBLE_EQ(m.Throughput, 3.5);
  EXPECT_EQ(m.P50, 4);
  EXPECT_EQ(m.Max, 7);
}

TEST(BenchToolsTest, MixIsParsedAndDealtOutInRotation) {
  const TRequestMix mix = ParseMix("read=2,copy=1,issue=1");
  int reads = 0, copies = 0, issues = 0;
  for (uint64_t i = 0; i < 400; ++i) {
    const std::string request = BuildRequest(mix, i, 50);
    ASSERT_EQ(request.back(), '\0');
    if (request.find("ReadCard") != std::string::npos) ++reads;
    else if (request.find("<IsCopy>1</IsCopy>") != std::string::npos) ++copies;
    else ++issues;
  }
  EXPECT_EQ(reads, 200);
  EXPECT_EQ(copies, 100);
  EXPECT_EQ(issues, 100);
  for (const char* bad : {"", "read", "read=0", "write=1", "read=-1"}) {
    EXPECT_THROW(ParseMix(bad), std::exception) << bad;
  }
}

// An issue request the program would refuse would measure the refusal.
TEST(BenchToolsTest, IssueRequestHasElevenFieldsAndCyclesRooms) {
  const TRequestMix issue{0, 1, 0};
  std::string rooms;
  for (uint64_t i = 0; i < 3; ++i) {
    const std::string request = BuildRequest(issue, 148 + i, 150);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(request.data(), request.size() - 1));
    const pugi::xml_node root = doc.first_child();
    EXPECT_STREQ(root.attribute("type").value(), "IssueCard");
    EXPECT_EQ(std::distance(root.children().begin(), root.children().end()), 11);
    rooms += std::string(root.child_value("RoomFloorCode")) + root.child_value("RoomNo") + " ";
  }
  EXPECT_EQ(rooms, "0248 0249 0100 ");
}

// A server that answers and then keeps the connection open past the time-out:
// the answer is complete, but it is the wrong one and must count as an error.
TEST(BenchToolsTest, WrongAnswerFromAServerThatDoesNotCloseIsAnError) {
  const TFileDescriptor listener = ListenLoopback(0, 4);
  ASSERT_TRUE(listener.Valid());
  std::atomic<bool> done{false};
  std::thread server([&] {
    const TFileDescriptor client(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    char buffer[4096];
    std::string request;
    while (request.find('\0') == std::string::npos) {
      const long n = Receive(client, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
    }
    SendAll(client, std::string("<DoorResponse><ResultCode>500</ResultCode></DoorResponse>") + '\0');
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  TLoadSettings settings;
  settings.Port = LocalPort(listener);
  settings.MaxRequests = 1;
  settings.TimeoutMs = 300;
  const TLoadResult result = RunLoad(settings);
  done = true;
  server.join();
  EXPECT_EQ(result.Requests, 0u);
  EXPECT_EQ(result.Errors, 1u);
  EXPECT_NE(result.FirstError.find("ResultCode>500"), std::string::npos) << result.FirstError;
}

TEST(BenchToolsTest, DiskStatGivesWritesSectorsAndFlushes) {
  // reads: 1 2 3 4, writes: 5 6 7 8, in flight, ticks, queue, discards: 12-15, flushes: 16 17
  const std::optional<TDiskCounters> d = ParseDiskStat("  1 2 3 4   5 6 7 8  9 10 11  12 13 14 15  16 17");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Writes, 5u);
  EXPECT_EQ(d->SectorsWritten, 7u);
  EXPECT_EQ(d->Flushes, 16u);
  // Kernels without the flush counters write fewer fields: no figure rather than a wrong one.
  EXPECT_FALSE(ParseDiskStat("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"));
  EXPECT_FALSE(ParseDiskStat(""));
}

// Figures that meet every goal; each case below spoils one of them.
TGoalFigures AllMet() {
  TGoalFigures f;
  f.Read8ThroughputRatio = 0.8;
  f.Read64P99Ratio = 1.9;
  for (const char* store : {"empty", "ten years"}) {
    for (const int clients : {1, 8, 64}) f.Issues.push_back({store, clients, 1.02});
  }
  f.BigIssue1LatencyRatio = f.BigIssue8CostRatio = f.BigRead8CostRatio = 1.0;
  f.StartMs = 10;
  f.IdleMiB = 30;
  f.IdleConnections = 500;
  return f;
}

std::vector<bool> Verdicts(const TGoalFigures& f) {
  std::vector<bool> met;
  for (const TGoalResult& g : JudgeGoals(f)) met.push_back(g.Met);
  return met;
}

// A goal is met only by a figure within it that was actually measured: a
// client count left out, a device without counters or one bad store misses.
TEST(BenchToolsTest, GoalsMissFiguresBeyondThemOrNotMeasured) {
  ASSERT_EQ(Verdicts(AllMet()), std::vector<bool>(8, true));
  struct Case {
    const char* what;
    std::function<void(TGoalFigures&)> spoil;
    size_t goal;  // the one goal it must miss
  };
  const Case cases[] = {
      {"p99 at 64 over 2x", [](TGoalFigures& f) { f.Read64P99Ratio = 2.01; }, 0},
      {"64 clients not measured", [](TGoalFigures& f) { f.Read64P99Ratio = 0; }, 0},
      {"throughput at 8 under 0.75", [](TGoalFigures& f) { f.Read8ThroughputRatio = 0.74; }, 1},
      {"one store over 1.05 flushes at 64", [](TGoalFigures& f) { f.Issues.back().FlushesPerCard = 1.06; }, 2},
      {"flushes not counted", [](TGoalFigures& f) { f.Issues[1].FlushesPerCard.reset(); }, 2},
      {"64 clients left out", [](TGoalFigures& f) { f.Issues.pop_back(); }, 2},
      {"no issue figure", [](TGoalFigures& f) { f.Issues.clear(); }, 2},
      {"ten years 1.21x at 1 client", [](TGoalFigures& f) { f.BigIssue1LatencyRatio = 1.21; }, 3},
      {"ten years 1.21x at 8 clients", [](TGoalFigures& f) { f.BigIssue8CostRatio = 1.21; }, 4},
      {"ten years ReadCard 1.21x", [](TGoalFigures& f) { f.BigRead8CostRatio = 1.21; }, 5},
      {"start-up 100 ms", [](TGoalFigures& f) { f.StartMs = 100; }, 6},
      {"memory 100 MiB", [](TGoalFigures& f) { f.IdleMiB = 100; }, 7},
  };
  for (const Case& c : cases) {
    TGoalFigures f = AllMet();
    c.spoil(f);
    std::vector<bool> expected(8, true);
    expected[c.goal] = false;
    EXPECT_EQ(Verdicts(f), expected) << c.what;
  }
  // Exactly at the limits is within them.
  TGoalFigures edge = AllMet();
  edge.Read64P99Ratio = 2;
  edge.Read8ThroughputRatio = 0.75;
  edge.Issues[0].FlushesPerCard = 1.05;
  EXPECT_EQ(Verdicts(edge), std::vector<bool>(8, true));
}

}  // namespace
}  // namespace orv::bench
