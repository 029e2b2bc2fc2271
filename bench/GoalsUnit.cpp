/*
 * Turns one run's measured figures into pass/fail goal lines in a fixed order: two ReadCard
 * ratios, one flush-count goal over every IssueCard figure, three ten-year-data ratios, then
 * start-up time and idle memory. Goal formats each line's text with printf rules and pairs it with
 * its verdict. Unmeasured ratios stay 0, and every ratio check asks for more than 0, so an
 * unmeasured figure fails instead of passing trivially.
 */
#include "GoalsUnit.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace orv::bench {
namespace {

template <typename... Args>
TGoalResult Goal(bool met, const char* format, Args... args) {
  // snprintf cuts longer text to 511 characters and always ends it with a terminator.
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return {met, text};
}

}  // namespace

std::vector<TGoalResult> JudgeGoals(const TGoalFigures& f) {
  std::vector<TGoalResult> goals;
  goals.push_back(Goal(f.Read64P99Ratio > 0 && f.Read64P99Ratio <= 2,
                       "ReadCard p99 at 64 clients is %.2f x the floor's (at most 2)", f.Read64P99Ratio));
  goals.push_back(Goal(f.Read8ThroughputRatio >= 0.75,
                       "ReadCard throughput at 8 clients is %.2f of the floor's (at least 0.75)",
                       f.Read8ThroughputRatio));

  // Every store at every client count asked for, each counted by the disk.
  std::set<std::string> stores;
  // The stores are those named by any figure; the set drops duplicates and sorts them, so the
  // missing list comes out in name order.
  for (const TIssueFlushes& i : f.Issues) stores.insert(i.Scenario);
  double worst = 0;
  std::string missing;
  for (const std::string& store : stores) {
    for (const int clients : f.IssueClients) {
      const auto row = std::find_if(f.Issues.begin(), f.Issues.end(), [&](const TIssueFlushes& i) {
        return i.Scenario == store && i.Clients == clients;
      });
      // An absent row and a row whose device could not be counted are both missing; only counted
      // rows feed worst. Example: stores a and b with clients {1, 8, 64}, where b lacks 64, gives
      // "b at 64 clients".
      if (row == f.Issues.end() || !row->FlushesPerCard) {
        missing += (missing.empty() ? "" : "; ") + store + " at " + std::to_string(clients) + " clients";
      } else {
        worst = std::max(worst, *row->FlushesPerCard);
      }
    }
  }
  // With no IssueCard figures the loops add nothing, so this marks the goal missing instead of met
  // with a worst of 0.
  if (stores.empty()) missing = "no IssueCard figure";
  const bool flushesMet = missing.empty() && worst <= kMaxFlushesPerCard;
  if (missing.empty()) {
    goals.push_back(Goal(flushesMet,
                         "IssueCard with both record switches on makes at most %.2f disk cache flushes per card "
                         "over every store and client count (at most %.2f)",
                         worst, kMaxFlushesPerCard));
  } else {
    goals.push_back(Goal(false, "IssueCard disk cache flushes per card not counted for: %s", missing.c_str()));
  }

  goals.push_back(Goal(f.BigIssue1LatencyRatio > 0 && f.BigIssue1LatencyRatio <= 1.2,
                       "IssueCard p50 (1 client) with ten years of data is %.2f x the empty case's (at most 1.2)",
                       f.BigIssue1LatencyRatio));
  goals.push_back(Goal(f.BigIssue8CostRatio > 0 && f.BigIssue8CostRatio <= 1.2,
                       "IssueCard cost per request (8 clients) with ten years of data is %.2f x the empty case's "
                       "(at most 1.2)",
                       f.BigIssue8CostRatio));
  goals.push_back(Goal(f.BigRead8CostRatio > 0 && f.BigRead8CostRatio <= 1.2,
                       "ReadCard cost per request (8 clients) with ten years of data is %.2f x the empty case's "
                       "(at most 1.2)",
                       f.BigRead8CostRatio));
  goals.push_back(Goal(f.StartMs > 0 && f.StartMs < 100, "start-up to listening %.1f ms (median; under 100)",
                       f.StartMs));
  goals.push_back(Goal(f.IdleMiB > 0 && f.IdleMiB < 100,
                       "resident memory with %d idle connections %.1f MiB (under 100)", f.IdleConnections,
                       f.IdleMiB));
  return goals;
}

}  // namespace orv::bench
