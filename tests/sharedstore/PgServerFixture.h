// A PostgreSQL server of the tests' own: initdb in a scratch folder (as an
// unprivileged user when the tests run as root), listening on 127.0.0.1 on a
// free port and on a unix socket in that folder; stopped and removed at the
// end of the test program, whatever happened.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orv::test {

class TPgServer {
 public:
  // The one server of this test program, started at the first call; null
  // (with the reason in why) where PostgreSQL is not installed or does not start.
  static TPgServer* Shared(std::string& why);
  // Stops the shared server and removes its folder (at the end of the program).
  static void StopShared();

  ~TPgServer();
  TPgServer(const TPgServer&) = delete;
  TPgServer& operator=(const TPgServer&) = delete;

  int Port() const { return port_; }
  // pg_ctl stop (fast: connections are ended) and start again on the same port.
  void Stop();
  void Start();
  bool Running() const { return running_; }
  // Stops (SIGSTOP) or continues (SIGCONT) the server and every process of
  // it, as a paused machine or a storage stall does: connections are still
  // accepted and acknowledged by the kernel, and nothing answers.
  void Pause();
  void Resume();

  // A new, empty database with the shipped schema (unless told not to), and
  // the URI the program uses for it: TCP on 127.0.0.1 as the user "orv",
  // whose password is in the password file PGPASSFILE names.
  // encoding: the database's (the server's default, UTF8, when empty).
  std::string FreshDatabase(bool withSchema = true, const std::string& encoding = "");
  std::string Uri(const std::string& database, const std::string& user = "orv") const;
  // Runs SQL (statements separated by ";") on a database over the unix
  // socket as the superuser; the rows of the last, columns joined by "|",
  // NULL as "NULL". Throws with the server's message.
  std::vector<std::string> Query(const std::string& database, const std::string& sql) const;

  const std::string& Folder() const { return folder_; }

 private:
  TPgServer(std::string bin, std::string folder);
  void Run(const std::vector<std::string>& args) const;  // a server program as its user; throws on failure
  void Signal(int signal) const;  // to the postmaster and its children

  std::string bin_, folder_, data_;
  int port_ = 0;
  bool running_ = false;
  int databases_ = 0;
};

// Fixture base: SetUp() gives server_, or skips the test with the reason
// (fails it instead where CI=true: CI must run these tests).
class TPgTest : public ::testing::Test {
 protected:
  void SetUp() override;
  TPgServer* server_ = nullptr;
};

}  // namespace orv::test
