// Helpers for the tool, install and package tests: running a program to its
// end, and a scripted stand-in for the interface on 127.0.0.1.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"

namespace orv::test {

struct TProcessResult {
  int ExitCode = -1;  // -1: killed at the time-out or ended by a signal
  std::string Out;
  std::string Err;
  std::chrono::milliseconds Elapsed{0};
};

// Runs argv[0] (a path) with the given standard input and waits at most
// timeout; a program still running then is killed.
TProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input = "",
                          std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Shell-free "a b c" for failure messages.
std::string JoinArgs(const std::vector<std::string>& argv);

// True once something accepts connections on 127.0.0.1:port (bounded wait).
bool WaitForPort(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Listens on 127.0.0.1 and treats each connection by its behaviour: reads the
// request up to its zero byte (or the peer's end), records it, then answers.
class TFakeServer {
 public:
  enum class TBehaviour {
    Answer,      // sends Reply, then closes
    Silent,      // reads the request and then holds the connection open, answering nothing
    CloseAtOnce  // closes as soon as the request has arrived
  };
  TFakeServer(TBehaviour behaviour, std::string reply = "");
  ~TFakeServer();  // closes everything and joins the thread
  TFakeServer(const TFakeServer&) = delete;
  TFakeServer& operator=(const TFakeServer&) = delete;

  int Port() const { return port_; }
  std::vector<std::string> Requests() const;  // bytes received per connection, zero byte included

 private:
  void Serve();

  const TBehaviour behaviour_;
  const std::string reply_;
  TFileDescriptor listenFd_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace orv::test
