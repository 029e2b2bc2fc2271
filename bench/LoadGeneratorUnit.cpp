/*
 * Drives a local server with a chosen mix of requests from several threads and gathers what came
 * back. RunLoad starts one thread per client running Client. Each thread draws a ticket from a
 * shared atomic counter, builds that ticket's request with BuildRequest, and times one Exchange
 * over a fresh connection. Each thread keeps its results until it stops, then merges them once
 * under the shared mutex; RunLoad reads them after every thread is joined. Merge and Percentile
 * combine several runs, and OpenIdleConnections holds connections open without sending.
 */
#include "LoadGeneratorUnit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/Mutex.h"

namespace orv::bench {
namespace {

using TClock = std::chrono::steady_clock;

enum class TKind { ReadCard, IssueCard, CopyCard };

// Deals kinds by position in a rotation of Total() slots: reads first, then issues, then copies.
// With read=8,issue=1,copy=1, index 18 gives slot 8, an issue; 19 gives 9, a copy; 20 gives 0, a
// read. Total() must be positive.
TKind KindOf(const TRequestMix& mix, uint64_t index) {
  const uint64_t slot = index % static_cast<uint64_t>(mix.Total());
  if (slot < static_cast<uint64_t>(mix.ReadCard)) return TKind::ReadCard;
  if (slot < static_cast<uint64_t>(mix.ReadCard + mix.IssueCard)) return TKind::IssueCard;
  return TKind::CopyCard;
}

// Keeps only the last two digits, zero-padded: 7 gives "07", 123 gives "23".
std::string TwoDigits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n % 100);
  return text;
}

// NextTicket is used without the mutex; the guarded fields are written once per client, when it
// finishes.
struct TShared {
  std::atomic<uint64_t> NextTicket{0};
  TMutex mutex_;
  std::vector<double> latencies_ GUARDED_BY(mutex_);
  uint64_t errors_ GUARDED_BY(mutex_) = 0;
  std::string firstError_ GUARDED_BY(mutex_);
};

// One exchange as a PMS makes it. Empty on success, else what went wrong.
std::string Exchange(const TLoadSettings& s, const std::string& request, double& micros) {
  using TEnd = tools::TPmsConnection::TEnd;
  const auto start = TClock::now();
  const std::chrono::milliseconds timeout(s.TimeoutMs);
  std::string error;
  tools::TPmsConnection connection = tools::TPmsConnection::Connect("127.0.0.1", s.Port, timeout, error);
  if (!connection.Connected()) return "connect: " + error;
  // Each phase gets a fresh deadline from now rather than sharing one for the whole exchange.
  if (!connection.Send(request, TClock::now() + timeout)) return std::string("send: ") + std::strerror(errno);
  const tools::TPmsConnection::TReply answer = connection.ReadAnswer(TClock::now() + timeout);
  if (answer.End == TEnd::Reset) return std::string("receive: ") + std::strerror(answer.Error);
  if (answer.End == TEnd::TimedOut) return "receive: no answer within " + std::to_string(s.TimeoutMs) + " ms";
  // Any other end means the peer closed before the zero byte that ends an answer.
  if (answer.End != TEnd::ZeroByte) return "closed without an answer";
  // The clock started before connecting and stops at the zero byte, so the wait for the close and
  // the content check below are not timed.
  micros = std::chrono::duration<double, std::micro>(TClock::now() - start).count();
  // The server closes once it has answered; whatever comes before that is too much.
  if (!connection.ReadUntilClosed(TClock::now() + timeout).Bytes.empty()) return "bytes after the answer's zero byte";
  if (answer.Bytes.find(s.Expect) == std::string::npos) return "unexpected answer: " + answer.Bytes;
  return {};
}

void Client(const TLoadSettings& s, TClock::time_point deadline, TShared& shared) {
  std::vector<double> latencies;
  uint64_t errors = 0;
  std::string firstError;
  for (;;) {
    // The deadline is checked before a ticket is drawn, so an exchange already started may run
    // past it.
    if (TClock::now() >= deadline) break;
    // The shared counter gives every request across all clients a distinct number, and together
    // the clients take at most MaxRequests; later draws only push the counter on.
    const uint64_t ticket = shared.NextTicket.fetch_add(1);
    if (ticket >= s.MaxRequests) break;
    // FirstIndex shifts the numbers, so a later run can continue the sequence without repeating a
    // RequestID.
    const std::string request = BuildRequest(s.Mix, s.FirstIndex + ticket, s.Rooms);
    double micros = 0;
    const std::string error = Exchange(s, request, micros);
    if (error.empty()) {
      latencies.push_back(micros);
    } else {
      ++errors;
      if (firstError.empty()) firstError = error;
    }
  }
  // Merging once per client keeps the mutex out of the timed loop. The shared first error is that
  // of the first client to finish with any error.
  const TLockGuard lock(shared.mutex_);
  shared.latencies_.insert(shared.latencies_.end(), latencies.begin(), latencies.end());
  shared.errors_ += errors;
  if (shared.firstError_.empty()) shared.firstError_ = firstError;
}

}  // namespace

// Splits on commas, then each entry at its first '='; a repeated kind keeps its last weight. Empty
// text or a trailing comma yields an empty entry and throws. Example: "read=8,issue=1" sets
// ReadCard 8, IssueCard 1 and CopyCard 0.
TRequestMix ParseMix(const std::string& text) {
  TRequestMix mix;
  size_t pos = 0;
  while (pos <= text.size()) {
    // The last entry has no comma: clamping to size makes it run to the end and moves pos past
    // size, which ends the loop.
    const size_t comma = std::min(text.find(',', pos), text.size());
    const std::string entry = text.substr(pos, comma - pos);
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) throw std::invalid_argument("mix entry without '=': " + entry);
    const std::string name = entry.substr(0, eq);
    const int weight = std::stoi(entry.substr(eq + 1));
    if (weight < 0) throw std::invalid_argument("negative weight in mix: " + entry);
    if (name == "read") mix.ReadCard = weight;
    else if (name == "issue") mix.IssueCard = weight;
    else if (name == "copy") mix.CopyCard = weight;
    else throw std::invalid_argument("unknown request kind in mix: " + name);
    pos = comma + 1;
  }
  if (mix.Total() <= 0) throw std::invalid_argument("the mix has no request kind");
  return mix;
}

std::string BuildRequest(const TRequestMix& mix, uint64_t index, int rooms) {
  std::string request;
  const TKind kind = KindOf(mix, index);
  if (kind == TKind::ReadCard) {
    request = "<DoorRequest type=\"ReadCard\"></DoorRequest>";
  } else {
    // The room counts up from 0 and wraps at rooms; the floor is room / 100 + 1 and the room
    // number is room % 100. Example: rooms 150 and index 120 give room 120, floor "02", room "20".
    const int room = static_cast<int>(index % static_cast<uint64_t>(std::max(rooms, 1)));
    request = "<DoorRequest type=\"IssueCard\"><RequestID>" + std::to_string(index) +
              "</RequestID><RegisterId>R" + std::to_string(index) +
              "</RegisterId><RoomBuildingCode>01</RoomBuildingCode><RoomFloorCode>" + TwoDigits(room / 100 + 1) +
              "</RoomFloorCode><RoomNo>" + TwoDigits(room % 100) +
              "</RoomNo><GuestName>张三</GuestName><CheckInDate>2008-05-01</CheckInDate>"
              "<CheckInTime>14:00:00</CheckInTime><CheckOutDate>2008-05-03</CheckOutDate>"
              "<CheckOutTime>12:00:00</CheckOutTime><IsCopy>" +
              (kind == TKind::CopyCard ? "1" : "0") + "</IsCopy></DoorRequest>";
  }
  // The zero byte ends the request on the wire and is part of the returned string.
  request.push_back('\0');
  return request;
}

TLoadResult RunLoad(const TLoadSettings& s) {
  if (s.Clients < 1 || s.Mix.Total() <= 0) throw std::invalid_argument("load needs a client and a request kind");
  TShared shared;
  const auto start = TClock::now();
  const auto deadline = start + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(s.MaxSeconds));
  {
    std::vector<std::jthread> clients;
    clients.reserve(static_cast<size_t>(s.Clients));
    for (int i = 0; i < s.Clients; ++i) clients.emplace_back(Client, std::cref(s), deadline, std::ref(shared));
  }  // joined here
  TLoadResult r;
  // Seconds runs to the last join, so exchanges that overran the deadline are included.
  r.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
  const TLockGuard lock(shared.mutex_);
  r.Requests = shared.latencies_.size();
  r.Errors = shared.errors_;
  r.FirstError = shared.firstError_;
  // Throughput counts only checked answers; failed exchanges take time but add nothing.
  r.Throughput = r.Seconds > 0 ? static_cast<double>(r.Requests) / r.Seconds : 0;
  r.Latencies = std::move(shared.latencies_);
  r.P50 = Percentile(r.Latencies, 0.50);
  r.P99 = Percentile(r.Latencies, 0.99);
  r.Max = Percentile(r.Latencies, 1.0);
  return r;
}

TLoadResult Merge(const std::vector<TLoadResult>& runs) {
  TLoadResult r;
  for (const TLoadResult& run : runs) {
    r.Errors += run.Errors;
    if (r.FirstError.empty()) r.FirstError = run.FirstError;
    // Seconds are added, so merged throughput is checked answers over the runs' total time;
    // percentiles come from all latencies together, not from averages.
    r.Seconds += run.Seconds;
    r.Latencies.insert(r.Latencies.end(), run.Latencies.begin(), run.Latencies.end());
  }
  r.Requests = r.Latencies.size();
  r.Throughput = r.Seconds > 0 ? static_cast<double>(r.Requests) / r.Seconds : 0;
  r.P50 = Percentile(r.Latencies, 0.50);
  r.P99 = Percentile(r.Latencies, 0.99);
  r.Max = Percentile(r.Latencies, 1.0);
  return r;
}

// Takes the values by copy, so sorting leaves the caller's order alone. Nearest rank is index
// ceil(q * n) - 1: 200 values at q = 0.99 give rank 198, index 197. q = 0 gives index 0, and the
// min keeps a q above 1 in range.
double Percentile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double rank = std::ceil(q * static_cast<double>(values.size()));
  const size_t i = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
  return values[std::min(i, values.size() - 1)];
}

std::vector<tools::TPmsConnection> OpenIdleConnections(int port, int count, int timeoutMs) {
  std::vector<tools::TPmsConnection> connections;
  connections.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    std::string error;
    tools::TPmsConnection c =
        tools::TPmsConnection::Connect("127.0.0.1", port, std::chrono::milliseconds(timeoutMs), error);
    // Stops at the first failed connect, so the caller must check how many came back; each
    // connection stays open while the vector holds it.
    if (!c.Connected()) break;
    connections.push_back(std::move(c));
  }
  return connections;
}

}  // namespace orv::bench
