#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#ifdef _WIN32
#include <io.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "PmsClientUnit.h"
#include "recordstore/SqliteHandleUnit.h"
#include "platform/FileSystem.h"
#include "platform/Socket.h"

namespace orv::test {

#ifdef _WIN32
TTempFolder::TTempFolder() {
  // The system's temporary folder; a name no other test process holds.
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (unsigned n = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());; ++n) {
    const std::filesystem::path candidate = base / ("orvtest." + std::to_string(n % 1000000000u));
    if (std::filesystem::create_directory(candidate)) {
      const std::u8string text = candidate.u8string();
      path_ = std::string(text.begin(), text.end()) + kPathSeparator;
      return;
    }
  }
}
#else
TTempFolder::TTempFolder() {
  char pattern[] = "/tmp/orvtest.XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  path_ = std::string(pattern) + "/";
}
#endif

TTempFolder::~TTempFolder() {
  std::error_code ec;
  // Make read-only folders left by a test removable again.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

#ifndef _WIN32  // resource limits and /proc: POSIX only
TFileSizeLimit::TFileSizeLimit(unsigned long bytes) {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  oldLimit_ = limit.rlim_cur;
  oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = bytes;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ADD_FAILURE() << "cannot limit the file size";
}

TFileSizeLimit::~TFileSizeLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = oldLimit_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, oldHandler_);
}

#endif

std::string ReadFile(const std::string& path) {
  std::ifstream in(NativePath(path), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

#ifdef _WIN32
TFileSizeLimit::TFileSizeLimit(unsigned long) {
  throw std::runtime_error("Windows has no file size limit: leave this test out there");
}
TFileSizeLimit::~TFileSizeLimit() = default;

size_t OpenDescriptors() {
  // The C runtime's descriptors (what the program's files are opened as).
  size_t count = 0;
  for (int fd = 0; fd < 2048; ++fd) {
    if (::_get_osfhandle(fd) != -1) ++count;
  }
  return count;
}
#else
size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}
#endif

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(NativePath(path), std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> LogLinesWithoutStamps(const std::string& path) {
  std::vector<std::string> entries;
  const std::string content = ReadFile(path);
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find("\r\n", start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    // "yyyy-mm-dd hh:nn:ss " is 20 characters.
    if (line.size() >= 20 && line[4] == '-' && line[7] == '-' && line[10] == ' ' && line[13] == ':' &&
        line[16] == ':' && line[19] == ' ')
      line = line.substr(20);
    entries.push_back(line);
    start = end + 2;
  }
  return entries;
}

void CreateClientDatabase(const std::string& folder) {
  const std::string schema = ReadFile(std::string(ORV_BIN_DIR) + "/Client.sql");
  if (schema.empty()) throw std::runtime_error("schema Client.sql not found in bin/");
  TDatabaseHandle db;
  int rc = OpenDatabase(folder + "Client.mdb", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, db);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot create Client.mdb");
  char* err = nullptr;
  rc = sqlite3_exec(db.get(), schema.c_str(), nullptr, nullptr, &err);
  const std::unique_ptr<char, decltype(&sqlite3_free)> errOwner(err, &sqlite3_free);
  if (rc != SQLITE_OK) throw std::runtime_error("schema failed: " + std::string(err ? err : ""));
}

void ExecSql(const std::string& dbFile, const std::string& sql) {
  TDatabaseHandle db;
  int rc = OpenDatabase(dbFile, SQLITE_OPEN_READWRITE, db);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + dbFile);
  sqlite3_busy_timeout(db.get(), 5000);
  char* err = nullptr;
  rc = sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &err);
  const std::unique_ptr<char, decltype(&sqlite3_free)> errOwner(err, &sqlite3_free);
  if (rc != SQLITE_OK) throw std::runtime_error(sql + ": " + (err ? err : sqlite3_errmsg(db.get())));
}

std::vector<std::string> QueryRows(const std::string& dbFile, const std::string& sql) {
  std::vector<std::string> rows;
  TDatabaseHandle owner;
  const int rc = OpenDatabase(dbFile, SQLITE_OPEN_READONLY, owner);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + dbFile);
  sqlite3* const db = owner.get();
  sqlite3_busy_timeout(db, 5000);
  TStatementHandle statement;
  if (PrepareStatement(db, sql, statement) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  sqlite3_stmt* const stmt = statement.get();
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      if (i) row += "|";
      const unsigned char* t = sqlite3_column_text(stmt, i);
      row += t ? reinterpret_cast<const char*>(t) : "NULL";
    }
    rows.push_back(row);
  }
  return rows;
}

std::string SendRequest(int port, const std::string& bytes, std::chrono::milliseconds timeout) {
  std::string error;
  tools::TPmsConnection connection = tools::TPmsConnection::Connect("127.0.0.1", port, timeout, error);
  if (!connection.Connected()) throw std::runtime_error(error);
  const auto deadline = tools::TPmsClock::now() + timeout;
  connection.Send(bytes, deadline);  // a server that closes early still gets its answer read
  return connection.ReadUntilClosed(deadline).Bytes;
}

int FreePort() { return TSocket::ListenTcp4(0).LocalPort(); }

std::string DailyLogPath(const std::string& folder) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[32];
  std::strftime(name, sizeof name, "%Y%m%d.LOG", &local);
  return folder + name;
}

std::string BinFolder() { return std::string(ORV_BIN_DIR) + "/"; }

void InstallProgram(const std::string& folder) {
  namespace fs = std::filesystem;
#ifdef _WIN32
  const auto names = {"OrvDoorlock.exe", "LockDll.dll", "Client.sql"};
#else
  const auto names = {"OrvDoorlock", "libLockDll.so", "Client.sql"};
#endif
  for (const char* name : names) {
    fs::copy_file(NativePath(BinFolder() + name), NativePath(folder + name), fs::copy_options::overwrite_existing);
  }
}

#ifndef _WIN32  // readelf and child processes: POSIX only
TDynamicSection ReadDynamicSection(const std::string& path) {
  const std::string command = "LC_ALL=C readelf -d '" + path + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run readelf");
  std::string output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  if (::pclose(pipe) != 0) throw std::runtime_error("readelf -d " + path + ": " + output);
  // Lines such as " 0x...1 (NEEDED)   Shared library: [libc.so.6]".
  TDynamicSection section;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find('['), close = line.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    const std::string value = line.substr(open + 1, close - open - 1);
    if (line.find("(NEEDED)") != std::string::npos) section.Needed.push_back(value);
    else if (line.find("(RUNPATH)") != std::string::npos) section.Runpath = value;
    else if (line.find("(RPATH)") != std::string::npos) section.Rpath = value;
  }
  return section;
}

TProgramProcess::TProgramProcess(const std::string& folder, const std::vector<std::string>& args,
                                 const std::string& workingFolder) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  outFd_ = TFileDescriptor(out[0]);
  const TFileDescriptor outWrite(out[1]);  // the child's copy; ours closes at the end of this constructor
  if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  errFd_ = TFileDescriptor(err[0]);
  const TFileDescriptor errWrite(err[1]);
  const std::string program = folder + "OrvDoorlock";
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(outWrite.Get(), 1);
    ::dup2(errWrite.Get(), 2);
    ::setpgid(0, 0);
    if (!workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0) ::_exit(126);
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // No display: the program must serve headless whatever the test's environment.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    ::execv(program.c_str(), cargv.data());
    ::_exit(127);
  }
}

TProgramProcess::~TProgramProcess() {
  if (!exited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void TProgramProcess::Pump(std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{outFd_.Get(), POLLIN, 0}, {errFd_.Get(), POLLIN, 0}};
  if (::poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return;
  char buf[4096];
  if (fds[0].revents) {
    const ssize_t n = ::read(outFd_.Get(), buf, sizeof buf);
    if (n > 0) out_.append(buf, static_cast<size_t>(n));
  }
  if (fds[1].revents) {
    const ssize_t n = ::read(errFd_.Get(), buf, sizeof buf);
    if (n > 0) err_.append(buf, static_cast<size_t>(n));
  }
}

bool TProgramProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (out_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!exited_) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        exited_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
      }
    }
    Pump(std::chrono::milliseconds(50));
    if (exited_ && out_.find(text) == std::string::npos) {
      Pump(std::chrono::milliseconds(0));
      return out_.find(text) != std::string::npos;
    }
  }
  return true;
}

void TProgramProcess::Signal(int signal) {
  if (!exited_) ::kill(pid_, signal);
}

int TProgramProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exited_) {
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      exited_ = true;
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    Pump(std::chrono::milliseconds(20));
  }
  for (int i = 0; i < 20; ++i) Pump(std::chrono::milliseconds(5));
  return status_;
}

void TProgramProcess::CloseOutput() {
  outFd_.Close();  // poll skips it from now on
}

std::string TProgramProcess::Errors() {
  Pump(std::chrono::milliseconds(0));
  return err_;
}

#endif

}  // namespace orv::test
