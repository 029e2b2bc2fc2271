#include "core/LogFileUnit.h"

#include <cstdio>

#include "platform/DateTime.h"
#include "platform/FileSystem.h"

namespace orv {

TLogFile::TLogFile(std::string fileName) : FileName(std::move(fileName)) {}

void TLogFile::WriteLog(std::string_view text) {
  // The stamp is taken under the lock so the file's lines stay in time order.
  std::lock_guard<std::mutex> lock(mutex_);
  const TDateParts p = Now().Decode();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                p.Second);
  std::string line;
  line.reserve(24 + text.size());
  line += stamp;
  line += text;
  line += "\r\n";
  AppendToFile(FileName, line);
}

std::string DailyLogFileName(const std::string& programFolder) {
  return programFolder + FormatDateCompact(Now()) + ".LOG";
}

}  // namespace orv
