// The daily log: the system's one record of what happened.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace orv {

class TLogFile {
 public:
  // Stores the path; creates and opens nothing.
  explicit TLogFile(std::string fileName);

  // Appends "yyyy-mm-dd hh:nn:ss " + text + CR LF: the file is opened, written
  // in one call and closed, so the line is on disk when this returns. Safe
  // from any thread; lines never interleave. Failures are swallowed: logging
  // never makes a request fail.
  void WriteLog(std::string_view text);

  const std::string FileName;

 private:
  std::mutex mutex_;  // serialises the appends of this process
};

// "yyyymmdd.LOG" for the given folder (with its trailing "/") and today.
std::string DailyLogFileName(const std::string& programFolder);

}  // namespace orv
