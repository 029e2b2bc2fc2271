// Helpers shared by the tests: scratch program folders, file reading, a PMS-like client.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/MessageHandlerUnit.h"
#include "platform/FileSystem.h"

namespace orv::test {

// Built with AddressSanitizer or ThreadSanitizer: the code runs several times
// slower there, so how long something took says nothing of the program.
#ifdef ORV_SANITIZED_BUILD
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// An upper bound on a duration, checked in the ordinary build only (see
// kSanitizedBuild). Takes a streamed message like EXPECT_LT.
#define ORV_EXPECT_TOOK_LESS(took, bound) \
  switch (0)                              \
  case 0:                                 \
  default:                                \
    if (::orv::test::kSanitizedBuild) {   \
    } else                                \
      EXPECT_LT(took, bound)

// A fresh folder under /tmp, removed with everything in it when destroyed.
// Path() ends with "/" like the program folder.
class TTempFolder {
 public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// How many descriptors this process has open now (/proc/self/fd): a path
// that leaks one shows as a count that grew.
size_t OpenDescriptors();

// For as long as it lives, a write that would make any file of this process
// larger than the given size fails with EFBIG (RLIMIT_FSIZE, SIGXFSZ
// ignored), as a full disk does; unlike the mode bits, it stops root too.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(unsigned long bytes);
  ~TFileSizeLimit();
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  unsigned long oldLimit_ = 0;
  void (*oldHandler_)(int) = nullptr;
};

// The log's lines with their "yyyy-mm-dd hh:nn:ss " stamps removed; a text
// holding CR LF stays split over several entries as in the file.
std::vector<std::string> LogLinesWithoutStamps(const std::string& path);

// Creates an empty Client.mdb from the shipped schema in the folder.
void CreateClientDatabase(const std::string& folder);

// Runs statements on an existing SQLite file. Throws std::runtime_error with
// the database's message when it cannot be opened or a statement fails.
void ExecSql(const std::string& dbFile, const std::string& sql);

// Runs one statement on a SQLite file and returns the rows, each column as
// text ("NULL" for null), columns joined by "|".
std::vector<std::string> QueryRows(const std::string& dbFile, const std::string& sql);
// Runs statements on an existing database file, read-write; throws with
// SQLite's message.
void ExecSql(const std::string& dbFile, const std::string& sql);

// Sends bytes to 127.0.0.1:port as a PMS does and returns everything the
// server sent until it closed the connection (or the time-out passed).
std::string SendRequest(int port, const std::string& bytes,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A port that was free a moment ago on 127.0.0.1.
int FreePort();

// Copies the built program and the encoder library into folder, making it a
// program folder of its own.
void InstallProgram(const std::string& folder);

// What the dynamic section of an ELF file names, as readelf -d shows it: the
// libraries it needs and its library path (RUNPATH, or the older RPATH).
// Throws std::runtime_error when readelf cannot read the file.
struct TDynamicSection {
  std::vector<std::string> Needed;
  std::optional<std::string> Runpath;
  std::optional<std::string> Rpath;
};
TDynamicSection ReadDynamicSection(const std::string& path);

// Today's log file in a program folder.
std::string DailyLogPath(const std::string& folder);

// The build's bin/ folder, with a trailing "/".
std::string BinFolder();

// The program started from a program folder, with its standard output and
// error captured. Killed (SIGKILL) if still running when destroyed.
class TProgramProcess {
 public:
  // Runs in workingFolder when one is given, else in the test's own.
  TProgramProcess(const std::string& folder, const std::vector<std::string>& args,
                  const std::string& workingFolder = "");
  ~TProgramProcess();
  TProgramProcess(const TProgramProcess&) = delete;
  TProgramProcess& operator=(const TProgramProcess&) = delete;

  // Waits for a line on standard output that contains the text; false on time-out or exit.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Signal(int signal);
  // The exit status, or -1 when it did not end in time (or -signal when a signal ended it).
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::string Output() const { return out_; }
  // Stops reading standard output and closes the pipe's reading end, as a
  // reader that has gone away would: the program's next write finds nobody.
  void CloseOutput();
  std::string Errors();  // everything written to standard error so far
  int Pid() const { return pid_; }

 private:
  void Pump(std::chrono::milliseconds timeout);
  int pid_ = -1;
  TFileDescriptor outFd_, errFd_;
  std::string out_, err_;
  int status_ = -1;
  bool exited_ = false;
};

// A connection that keeps what a handler wrote, one entry per write.
class TRecordingConnection : public TConnection {
 public:
  bool Write(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    writes_.emplace_back(bytes);
    return true;
  }
  std::vector<std::string> Writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> writes_;  // guarded by mutex_
};

}  // namespace orv::test
