// The log lines of connections the listener turns away, throttled so that a
// host hammering the port cannot fill the disk with them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

namespace orv {

// Why a connection was closed without being read.
enum class TRefusalReason {
  NotAllowed,    // the address is not in AllowedClients
  ListenerFull,  // MaxConnections connections are being served
  ClientFull,    // MaxConnectionsPerClient requests from this address wait for their answer
  NetworkFull,   // MaxConnectionsPerNetwork requests from this address's /24 wait for their answer
  KeptPlaces,    // the places left are kept for the addresses AllowedClients names on their own
};

// Writes at most one line per address and reason per interval. The first
// refusal is written at once ("拒绝来自 a.b.c.d 的连接：<reason>"); the
// refusals that follow within the interval are counted, and when it has
// passed one line gives their number ("…（过去 60 秒内又拒绝 N 次）") and the
// next interval starts. An address and reason with nothing counted is
// forgotten when its interval ends, so the table holds only what was refused
// within the last interval, and never more than maxAddresses entries: further
// addresses are counted together as "其他地址". The counts of all lines of an
// address and reason add up to its refusals.
//
// The lines of a day are bounded too: past dailyLines lines within 24 hours
// the refusals of every address and reason are only counted, and one line a
// interval gives their sum ("…已达今日上限…，过去 60 秒内又拒绝 N 次"), until
// the 24 hours are over. So the counts of all lines still add up to every
// refusal, and a flood from thousands of addresses costs a few megabytes a
// day at most.
//
// Time is passed in by the caller and must not go back. Not thread-safe: the
// listener calls it from its accept thread only, and at stop once that
// thread has ended.
class TRefusalLog {
 public:
  using TClock = std::chrono::steady_clock;
  using TWriter = std::function<void(const std::string& line)>;

  TRefusalLog(std::chrono::milliseconds interval, TWriter writer, size_t maxAddresses = 1024,
              size_t dailyLines = 10000);

  // One connection turned away at now: written or counted.
  void Refused(uint32_t address, TRefusalReason reason, TClock::time_point now);
  // Writes the counts whose interval has ended by now and forgets the
  // addresses with nothing counted.
  void WriteDue(TClock::time_point now);
  // When WriteDue next has something to do; none while nothing is held.
  std::optional<TClock::time_point> NextDue() const;
  // Writes every count still held and forgets everything (at stop).
  void Flush();

  size_t Held() const { return entries_.size(); }  // addresses and reasons held now

 private:
  struct TEntry {
    TClock::time_point End;  // the current interval's end
    uint64_t Counted = 0;    // refusals since the last line
  };
  void WriteCount(uint64_t key, uint64_t counted, TClock::time_point now);
  // Writes the line, or counts its refusals into the day's summary once the
  // day's lines are spent.
  void Emit(const std::string& line, uint64_t refusals, TClock::time_point now);
  void WriteSummary();

  const std::chrono::milliseconds interval_;
  const TWriter writer_;
  const size_t maxAddresses_;
  const size_t dailyLines_;
  std::optional<TClock::time_point> dayEnd_;  // when the day's line budget starts again
  size_t linesToday_ = 0;
  uint64_t summarized_ = 0;                       // refusals counted since the last summary line
  std::optional<TClock::time_point> summaryDue_;  // while summarized_ is not 0
  std::unordered_map<uint64_t, TEntry> entries_;
  size_t addresses_ = 0;  // entries of single addresses, not of "其他地址"
  // Every held key once, in the order its interval ends (intervals all have
  // the same length and time never goes back, so that is the order they began).
  std::deque<uint64_t> order_;
};

}  // namespace orv
