// A PMS stand-in under load: N clients, each one connection per request as
// the protocol wants, bounded by a request count and a duration; every
// answer is checked, and throughput and latency percentiles are reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PmsClientUnit.h"

namespace orv::bench {

// Weights of the request kinds; requests are dealt out in a fixed rotation
// so that two runs with the same settings send the same sequence.
struct TRequestMix {
  int ReadCard = 0;
  int IssueCard = 0;  // new cards
  int CopyCard = 0;   // IssueCard with IsCopy 1
  int Total() const { return ReadCard + IssueCard + CopyCard; }
};

// "read=8,issue=1,copy=1" (any order, missing kinds weigh 0). Throws
// std::invalid_argument on anything else or when every weight is 0.
TRequestMix ParseMix(const std::string& text);

// The request with sequence number index, zero byte included. Issue
// requests cycle through rooms rooms (building 01, floors and rooms counted up).
std::string BuildRequest(const TRequestMix& mix, uint64_t index, int rooms);

struct TLoadSettings {
  int Port = 0;
  int Clients = 1;
  uint64_t MaxRequests = 1000;   // stop after this many requests in all
  double MaxSeconds = 10;        // or after this long, whichever comes first
  TRequestMix Mix{1, 0, 0};
  int Rooms = 50;
  int TimeoutMs = 10000;         // per connect, send, answer and close
  uint64_t FirstIndex = 0;       // sequence number of the first request
  // Every answer must end in one zero byte and hold this text.
  std::string Expect = "<ResultCode>200</ResultCode>";
};

struct TLoadResult {
  uint64_t Requests = 0;  // answered and checked
  uint64_t Errors = 0;    // refused, unanswered, or answered wrongly
  std::string FirstError;
  double Seconds = 0;
  double Throughput = 0;  // checked answers per second
  // Microseconds from connect to the answer's zero byte: each checked
  // answer's, and their percentiles.
  std::vector<double> Latencies;
  double P50 = 0, P99 = 0, Max = 0;
};

// Several runs taken as one: counts and times added, percentiles over all latencies.
TLoadResult Merge(const std::vector<TLoadResult>& runs);

// Runs the clients to completion. Never throws for a failed exchange: that
// is counted in Errors.
TLoadResult RunLoad(const TLoadSettings& settings);

// Nearest-rank percentile (q in 0..1) of the values; 0 when there are none.
double Percentile(std::vector<double> values, double q);

// Opens count connections to 127.0.0.1:port that send nothing and stay open
// while the result lives. Stops early at the first one refused.
std::vector<tools::TPmsConnection> OpenIdleConnections(int port, int count, int timeoutMs);

}  // namespace orv::bench
