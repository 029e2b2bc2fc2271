#include "sharedstore/PgServerFixture.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/TestSupport.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

const char kPassword[] = "orv-test-password";

std::unique_ptr<TPgServer>& SharedServer() {
  static std::unique_ptr<TPgServer> server;
  return server;
}

// Debian keeps the server programs out of the PATH, one folder per version.
std::string FindServerBin() {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/usr/lib/postgresql", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string bin = it->path().string() + "/bin/";
    if (::access((bin + "pg_ctl").c_str(), X_OK) == 0 && ::access((bin + "initdb").c_str(), X_OK) == 0) {
      found.push_back(bin);
    }
  }
  std::sort(found.begin(), found.end());
  return found.empty() ? std::string() : found.back();
}

// Stops the server when the test program ends, even after failures.
class TStopServerAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { TPgServer::StopShared(); }
};
[[maybe_unused]] const auto* const kStopAtEnd = ::testing::AddGlobalTestEnvironment(new TStopServerAtEnd);

struct TFinish {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct TClear {
  void operator()(PGresult* r) const { PQclear(r); }
};

}  // namespace

TPgServer* TPgServer::Shared(std::string& why) {
  auto& server = SharedServer();
  if (server) return server.get();
  const std::string bin = FindServerBin();
  if (bin.empty()) {
    why = "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/pg_ctl; scripts/setup.sh installs it)";
    return nullptr;
  }
  char pattern[] = "/tmp/orvpg.XXXXXX";
  if (!::mkdtemp(pattern)) {
    why = "mkdtemp failed";
    return nullptr;
  }
  try {
    server.reset(new TPgServer(bin, pattern));
  } catch (const std::exception& e) {
    why = e.what();
    return nullptr;
  }
  return server.get();
}

void TPgServer::StopShared() { SharedServer().reset(); }

TPgServer::TPgServer(std::string bin, std::string folder) : bin_(std::move(bin)), folder_(std::move(folder) + "/") {
  data_ = folder_ + "data";
  try {
    // initdb refuses root: the server runs as nobody, which must own the folder.
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (!nobody) throw std::runtime_error("no user nobody to run PostgreSQL as");
      if (::chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) throw std::runtime_error("chown failed");
    }
    WriteFile(folder_ + "pwfile", std::string(kPassword) + "\n");
    ::chmod((folder_ + "pwfile").c_str(), 0644);
    Run({"initdb", "-D", data_, "-U", "postgres", "--auth-local=trust", "--auth-host=scram-sha-256",
         "--pwfile=" + folder_ + "pwfile", "-E", "UTF8", "--no-locale", "--no-sync"});
    port_ = FreePort();
    // Every role's password is the same in the tests; the program finds it
    // through libpq's password file, never in Option.ini.
    WriteFile(folder_ + "pgpass", "127.0.0.1:" + std::to_string(port_) + ":*:orv:" + kPassword + "\n" +
                                      "127.0.0.1:" + std::to_string(port_) + ":*:intruder:wrong\n");
    ::chmod((folder_ + "pgpass").c_str(), 0600);
    ::setenv("PGPASSFILE", (folder_ + "pgpass").c_str(), 1);
    Start();
    Query("postgres", "create role orv login password '" + std::string(kPassword) + "'");
  } catch (...) {
    if (running_) Stop();
    std::error_code ec;
    fs::remove_all(folder_, ec);
    throw;
  }
}

TPgServer::~TPgServer() {
  if (running_) {
    try {
      Run({"pg_ctl", "stop", "-D", data_, "-m", "immediate", "-w"});
    } catch (const std::exception&) {
    }
  }
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

void TPgServer::Run(const std::vector<std::string>& args) const {
  const std::string logFile = folder_ + "server-programs.log";
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(126);
    }
    const std::string program = bin_ + args[0];
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!std::freopen(logFile.c_str(), "a", stdout) || !std::freopen(logFile.c_str(), "a", stderr)) ::_exit(126);
    ::chdir(folder_.c_str());
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(args[0] + " failed; its output:\n" + ReadFile(logFile));
  }
}

void TPgServer::Start() {
  // fsync off: the tests stop the server cleanly, and must not wait on the disk.
  Run({"pg_ctl", "start", "-D", data_, "-w", "-t", "60", "-l", folder_ + "server.log", "-o",
       "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -k " + folder_ +
           " -c fsync=off -c max_connections=60"});
  running_ = true;
}

void TPgServer::Stop() {
  Run({"pg_ctl", "stop", "-D", data_, "-m", "fast", "-w"});
  running_ = false;
}

void TPgServer::Signal(int signal) const {
  const std::string pidText = ReadFile(data_ + "/postmaster.pid");
  const pid_t postmaster = static_cast<pid_t>(std::stol(pidText.substr(0, pidText.find('\n'))));
  std::vector<pid_t> pids{postmaster};
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile(entry.path().string() + "/stat");
    // "pid (comm) state ppid ...": the name may hold blanks, the last ')' ends it.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == postmaster) pids.push_back(static_cast<pid_t>(std::stol(name)));
  }
  // The postmaster first on stopping (it forks no new backend meanwhile), last on continuing.
  if (signal == SIGCONT) std::reverse(pids.begin(), pids.end());
  for (const pid_t pid : pids) ::kill(pid, signal);
}

void TPgServer::Pause() { Signal(SIGSTOP); }
void TPgServer::Resume() { Signal(SIGCONT); }

std::string TPgServer::FreshDatabase(bool withSchema, const std::string& encoding) {
  const std::string name = "desks" + std::to_string(++databases_);
  Query("postgres", "create database " + name + " owner orv" +
                        (encoding.empty() ? "" : " encoding '" + encoding + "' template template0"));
  if (withSchema) {
    Query(name, ReadFile(BinFolder() + "Client-postgresql.sql") + ";alter table T_Room owner to orv;" +
                    "alter table T_IssueCardRecord owner to orv");
  }
  return name;
}

std::string TPgServer::Uri(const std::string& database, const std::string& user) const {
  return "postgresql://" + user + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::vector<std::string> TPgServer::Query(const std::string& database, const std::string& sql) const {
  const std::string conninfo =
      "host=" + folder_ + " port=" + std::to_string(port_) + " user=postgres dbname=" + database;
  std::unique_ptr<PGconn, TFinish> conn(PQconnectdb(conninfo.c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn.get()));
  std::unique_ptr<PGresult, TClear> result(PQexec(conn.get(), sql.c_str()));
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    throw std::runtime_error(sql + ": " + PQresultErrorMessage(result.get()));
  }
  std::vector<std::string> rows;
  for (int r = 0; r < PQntuples(result.get()); ++r) {
    std::string row;
    for (int c = 0; c < PQnfields(result.get()); ++c) {
      if (c) row += '|';
      row += PQgetisnull(result.get(), r, c) ? "NULL" : PQgetvalue(result.get(), r, c);
    }
    rows.push_back(row);
  }
  return rows;
}

void TPgTest::SetUp() {
  std::string why;
  server_ = TPgServer::Shared(why);
  if (server_) {
    if (!server_->Running()) server_->Start();  // a test that stopped it and failed
    return;
  }
  const char* ci = std::getenv("CI");
  if (ci && std::string(ci) == "true") FAIL() << why;
  GTEST_SKIP() << why;
}

}  // namespace orv::test
