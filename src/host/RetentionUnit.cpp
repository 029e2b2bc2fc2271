/*
 * Deletes old daily logs and blanks old guest names in issue records, once at start and then every
 * 24 hours on a background thread. The constructor starts the thread only when a setting asks for
 * it. Loop runs ApplyOnce, then waits a day on the condition variable until the destructor sets
 * stopping_ and wakes it. ApplyOnce is static and takes everything as arguments, so a single round
 * can also be run on its own.
 */
#include "host/RetentionUnit.h"

#include <chrono>
#include <exception>

#include "core/LogFileUnit.h"
#include "core/SysOptionUnit.h"
#include "recordstore/GuestNameRetentionUnit.h"

namespace orv {
namespace {
constexpr auto kRound = std::chrono::hours(24);
// The retention thread's stack: 1 << 20 bytes, that is 1 MiB.
constexpr size_t kStackSize = size_t{1} << 20;
constexpr int64_t kMinutesPerDay = 24 * 60;

// Keeps the date part of the formatted time, e.g. "2026-12-12 23:10:05" becomes "2026-12-12".
std::string DateText(TDateTime t) { return FormatDateTime(t).substr(0, 10); }
}  // namespace

TRetention::TRetention(std::string programFolder, const TSysOption& options, bool keepsIssueRecords)
    : folder_(std::move(programFolder)), options_(options), keepsIssueRecords_(keepsIssueRecords) {
  // No thread when logs are kept for ever and guest names are not blanked, e.g. KeepLogDays=0 with
  // KeepGuestNamesDays=30 but keepsIssueRecords false.
  if (options_.KeepLogDays <= 0 && (options_.KeepGuestNamesDays <= 0 || !keepsIssueRecords_)) return;
  thread_ = TThread([this] { Loop(); }, kStackSize);
}

TRetention::~TRetention() {
  {
    const TLockGuard lock(mutex_);
    // Set under the mutex so that Loop's wait predicate sees it; the predicate also catches a stop
    // set before the wait began, so the notify cannot be missed.
    stopping_ = true;
  }
  wake_.NotifyAll();
  if (thread_.Joinable()) thread_.Join();
}

void TRetention::Loop() {
  for (;;) {
    ApplyOnce(folder_, options_, keepsIssueRecords_, Now());
    TLockGuard lock(mutex_);
    if (wake_.WaitFor(lock, kRound, [this]() REQUIRES(mutex_) { return stopping_; })) return;
  }
}

void TRetention::ApplyOnce(const std::string& programFolder, const TSysOption& options, bool keepsIssueRecords,
                           TDateTime now) {
  if (options.KeepLogDays > 0) {
    // Whole days: today's log and those of the KeepLogDays days before it stay.
    const TDateTime day = now.AddMinutes(-static_cast<int64_t>(options.KeepLogDays) * kMinutesPerDay).value_or(TDateTime());
    if (!day.IsZero()) {
      const size_t deleted = DeleteDailyLogsBefore(programFolder, day);
      Log("保留期限：已删除 " + std::to_string(deleted) + " 个 " + DateText(day) +
          " 以前的日志文件（KeepLogDays=" + std::to_string(options.KeepLogDays) + "）");
    }
  }
  if (options.KeepGuestNamesDays > 0 && keepsIssueRecords) {
    const TDateTime cutoff = TGuestNameRetention::Cutoff(now, options.KeepGuestNamesDays);
    // A zero cutoff skips the guest-name step and ends the round.
    if (cutoff.IsZero()) return;
    const std::string setting = "（KeepGuestNamesDays=" + std::to_string(options.KeepGuestNamesDays) + "）";
    try {
      size_t blanked = 0;
#ifndef _WIN32
      if (!options.RecordStore.empty()) {
        blanked = TGuestNameRetention::BlankInSharedStore(options.RecordStore, cutoff);
      } else
#endif
      {
        blanked = TGuestNameRetention::BlankInClientMdb(programFolder + "Client.mdb", cutoff);
      }
      Log("保留期限：已清除 " + std::to_string(blanked) + " 条 " + FormatDateTime(cutoff) +
          " 以前的发卡记录中的客人姓名" + setting);
    } catch (const std::exception& e) {
      Log("保留期限：无法清除发卡记录中的客人姓名" + setting + "：" + e.what());
    }
  }
}

}  // namespace orv
