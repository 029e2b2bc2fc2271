#include "PmsClientUnit.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/WinSupport.h"
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "platform/Socket.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

namespace orv::tools {

namespace {

using TClock = std::chrono::steady_clock;

// The few socket calls whose POSIX and Winsock forms differ. Errors are errno
// values on both.
#ifdef _WIN32
using TFd = SOCKET;
constexpr TFd kNoSocket = INVALID_SOCKET;
constexpr int kSendFlags = 0;
constexpr int kConnectPending = EWOULDBLOCK;
int PollSockets(pollfd* p, int count, int ms) { return ::WSAPoll(p, static_cast<ULONG>(count), ms); }
void CloseSocket(TFd fd) { ::closesocket(fd); }
void SetErrno() { errno = orv::win::ErrnoFromWin32(static_cast<unsigned long>(::WSAGetLastError())); }
// Winsock is started once, before the first name look-up.
bool StartNetwork() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}
const char* LookupErrorText(int rc) { return ::gai_strerrorA(rc); }
TFd NewSocket() {
  const TFd fd = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  u_long nonBlocking = 1;
  if (fd != kNoSocket && ::ioctlsocket(fd, FIONBIO, &nonBlocking) != 0) {
    ::closesocket(fd);
    return kNoSocket;
  }
  return fd;
}
#else
using TFd = int;
constexpr TFd kNoSocket = -1;
constexpr int kSendFlags = MSG_NOSIGNAL;
constexpr int kConnectPending = EINPROGRESS;
int PollSockets(pollfd* p, int count, int ms) { return ::poll(p, static_cast<nfds_t>(count), ms); }
void CloseSocket(TFd fd) { ::close(fd); }
void SetErrno() {}
bool StartNetwork() { return true; }
const char* LookupErrorText(int rc) { return ::gai_strerror(rc); }
TFd NewSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }
#endif

// Owns one descriptor; closes it when destroyed. Movable, not copyable.
class TClientSocket {
 public:
  TClientSocket() = default;
  explicit TClientSocket(TFd fd) : fd_(fd) {}
  ~TClientSocket() {
    if (fd_ != kNoSocket) CloseSocket(fd_);
  }
  TClientSocket(TClientSocket&& other) noexcept : fd_(std::exchange(other.fd_, kNoSocket)) {}
  TClientSocket& operator=(TClientSocket&&) = delete;
  TClientSocket(const TClientSocket&) = delete;
  TClientSocket& operator=(const TClientSocket&) = delete;
  TFd Fd() const { return fd_; }
  bool Valid() const { return fd_ != kNoSocket; }

 private:
  TFd fd_ = kNoSocket;
};

// Waits for the events until the deadline: >0 ready, 0 timed out, -1 failed.
int WaitFor(TFd fd, short events, TClock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
    if (left <= 0) return 0;
    pollfd p{fd, events, 0};
    const int n = PollSockets(&p, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
    if (n > 0) return n;
    if (n == 0) continue;  // the deadline decides
    SetErrno();
    if (errno != EINTR) return -1;
  }
}

std::string Where(const TExchangeSettings& s) { return s.Host + ":" + std::to_string(s.Port); }

std::string SecondsText(std::chrono::milliseconds ms) {
  const long long v = ms.count();
  std::string text = std::to_string(v / 1000);
  if (v % 1000) {
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03lld", v % 1000);
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    text += f;
  }
  return text + " s";
}

// A connected non-blocking socket, or an invalid one with error set.
TClientSocket Connect(const TExchangeSettings& s, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;  // the interface listens on IPv4 only
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(s.Port);
  if (!StartNetwork()) {
    error = "cannot start the network";
    return {};
  }
  if (const int rc = ::getaddrinfo(s.Host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    error = "cannot find host " + s.Host + ": " + LookupErrorText(rc);
    return {};
  }
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof address);
  ::freeaddrinfo(found);

  TClientSocket socket(NewSocket());
  if (!socket.Valid()) {
    SetErrno();
    error = std::string("cannot create a socket: ") + orv::SystemErrorText(errno);
    return {};
  }
  const TFd fd = socket.Fd();
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (rc != 0) SetErrno();
  if (rc != 0 && errno == kConnectPending) {
    const int ready = WaitFor(fd, POLLOUT, TClock::now() + s.ConnectTimeout);
    if (ready == 0) {
      error = "cannot connect to " + Where(s) + ": no connection within " + SecondsText(s.ConnectTimeout);
      return {};
    }
    int soError = 0;
    socklen_t len = sizeof soError;
    if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len) != 0) {
      SetErrno();
      soError = errno;
    }
#ifdef _WIN32
    if (soError != 0 && ready >= 0) soError = orv::win::ErrnoFromWin32(static_cast<unsigned long>(soError));
#endif
    errno = soError;
    rc = soError == 0 ? 0 : -1;
  }
  if (rc != 0) {
    error = "cannot connect to " + Where(s) + ": " + orv::SystemErrorText(errno);
    return {};
  }
  return socket;
}

}  // namespace

TExchange ExchangeRequest(const TExchangeSettings& settings, std::string_view request) {
  TExchange result;
  std::string error;
  const TClientSocket socket = Connect(settings, error);
  if (!socket.Valid()) {
    result.Status = TExchange::TStatus::ConnectFailed;
    result.Error = error;
    return result;
  }
  const auto deadline = TClock::now() + settings.AnswerTimeout;
  const std::string timeoutText = "no answer from " + Where(settings) + " within " + SecondsText(settings.AnswerTimeout);

  // The text and its zero byte go out in one send, as a PMS sends them.
  std::string message(request);
  message.push_back('\0');
  size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n = ::send(socket.Fd(), message.data() + sent, static_cast<int>(message.size() - sent), kSendFlags);
    if (n < 0) SetErrno();
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitFor(socket.Fd(), POLLOUT, deadline) > 0) continue;
      result.Status = TExchange::TStatus::TimedOut;
      result.Error = timeoutText + " (the request was not taken)";
      return result;
    }
    // The server may have refused an over-long request and closed.
    result.Status = TExchange::TStatus::NoAnswer;
    result.Error = "the server at " + Where(settings) + " closed the connection before the request was sent: " +
                   orv::SystemErrorText(errno);
    return result;
  }

  char buffer[4096];
  for (;;) {
    const int ready = WaitFor(socket.Fd(), POLLIN, deadline);
    if (ready == 0) {
      result.Status = TExchange::TStatus::TimedOut;
      result.Error = timeoutText;
      return result;
    }
    const ssize_t n = ready < 0 ? -1 : ::recv(socket.Fd(), buffer, sizeof buffer, 0);
    if (n < 0 && ready >= 0) SetErrno();
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) {
      result.Status = result.Answer.empty() ? TExchange::TStatus::NoAnswer : TExchange::TStatus::Incomplete;
      result.Error = "the connection to " + Where(settings) + " failed: " + orv::SystemErrorText(errno);
      return result;
    }
    if (n == 0) {
      if (result.Answer.empty()) {
        result.Status = TExchange::TStatus::NoAnswer;
        result.Error = "the server at " + Where(settings) + " closed the connection without answering";
      } else {
        result.Status = TExchange::TStatus::Incomplete;
        result.Error = "the server at " + Where(settings) + " closed the connection in the middle of its answer";
      }
      return result;
    }
    const std::string_view chunk(buffer, static_cast<size_t>(n));
    const size_t zero = chunk.find('\0');
    result.Answer.append(chunk.substr(0, zero));
    if (zero != std::string_view::npos) {
      result.Status = TExchange::TStatus::Answered;
      return result;
    }
  }
}

}  // namespace orv::tools
