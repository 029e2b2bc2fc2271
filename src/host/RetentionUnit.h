// The hotel's retention settings applied: daily logs and guest names older
// than [SysOption] KeepLogDays and KeepGuestNamesDays go, at start and once a
// day, each time with a line in the log saying how many.
#pragma once

#include <string>

#include "platform/DateTime.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"

namespace orv {

class TSysOption;

class TRetention {
 public:
  // Applies the settings now, then once a day on a thread of its own, until
  // destroyed. Does nothing, and starts no thread, when both are 0 (keep
  // for ever). Guest names only where issue records are kept (the
  // door-lock interface): Client.mdb in programFolder or the shared store.
  TRetention(std::string programFolder, const TSysOption& options, bool keepsIssueRecords);
  ~TRetention();  // stops the thread and waits for it
  TRetention(const TRetention&) = delete;
  TRetention& operator=(const TRetention&) = delete;

  // One round at the given moment: deletes, blanks and logs. Never throws.
  static void ApplyOnce(const std::string& programFolder, const TSysOption& options, bool keepsIssueRecords,
                        TDateTime now);

 private:
  void Loop() EXCLUDES(mutex_);

  const std::string folder_;
  const TSysOption& options_;
  const bool keepsIssueRecords_;
  TMutex mutex_;
  TConditionVariable wake_;
  bool stopping_ GUARDED_BY(mutex_) = false;
  TThread thread_;
};

}  // namespace orv
