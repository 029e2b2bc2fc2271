// The daily log: the system's one record of what happened.
#pragma once

#include <string>
#include <string_view>

#include "platform/Mutex.h"

namespace orv {

class TLogFile {
 public:
  // Stores the path; creates and opens nothing.
  explicit TLogFile(std::string fileName);

  // Appends "yyyy-mm-dd hh:nn:ss " + text + CR LF: the file is opened, written
  // in one call and closed, so the line is on disk when this returns. Safe
  // from any thread; lines never interleave and stay in the order of their
  // stamps. Failures are swallowed: logging never makes a request fail.
  void WriteLog(std::string_view text) EXCLUDES(mutex_);

  const std::string FileName;

 private:
  TMutex mutex_;  // serialises the stamp and the append of each line, not the open or close
};

// Writes one line to the process's daily log (the shared LogFile). Before
// start-up has created the log, and after it is gone, the line is dropped:
// any code may log without knowing whether the program is up.
void Log(std::string_view text);

// "yyyymmdd.LOG" for the given folder (with its trailing "/") and today.
std::string DailyLogFileName(const std::string& programFolder);

}  // namespace orv
