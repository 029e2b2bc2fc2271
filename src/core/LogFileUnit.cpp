#include "core/LogFileUnit.h"

#include <cstdio>

#include "core/SharedObjectsUnit.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"

namespace orv {

TLogFile::TLogFile(std::string fileName) : FileName(std::move(fileName)) {}

void TLogFile::WriteLog(std::string_view text) {
  // Opening and closing the file are the slow part of a line (a path lookup,
  // and the close that completes it) and need no order: they happen outside
  // the lock. Only the stamp and the append are serialised, so lines never
  // interleave and stay in time order, and a thread that logs while it holds
  // another lock (the door-lock lock around the driver's line) waits for
  // other threads' writes at most, never for their opens and closes.
  TFileDescriptor file = OpenForAppend(FileName);
  if (!file.Valid()) return;
  {
    const TLockGuard lock(mutex_);
    const TDateParts p = Now().Decode();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                  p.Second);
    std::string line;
    line.reserve(24 + text.size());
    line += stamp;
    line += text;
    line += "\r\n";
    WriteAll(file, line);
  }
  file.Close();
}

void Log(std::string_view text) {
  if (LogFile) LogFile->WriteLog(text);
}

std::string DailyLogFileName(const std::string& programFolder) {
  return programFolder + FormatDateCompact(Now()) + ".LOG";
}

}  // namespace orv
