/*
 * Supports the reliability tests: it installs the built program in a scratch folder, writes its
 * Option.ini and encoder settings, and starts it headless on a free loopback port, then stops or
 * kills it and watches its threads and descriptors through /proc. Raw loopback clients send
 * requests and read until the server closes, while a second SQLite connection can hold the
 * database's exclusive lock and a guard can make a path unwritable. Request and answer builders,
 * an exact answer parser and a log reader let tests compare what crossed the wire and what reached
 * the daily log. A program must be constructed and started before requests are sent or its threads
 * and descriptors are counted.
 */
#include "reliability/ReliabilitySupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace orv::rel {
namespace {

// The program prints this line on standard output once its listening port is open; Start waits for
// it.
const char kStartLine[] = "门锁接口监听服务器已经启动...";

size_t CountEntries(const std::string& folder) {
  std::error_code ec;
  size_t n = 0;
  // Errors end the count quietly, so a missing folder (no running process, Pid -1) counts as 0.
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    ++n;
  }
  return n;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool HasStamp(const std::string& line) {
  // "yyyy-mm-dd hh:nn:ss "
  static const char kPattern[] = "dddd-dd-dd dd:dd:dd ";
  // The stamp is 20 characters, as in "2024-01-31 09:05:07 " with the trailing space; shorter
  // lines cannot carry one.
  if (line.size() < 20) return false;
  for (size_t i = 0; i < 20; ++i) {
    if (kPattern[i] == 'd' ? !IsDigit(line[i]) : line[i] != kPattern[i]) return false;
  }
  return true;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The condition is checked before the deadline, so a zero time-out still evaluates it once.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TScratchFolder::TScratchFolder(bool inMemory) {
  // Falls back to /tmp when /dev/shm is missing or not writable, even if memory was asked for.
  const bool shm = inMemory && ::access("/dev/shm", W_OK) == 0;
  std::string pattern = shm ? "/dev/shm/orvrel.XXXXXX" : "/tmp/orvrel.XXXXXX";
  // mkdtemp replaces the six X characters in place, which is why the pattern string itself becomes
  // the path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

TScratchFolder::~TScratchFolder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A test that failed half-way may leave a folder without write permission.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // The loop only fixes entries below the top folder; the top folder needs its own permission
  // added before removal. Errors are ignored so the destructor never throws.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

TProgramUnderTest::TProgramUnderTest(const TProgramSetup& setup)
    : folder_(setup.InMemory), encoderState_(setup.InMemory) {
  test::InstallProgram(folder_.Path());
  if (setup.WithDatabase) test::CreateClientDatabase(folder_.Path());
  port_ = test::FreePort();
  // The setup's SysOption lines follow DoorlockPortNo directly, so they must end in "\r\n" or the
  // [DoorlockOption] header would join their last line.
  test::WriteFile(folder_.File("Option.ini"), "[SysOption]\r\nDoorlockPortNo=" + std::to_string(port_) + "\r\n" +
                                                  setup.SysOption + "[DoorlockOption]\r\n" + setup.DoorlockOption);
  // The encoder's own scratch folder always exists but is only used when asked for; SetEncoder
  // below needs encoderFolder_ to be chosen first.
  encoderFolder_ = setup.EncoderElsewhere ? encoderState_.Path() : folder_.Path();
  SetEncoder(setup.Encoder);
}

TProgramUnderTest::~TProgramUnderTest() = default;

void TProgramUnderTest::SetEncoder(const std::string& lines) {
  test::WriteFile(encoderFolder_ + "EncoderSim.ini", "[Encoder]\r\n" + lines);
}

void TProgramUnderTest::Start() {
  if (process_) throw std::logic_error("the program is already running");
  // The encoder library finds its state through the environment the program inherits.
  ::setenv("ENCODERSIM_DIR", encoderFolder_.c_str(), 1);
  // The free port was picked before the program binds it; meanwhile another
  // test's client may have been given the same number as its own end. The
  // program then reports the port in use and ends: take another port.
  for (int attempt = 1;; ++attempt) {
    process_ = std::make_unique<test::TProgramProcess>(folder_.Path(), std::vector<std::string>{"--headless"});
    // The start line comes once the port listens; a port taken meanwhile
    // ends the program with the reason instead.
    const bool started = process_->WaitForOutput(kStartLine, std::chrono::seconds(kSanitized ? 60 : 20));
    // Reads standard error for the program's port-in-use message, the only failure that earns a
    // retry.
    const bool taken = process_->Errors().find("端口已被其他程序占用") != std::string::npos;
    if (started) {
      // The accept thread (and, under a sanitizer, its own helper thread)
      // starts a moment after the port listens: tests count threads from here.
      WaitUntilSettled();
      return;
    }
    // At most three attempts; any other failure throws at once, carrying what the program wrote to
    // standard error.
    if (!taken || attempt == 3) {
      const std::string errors = process_->Errors();
      process_.reset();
      throw std::runtime_error("the program did not start: " + errors);
    }
    // The failed program is reaped before its process object goes away.
    process_->Wait();
    process_.reset();
    // Only the DoorlockPortNo line is swapped, so any other options in Option.ini survive the
    // retry.
    const std::string options = test::ReadFile(folder_.File("Option.ini"));
    const std::string oldKey = "DoorlockPortNo=" + std::to_string(port_) + "\r\n";
    const size_t at = options.find(oldKey);
    if (at == std::string::npos) throw std::runtime_error("Option.ini no longer names the port");
    port_ = test::FreePort();
    test::WriteFile(folder_.File("Option.ini"),
                    options.substr(0, at) + "DoorlockPortNo=" + std::to_string(port_) + "\r\n" +
                        options.substr(at + oldKey.size()));
  }
}

int TProgramUnderTest::Stop() {
  if (!process_) return -1;
  process_->Signal(SIGTERM);
  const int status = process_->Wait(std::chrono::seconds(kSanitized ? 60 : 20));
  // The process object is kept, so Errors() still reads the live stream and Running() stays true.
  if (status == -1) return -1;  // still running: the destructor kills it
  // Saved before the process object is dropped, so Errors() can still answer after the stop.
  lastErrors_ = process_->Errors();
  process_.reset();
  return status;
}

void TProgramUnderTest::Kill() {
  if (!process_) return;
  process_->Signal(SIGKILL);
  // The wait's result is ignored; SIGKILL cannot be caught, so the process ends.
  process_->Wait(std::chrono::seconds(10));
  lastErrors_ = process_->Errors();
  process_.reset();
}

int TProgramUnderTest::Pid() const { return process_ ? process_->Pid() : -1; }

std::string TProgramUnderTest::Errors() { return process_ ? process_->Errors() : lastErrors_; }

std::string TProgramUnderTest::Send(const std::string& text, std::chrono::milliseconds timeout) const {
  // Each call opens a new connection; the trailing zero byte ends the request, and the answer is
  // whatever arrives until the server closes or the time-out passes.
  TRawClient client(port_);
  client.Send(text + '\0');
  return client.ReadUntilClosed(timeout).Bytes;
}

void TProgramUnderTest::WaitUntilSettled() const {
  // Connection threads end, and their sockets close, a moment after the
  // client has its answer: wait until both counts hold still.
  size_t threads = ThreadCount(), descriptors = DescriptorCount();
  auto stableSince = std::chrono::steady_clock::now();
  const auto deadline = stableSince + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const size_t t = ThreadCount(), d = DescriptorCount();
    // Any change restarts the half-second window; for example, counts of 5 threads and 12
    // descriptors that hold still through ten 50 ms samples end the wait.
    if (t != threads || d != descriptors) {
      threads = t;
      descriptors = d;
      stableSince = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - stableSince >= std::chrono::milliseconds(500)) {
      // Reaching the ten-second deadline also returns, without an error; callers see the counts as
      // they are.
      return;
    }
  }
}

size_t TProgramUnderTest::ThreadCount() const { return CountEntries("/proc/" + std::to_string(Pid()) + "/task"); }

size_t TProgramUnderTest::DescriptorCount() const { return CountEntries("/proc/" + std::to_string(Pid()) + "/fd"); }

std::string TProgramUnderTest::Descriptors() const {
  std::string out;
  std::error_code ec;
  const std::string folder = "/proc/" + std::to_string(Pid()) + "/fd";
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    std::error_code linkError;
    // An unreadable link leaves the target empty rather than stopping the listing; entries read
    // like "3->socket:[1234] ".
    out += it->path().filename().string() + "->" + std::filesystem::read_symlink(it->path(), linkError).string() + " ";
  }
  return out;
}

TRawClient::TRawClient(int port, uint32_t from) {
  std::string error;
  // The connection attempt itself may take up to ten seconds; from is passed on unchanged.
  connection_ = tools::TPmsConnection::Connect("127.0.0.1", port, std::chrono::seconds(10), error, from);
  if (!connection_.Connected()) throw std::runtime_error(error);
}

TRawClient::~TRawClient() = default;

void TRawClient::Close() { connection_.Close(); }

bool TRawClient::Send(std::string_view bytes) {
  return connection_.Send(bytes, tools::TPmsClock::now() + std::chrono::seconds(60));
}

TRawClient::TReply TRawClient::ReadUntilClosed(std::chrono::milliseconds timeout) {
  tools::TPmsConnection::TReply read = connection_.ReadUntilClosed(tools::TPmsClock::now() + timeout);
  TReply reply;
  reply.Bytes = std::move(read.Bytes);
  // Any end other than the time-out, whether end of stream or reset, counts as closed.
  reply.Closed = read.End != tools::TPmsConnection::TEnd::TimedOut;
  return reply;
}

TDatabaseLock::TDatabaseLock(const std::string& file) {
  const int rc = OpenDatabase(file, SQLITE_OPEN_READWRITE, db_);
  // "begin exclusive" takes the database's write lock at once rather than at the first write, so
  // the program under test is blocked from now on.
  if (rc != SQLITE_OK || sqlite3_exec(db_.get(), "begin exclusive", nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("cannot lock the database: ") + sqlite3_errmsg(db_.get()));
  }
}

TDatabaseLock::~TDatabaseLock() { Release(); }

void TDatabaseLock::Release() {
  if (!db_) return;
  // Rolls back, so holding the lock never changes the database; a second Release does nothing
  // because db_ is already empty.
  sqlite3_exec(db_.get(), "rollback", nullptr, nullptr, nullptr);
  db_.reset();
}

TReadOnlyGuard::TReadOnlyGuard(const std::string& path) : path_(path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    reason_ = path + " does not exist";
    return;
  }
  // Keeps the permission bits together with the setuid, setgid and sticky bits so the destructor
  // restores exactly these.
  mode_ = st.st_mode & 07777;
  if (::geteuid() != 0) {
    // Without root the write permission decides.
    if (::chmod(path.c_str(), mode_ & ~0222u) != 0) reason_ = std::string("chmod failed: ") + std::strerror(errno);
    return;
  }
  // Root ignores permission bits, but not the immutable attribute.
  const TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.Valid()) {
    reason_ = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return;
  }
  const int fd = file.Get();
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    reason_ = std::string("the file system keeps no attributes: ") + std::strerror(errno);
  } else {
    // Keeps the other attribute flags as they were and adds only the immutable one.
    flags |= FS_IMMUTABLE_FL;
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
      reason_ = std::string("cannot set the immutable attribute: ") + std::strerror(errno);
    } else {
      immutable_ = true;
    }
  }
}

TReadOnlyGuard::~TReadOnlyGuard() {
  if (immutable_) {
    if (const TFileDescriptor file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)); file.Valid()) {
      int flags = 0;
      if (::ioctl(file.Get(), FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(file.Get(), FS_IOC_SETFLAGS, &flags);
      }
    }
  } else if (reason_.empty()) {
    ::chmod(path_.c_str(), mode_);
  }
}

std::string IssueCardRequest(const std::string& id, const std::string& building, const std::string& floor,
                             const std::string& room, const std::string& guest, bool copy) {
  // The id fills both RequestID and RegisterId, and the stay dates are fixed; values are inserted
  // as given and no zero byte is appended, since Send adds it.
  return "<DoorRequest type=\"IssueCard\"><RequestID>" + id + "</RequestID><RegisterId>" + id +
         "</RegisterId><RoomBuildingCode>" + building + "</RoomBuildingCode><RoomFloorCode>" + floor +
         "</RoomFloorCode><RoomNo>" + room + "</RoomNo><GuestName>" + guest +
         "</GuestName><CheckInDate>2008-05-01</CheckInDate><CheckInTime>14:00:00</CheckInTime>"
         "<CheckOutDate>2008-05-03</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime><IsCopy>" +
         (copy ? "1" : "0") + "</IsCopy></DoorRequest>";
}

std::string ReadCardRequest() { return "<DoorRequest type=\"ReadCard\"></DoorRequest>"; }

std::string EraseCardRequest() { return "<DoorRequest type=\"EraseCard\"></DoorRequest>"; }

std::string DoorAnswer(const std::string& code, const std::string& message, int64_t cardNo) {
  // RequestID is always empty here, and the answer ends in one zero byte.
  return "<DoorResponse><RequestID></RequestID><ResultCode>" + code + "</ResultCode><ResultMessage>" + message +
         "</ResultMessage><CardNo>" + std::to_string(cardNo) + "</CardNo></DoorResponse>" + '\0';
}

bool ParseDoorAnswer(const std::string& bytes, std::string& code, std::string& message, int64_t& cardNo) {
  auto between = [&bytes](const std::string& open, const std::string& close, std::string& out) {
    // Takes the first occurrence of each tag pair.
    const size_t a = bytes.find(open);
    if (a == std::string::npos) return false;
    const size_t b = bytes.find(close, a + open.size());
    if (b == std::string::npos) return false;
    out = bytes.substr(a + open.size(), b - a - open.size());
    return true;
  };
  std::string card;
  if (!between("<ResultCode>", "</ResultCode>", code) || !between("<ResultMessage>", "</ResultMessage>", message) ||
      !between("<CardNo>", "</CardNo>", card)) {
    return false;
  }
  try {
    size_t used = 0;
    cardNo = std::stoll(card, &used);
    // The whole text must be a number: "12x" stops at the 'x' and fails here.
    if (used != card.size()) return false;
  } catch (const std::exception&) {
    return false;
  }
  // Only an exact answer counts: nothing missing, nothing extra, one zero byte at the end.
  return bytes == DoorAnswer(code, message, cardNo);
}

std::vector<TLogLine> ReadLog(const std::string& path) {
  std::vector<TLogLine> lines;
  const std::string content = test::ReadFile(path);
  size_t start = 0;
  while (start < content.size()) {
    // Lines end with "\r\n"; a lone "\n" stays inside the line, and a final line without an ending
    // is kept.
    size_t end = content.find("\r\n", start);
    if (end == std::string::npos) end = content.size();
    const std::string line = content.substr(start, end - start);
    TLogLine entry;
    entry.Stamped = HasStamp(line);
    entry.Text = entry.Stamped ? line.substr(20) : line;
    lines.push_back(std::move(entry));
    // After a closing "\r\n", start passes the end of the content, so no empty last entry is
    // added.
    start = end + 2;
  }
  return lines;
}

std::map<std::string, int> CountLogTexts(const std::vector<TLogLine>& lines) {
  std::map<std::string, int> counts;
  // Keys are texts without their stamps, so one message logged at different times counts as one
  // text.
  for (const TLogLine& l : lines) ++counts[l.Text];
  return counts;
}

size_t CountLinesContaining(const std::vector<TLogLine>& lines, const std::string& part) {
  size_t n = 0;
  // Each line adds 1 when it contains the part, however often the part occurs in it.
  for (const TLogLine& l : lines) n += l.Text.find(part) != std::string::npos;
  return n;
}

}  // namespace orv::rel
