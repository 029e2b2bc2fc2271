// The performance goals, judged from one run's figures: every latency and
// throughput goal is a ratio to the floor measured in the same rounds, the
// card-issue goal is the disk's own count of cache flushes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orv::bench {

// One IssueCard figure with both record switches on: the disk's cache
// flushes per answered card, when the device could be counted.
struct TIssueFlushes {
  std::string Scenario;
  int Clients = 0;
  std::optional<double> FlushesPerCard;
};

struct TGoalFigures {
  double Read8ThroughputRatio = 0;  // ReadCard, 8 clients: server / floor requests per second
  double Read64P99Ratio = 0;        // ReadCard, 64 clients: server p99 / floor p99; 0 when not measured
  std::vector<TIssueFlushes> Issues;
  std::vector<int> IssueClients{1, 8, 64};  // each must have been measured, for every store
  // Ten years of data against the empty store (cost ratios); 0 when not measured.
  double BigIssue1LatencyRatio = 0, BigIssue8CostRatio = 0, BigRead8CostRatio = 0;
  double StartMs = 0;     // median, fork to listening
  double IdleMiB = 0;     // resident with the idle connections open
  int IdleConnections = 0;
};

struct TGoalResult {
  bool Met = false;
  std::string Text;
};

// At most 1.05 flushes per card: one durable commit per card, and room for
// what else happened to write to the same device.
constexpr double kMaxFlushesPerCard = 1.05;

// Every goal, in the report's order. A figure that was not measured (fewer
// client counts asked for, a device without counters) misses its goal.
std::vector<TGoalResult> JudgeGoals(const TGoalFigures& f);

}  // namespace orv::bench
