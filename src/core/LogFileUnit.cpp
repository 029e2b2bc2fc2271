#include "core/LogFileUnit.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/DateTime.h"
#include "platform/FileSystem.h"

namespace orv {
namespace {

std::string Stamp(const TDateParts& p) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                p.Second);
  return stamp;
}

}  // namespace

TLogFile::TLogFile(std::string fileName) : fileName_(std::move(fileName)) {}

TLogFile::TLogFile(TDailyLogFolder daily)
    : folder_(std::move(daily.Folder)), fileName_(DailyLogFileName(folder_)) {}

void TLogFile::SetFileHeader(std::string header) {
  const TLockGuard lock(mutex_);
  header_ = std::move(header);
  headerDue_ = !header_.empty();
}

std::string TLogFile::FileName() const {
  const TLockGuard lock(mutex_);
  return fileName_;
}

void TLogFile::WriteLog(std::string_view text) {
  // Opening and closing the file are the slow part of a line (a path lookup,
  // and the close that completes it) and need no order: they happen outside
  // the lock. Only the stamp and the append are serialised, so lines never
  // interleave and stay in time order, and a thread that logs while it holds
  // another lock (the door-lock lock around the driver's line) waits for
  // other threads' writes at most, never for their opens and closes. Only
  // the one line that finds the day changed since its file was opened opens
  // the new day's file under the lock.
  std::string opened = FileName();
  TFileDescriptor file = OpenForAppend(opened);
  {
    const TLockGuard lock(mutex_);
    const TDateTime now = Now();
    if (!folder_.empty()) {
      std::string today = DailyLogFileName(folder_, now);
      if (today != fileName_) {
        fileName_ = std::move(today);
        headerDue_ = !header_.empty();
      }
    }
    if (fileName_ != opened) {
      file = OpenForAppend(fileName_);
      opened = fileName_;
    }
    if (!file.Valid()) return;
    const std::string stamp = Stamp(now.Decode());
    std::string line;
    if (headerDue_) {
      line += stamp + header_ + "\r\n";
      headerDue_ = false;
    }
    line.reserve(line.size() + stamp.size() + text.size() + 2);
    line += stamp;
    line += text;
    line += "\r\n";
    WriteAll(file, line);
  }
  file.Close();
}

namespace {

// The one log Log writes to: set and cleared by TProcessLog on the main
// thread, read by any thread.
std::atomic<TLogFile*> processLog{nullptr};

}  // namespace

TProcessLog::TProcessLog(TDailyLogFolder daily) : file_(std::move(daily)) { Bind(); }

TProcessLog::TProcessLog(std::string fileName) : file_(std::move(fileName)) { Bind(); }

void TProcessLog::Bind() { previous_ = processLog.exchange(&file_); }

TProcessLog::~TProcessLog() { processLog.store(previous_); }

void Log(std::string_view text) {
  if (TLogFile* log = processLog.load()) log->WriteLog(text);
}

std::string DailyLogFileName(const std::string& programFolder) { return DailyLogFileName(programFolder, Now()); }

std::string DailyLogFileName(const std::string& programFolder, TDateTime t) {
  return programFolder + FormatDateCompact(t) + ".LOG";
}

size_t DeleteDailyLogsBefore(const std::string& programFolder, TDateTime day) {
  if (day.IsZero()) return 0;
  const std::string keepFrom = FormatDateCompact(day);
  size_t deleted = 0;
  std::error_code error;
  std::filesystem::directory_iterator it(NativePath(programFolder), error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::u8string utf8 = it->path().filename().u8string();
    const std::string name(utf8.begin(), utf8.end());
    if (name.size() != 12 || name.compare(8, 4, ".LOG") != 0) continue;
    const std::string date = name.substr(0, 8);
    if (date.find_first_not_of("0123456789") != std::string::npos) continue;
    TDateParts parts;
    parts.Year = std::stoi(date.substr(0, 4));
    parts.Month = std::stoi(date.substr(4, 2));
    parts.Day = std::stoi(date.substr(6, 2));
    if (!TDateTime::FromParts(parts) || date >= keepFrom) continue;
    // symlink_status: a link named like a log is not a log, and what it points at is not ours.
    std::error_code statError;
    if (!std::filesystem::is_regular_file(it->symlink_status(statError)) || statError) continue;
    std::error_code removeError;
    if (std::filesystem::remove(it->path(), removeError)) ++deleted;
  }
  return deleted;
}

}  // namespace orv
