// Owning descriptors and the few loopback socket calls the benchmark tools
// share. Kept apart from the program's own socket layer on purpose: the
// floor server and the load generator must not change when the program does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace orv::bench {

// Closes its descriptor when destroyed. Movable, not copyable.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() { Reset(); }
  TFd(TFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TFd& operator=(TFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  void Reset();

 private:
  int fd_ = -1;
};

// A blocking TCP listener on 127.0.0.1 (port 0: any free port). Invalid on failure.
TFd ListenLoopback(int port, int backlog);
// The local port of a bound socket, 0 when unknown.
int LocalPort(const TFd& socket);
// A blocking connection to 127.0.0.1:port whose connect, sends and receives
// each give up after timeoutMs. Invalid on failure.
TFd ConnectLoopback(int port, int timeoutMs);
// Sends everything (retrying on EINTR, never raising SIGPIPE); false on failure.
bool SendAll(const TFd& socket, std::string_view bytes);
// recv() retried on EINTR: bytes read, 0 at the peer's end, -1 on failure.
long Receive(const TFd& socket, void* buffer, size_t length);

// A port that was free on 127.0.0.1 a moment ago.
int FreeLoopbackPort();

}  // namespace orv::bench
