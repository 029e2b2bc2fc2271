// Helpers for the load and fault tests: the real program in a program folder
// of its own, with the simulated encoder and a real Client.mdb, driven over
// loopback like a PMS (well-behaved or not).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "PmsClientUnit.h"
#include "recordstore/SqliteHandleUnit.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace orv::rel {

// Sanitizer builds run the same tests with smaller counts: the program is
// several times slower there and the suite must stay fast.
inline constexpr bool kSanitized = test::kSanitizedBuild;
inline int Scaled(int normal, int sanitized) { return kSanitized ? sanitized : normal; }

// Polls the condition every few milliseconds until it holds or the time-out passes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// What goes into a fresh program folder before the program starts.
struct TProgramSetup {
  std::string SysOption;       // lines of [SysOption] besides DoorlockPortNo, each ending in "\r\n"
  std::string DoorlockOption;  // lines of [DoorlockOption]
  std::string Encoder = "CardPresent=1\r\nNextCardNo=1000000\r\n";  // lines of [Encoder] in EncoderSim.ini
  bool WithDatabase = true;    // an empty Client.mdb from the shipped schema
  bool EncoderElsewhere = false;  // the encoder's state in a folder of its own
  // The folder in memory (/dev/shm, where there is one) rather than on disk:
  // for the long runs, whose time would otherwise go to waiting for the disk
  // to confirm each record (that the records are complete does not depend
  // on it: a killed process leaves its written data with the system).
  bool InMemory = false;
};

// A fresh folder, removed with everything in it when destroyed. Path() ends
// with "/" like the program folder.
class TScratchFolder {
 public:
  explicit TScratchFolder(bool inMemory);
  ~TScratchFolder();
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// The built program installed in a scratch folder and run headless on a free
// loopback port. The destructor kills it if it still runs.
class TProgramUnderTest {
 public:
  explicit TProgramUnderTest(const TProgramSetup& setup);
  ~TProgramUnderTest();
  TProgramUnderTest(const TProgramUnderTest&) = delete;
  TProgramUnderTest& operator=(const TProgramUnderTest&) = delete;

  // Starts the program and waits for its start line; throws when it does not come.
  void Start();
  // SIGTERM, then waits: the exit status (0 for a clean stop, -1 on time-out).
  int Stop();
  // SIGKILL, as a crash or a power cut of the process would end it.
  void Kill();
  bool Running() const { return process_ != nullptr; }

  int Port() const { return port_; }
  int Pid() const;
  // Everything the program wrote to standard error (sanitizer reports
  // included); after a stop, what the last run wrote.
  std::string Errors();

  const std::string& Folder() const { return folder_.Path(); }
  std::string File(const std::string& name) const { return folder_.File(name); }
  std::string LogPath() const { return test::DailyLogPath(folder_.Path()); }
  std::string DatabasePath() const { return folder_.File("Client.mdb"); }
  const std::string& EncoderFolder() const { return encoderFolder_; }
  // Replaces the [Encoder] section of EncoderSim.ini; the next call sees it.
  void SetEncoder(const std::string& lines);

  // One request as the PMS sends it (the zero byte is added); the answer
  // bytes, empty when the server closed without answering.
  std::string Send(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

  // Returns once the program's thread and descriptor counts have held still
  // for half a second (at most ten seconds).
  void WaitUntilSettled() const;
  // Threads and open descriptors of the running program.
  size_t ThreadCount() const;
  size_t DescriptorCount() const;
  // What the descriptors refer to, for a failure message.
  std::string Descriptors() const;

 private:
  TScratchFolder folder_;
  TScratchFolder encoderState_;
  std::string encoderFolder_;
  int port_ = 0;
  std::unique_ptr<test::TProgramProcess> process_;
  std::string lastErrors_;
};

// A raw loopback client for the misbehaving cases.
class TRawClient {
 public:
  // From the loopback address from (host byte order, 127.0.0.2 = 0x7F000002)
  // when it is not 0. Throws when the connection fails.
  explicit TRawClient(int port, uint32_t from = 0);
  ~TRawClient();
  TRawClient(const TRawClient&) = delete;
  TRawClient& operator=(const TRawClient&) = delete;

  // False when the server has gone (reset or closed).
  bool Send(std::string_view bytes);
  struct TReply {
    std::string Bytes;
    bool Closed = false;  // the server ended the connection (end of stream or reset)
  };
  // Reads until the server ends the connection or the time-out passes.
  TReply ReadUntilClosed(std::chrono::milliseconds timeout);
  void Close();

 private:
  tools::TPmsConnection connection_;
};

// Another process's connection holding the database's write lock until
// Release() or its end. Throws when it cannot take the lock.
class TDatabaseLock {
 public:
  explicit TDatabaseLock(const std::string& file);
  ~TDatabaseLock();
  TDatabaseLock(const TDatabaseLock&) = delete;
  TDatabaseLock& operator=(const TDatabaseLock&) = delete;
  void Release();

 private:
  TDatabaseHandle db_;
};

// Makes a file or folder unwritable for this process even as root (the
// immutable attribute; an ordinary user just loses the write permission).
// Undone when destroyed. Possible() is false, with the reason, where the
// file system or the process's rights do not allow it.
class TReadOnlyGuard {
 public:
  explicit TReadOnlyGuard(const std::string& path);
  ~TReadOnlyGuard();
  TReadOnlyGuard(const TReadOnlyGuard&) = delete;
  TReadOnlyGuard& operator=(const TReadOnlyGuard&) = delete;
  bool Possible() const { return reason_.empty(); }
  const std::string& Reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
  bool immutable_ = false;
  unsigned mode_ = 0;
};

// Door-lock requests as the PMS writes them.
std::string IssueCardRequest(const std::string& id, const std::string& building, const std::string& floor,
                             const std::string& room, const std::string& guest, bool copy);
std::string ReadCardRequest();
std::string EraseCardRequest();

// The exact bytes of a door-lock answer, zero byte included.
std::string DoorAnswer(const std::string& code, const std::string& message, int64_t cardNo);

// Splits an answer into its code, message and card number; false when the
// bytes are not exactly a door-lock answer.
bool ParseDoorAnswer(const std::string& bytes, std::string& code, std::string& message, int64_t& cardNo);

// One physical line of the daily log.
struct TLogLine {
  bool Stamped = false;  // began with a well-formed "yyyy-mm-dd hh:nn:ss " stamp
  std::string Text;      // without the stamp
};
std::vector<TLogLine> ReadLog(const std::string& path);
// How often each text stands in the log (stamped lines and continuation lines alike).
std::map<std::string, int> CountLogTexts(const std::vector<TLogLine>& lines);
size_t CountLinesContaining(const std::vector<TLogLine>& lines, const std::string& part);

}  // namespace orv::rel
