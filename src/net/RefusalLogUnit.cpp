/*
 * Throttles the listener's refusal log lines. Refused either writes a first line for an address
 * and reason or adds to its entry's count. WriteDue writes the counts whose interval has ended and
 * drops entries with nothing counted, and Flush writes whatever is left at stop. Every line passes
 * through Emit, which spends the day's line budget; once the budget is spent, Emit adds the line's
 * refusals to one summary that WriteSummary writes an interval later. entries_ and order_ hold the
 * same keys, and order_ keeps them by interval end.
 */
#include "net/RefusalLogUnit.h"

#include <algorithm>

#include "platform/Socket.h"

namespace orv {

namespace {

// Keys: the address and the reason; the addresses beyond the table's bound
// share one key per reason, marked by a bit no address reaches.
constexpr uint64_t kOtherAddresses = uint64_t{1} << 40;

uint64_t KeyOf(uint32_t address, TRefusalReason reason) {
  return (uint64_t{address} << 8) | static_cast<uint64_t>(reason);
}

TRefusalReason ReasonOf(uint64_t key) { return static_cast<TRefusalReason>(key & 0xFF); }

std::string ReasonText(TRefusalReason reason) {
  switch (reason) {
    case TRefusalReason::NotAllowed:
      return "地址不在 AllowedClients 之列";
    case TRefusalReason::ListenerFull:
      return "同时服务的连接已达 MaxConnections 上限";
    case TRefusalReason::ClientFull:
      return "来自该地址的连接已达 MaxConnectionsPerClient 上限";
    case TRefusalReason::NetworkFull:
      return "来自该地址所在网段（/24）的连接已达 MaxConnectionsPerNetwork 上限";
    case TRefusalReason::KeptPlaces:
      return "其余连接位置留给 AllowedClients 中单独列出的地址";
  }
  return "";
}

std::string LineStart(uint64_t key) {
  const std::string reason = ReasonText(ReasonOf(key));
  if (key & kOtherAddresses) return "拒绝来自其他地址的连接：" + reason;
  return "拒绝来自 " + FormatIPv4(static_cast<uint32_t>(key >> 8)) + " 的连接：" + reason;
}

std::string IntervalText(std::chrono::milliseconds interval) {
  // Whole seconds are shown as seconds, so 60000 ms becomes 60. An interval of 1500 ms stays in
  // milliseconds.
  if (interval.count() % 1000 == 0) return std::to_string(interval.count() / 1000) + " 秒";
  return std::to_string(interval.count()) + " 毫秒";
}

}  // namespace

// A negative interval becomes zero, so an entry is due as soon as WriteDue runs at the same time
// point.
TRefusalLog::TRefusalLog(std::chrono::milliseconds interval, TWriter writer, size_t maxAddresses, size_t dailyLines)
    : interval_(std::max(interval, std::chrono::milliseconds::zero())),
      writer_(std::move(writer)),
      maxAddresses_(maxAddresses),
      dailyLines_(dailyLines) {}

void TRefusalLog::Emit(const std::string& line, uint64_t refusals, TClock::time_point now) {
  // The 24-hour window starts at the first Emit after the previous window ended, not at a fixed
  // hour.
  if (!dayEnd_ || now >= *dayEnd_) {
    dayEnd_ = now + std::chrono::hours(24);
    linesToday_ = 0;
  }
  if (linesToday_ < dailyLines_) {
    ++linesToday_;
    if (writer_) writer_(line);
    return;
  }
  summarized_ += refusals;
  // The summary is due one interval after the first refusal it holds.
  if (!summaryDue_) summaryDue_ = now + interval_;
}

void TRefusalLog::WriteSummary() {
  if (summarized_ > 0 && writer_) {
    writer_("拒绝连接的日志已达今日上限 " + std::to_string(dailyLines_) + " 行，此后只记总数：过去 " +
            IntervalText(interval_) + "内又拒绝 " + std::to_string(summarized_) + " 次（各地址合计）");
  }
  summarized_ = 0;
  summaryDue_.reset();
}

void TRefusalLog::Refused(uint32_t address, TRefusalReason reason, TClock::time_point now) {
  WriteDue(now);
  uint64_t key = KeyOf(address, reason);
  auto it = entries_.find(key);
  // A new address past maxAddresses_ falls back to its reason's shared key; an address already
  // held keeps its own key.
  if (it == entries_.end() && addresses_ >= maxAddresses_) {
    key = kOtherAddresses | static_cast<uint64_t>(reason);
    it = entries_.find(key);
  }
  if (it != entries_.end()) {
    ++it->second.Counted;
    return;
  }
  std::string line = LineStart(key);
  if (key & kOtherAddresses) line += "（同时记录的地址已达 " + std::to_string(maxAddresses_) + " 个）";
  Emit(line, 1, now);
  // The first refusal was just written, so the entry starts with nothing counted.
  entries_.emplace(key, TEntry{now + interval_, 0});
  order_.push_back(key);
  if (!(key & kOtherAddresses)) ++addresses_;
}

void TRefusalLog::WriteDue(TClock::time_point now) {
  if (summaryDue_ && *summaryDue_ <= now) WriteSummary();
  while (!order_.empty()) {
    const uint64_t key = order_.front();
    TEntry& entry = entries_.at(key);
    // order_ is sorted by End, so if the front is not yet due, nothing behind it is.
    if (entry.End > now) break;
    order_.pop_front();
    if (entry.Counted == 0) {
      entries_.erase(key);
      if (!(key & kOtherAddresses)) --addresses_;
      continue;
    }
    // What was counted goes out now; refusals in the next interval are
    // counted again, so the lines stay an interval apart.
    WriteCount(key, entry.Counted, now);
    entry.Counted = 0;
    entry.End = now + interval_;
    order_.push_back(key);
  }
}

std::optional<TRefusalLog::TClock::time_point> TRefusalLog::NextDue() const {
  std::optional<TClock::time_point> due = summaryDue_;
  if (!order_.empty()) {
    const TClock::time_point end = entries_.at(order_.front()).End;
    if (!due || end < *due) due = end;
  }
  return due;
}

void TRefusalLog::Flush() {
  // Within the day the entries began (or the one after it, if it has ended since).
  const TClock::time_point now = dayEnd_ ? *dayEnd_ - std::chrono::hours(24) : TClock::time_point{};
  for (const uint64_t key : order_) {
    const TEntry& entry = entries_.at(key);
    if (entry.Counted > 0) WriteCount(key, entry.Counted, now);
  }
  WriteSummary();
  // With order_ emptied and summaryDue_ reset, NextDue returns none until the next refusal.
  order_.clear();
  entries_.clear();
  addresses_ = 0;
}

void TRefusalLog::WriteCount(uint64_t key, uint64_t counted, TClock::time_point now) {
  // The count is passed on as refusals, so once the day's budget is spent it still reaches the
  // summary.
  Emit(LineStart(key) + "（过去 " + IntervalText(interval_) + "内又拒绝 " + std::to_string(counted) + " 次）", counted,
       now);
}

}  // namespace orv
