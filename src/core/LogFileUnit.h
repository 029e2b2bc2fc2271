// The daily log: the system's one record of what happened.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/DateTime.h"
#include "platform/Mutex.h"

namespace orv {

// The program folder (with its trailing "/") whose daily logs a TLogFile
// writes: one file per local day, "yyyymmdd.LOG".
struct TDailyLogFolder {
  std::string Folder;
};

class TLogFile {
 public:
  // One fixed file for as long as the object lives; creates and opens nothing.
  explicit TLogFile(std::string fileName);
  // The daily log of a folder: each line goes to the file of the local day
  // it is stamped with, so a service running for months writes one file per
  // day (and old days can be deleted), never one file for ever.
  explicit TLogFile(TDailyLogFolder daily);

  // Appends "yyyy-mm-dd hh:nn:ss " + text + CR LF: the file is opened, written
  // in one call and closed, so the line is on disk when this returns. Safe
  // from any thread; lines never interleave and stay in the order of their
  // stamps. Failures are swallowed: logging never makes a request fail.
  void WriteLog(std::string_view text) EXCLUDES(mutex_);

  // A line that begins each file this object writes to from now on (the
  // first line of the run, and the first after each midnight), so whoever
  // opens any one day's log sees what the program was set to. Empty: none.
  void SetFileHeader(std::string header) EXCLUDES(mutex_);

  // The file the next line goes to (the daily log: the file of the day of
  // the last line written, or of today before any).
  std::string FileName() const EXCLUDES(mutex_);

 private:
  const std::string folder_;  // empty: a fixed file
  mutable TMutex mutex_;      // serialises the stamp and the append of each line, not the open or close
  std::string fileName_ GUARDED_BY(mutex_);
  std::string header_ GUARDED_BY(mutex_);
  bool headerDue_ GUARDED_BY(mutex_) = false;
};

// The process's log: owns the TLogFile and makes it the one that Log writes
// to for as long as it lives. Made by the host at start, before any thread,
// and freed after the last has ended. One made while another lives (a test
// that needs a log of its own) takes over until it goes; they must go in
// the reverse order.
class TProcessLog {
 public:
  explicit TProcessLog(TDailyLogFolder daily);
  explicit TProcessLog(std::string fileName);
  ~TProcessLog();
  TProcessLog(const TProcessLog&) = delete;
  TProcessLog& operator=(const TProcessLog&) = delete;

  TLogFile& File() { return file_; }

 private:
  void Bind();
  TLogFile file_;
  TLogFile* previous_ = nullptr;
};

// Writes one line to the process's log (TProcessLog). Before start-up has
// made the log, and after it is gone, the line is dropped: any code may log
// without knowing whether the program is up.
void Log(std::string_view text);

// "yyyymmdd.LOG" for the given folder (with its trailing "/") and today.
std::string DailyLogFileName(const std::string& programFolder);
// The same for the local day of t.
std::string DailyLogFileName(const std::string& programFolder, TDateTime t);

// Deletes the folder's daily logs of the days before day's date: only
// regular files named exactly "yyyymmdd.LOG" with a real date, never a link,
// a folder or any other file. Returns how many were deleted; a file that
// cannot be deleted is left and not counted. Never throws.
size_t DeleteDailyLogsBefore(const std::string& programFolder, TDateTime day);

}  // namespace orv
