/*
 * Client end of a request and answer exchange with a PMS interface over IPv4 TCP. Connect resolves
 * the host, makes a non-blocking socket, optionally binds it to a local address, and completes the
 * connect within a time-out. A TPmsConnection then sends with a deadline and reads through
 * pending_, which Fill refills from recv one chunk at a time and which keeps any bytes left after
 * a zero byte for the next read. ExchangeRequest combines connect, one request and one answer into
 * a status with a reason, and WaitAccepting retries connecting until a port takes connections. The
 * helpers in the anonymous namespace hide the Winsock and POSIX differences and leave every error
 * in errno.
 */
#include "PmsClientUnit.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/WinSupport.h"
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/SystemErrorText.h"

namespace orv::tools {

namespace {

// The few socket calls whose POSIX and Winsock forms differ. Errors are errno
// values on both.
#ifdef _WIN32
using TFd = SOCKET;
// Winsock has no MSG_NOSIGNAL, and a pending non-blocking connect shows as EWOULDBLOCK once
// SetErrno has mapped the Winsock error.
constexpr int kSendFlags = 0;
constexpr int kConnectPending = EWOULDBLOCK;
constexpr int kShutdownWrite = SD_SEND;
using TSockLen = int;
int PollSockets(pollfd* p, int count, int ms) { return ::WSAPoll(p, static_cast<ULONG>(count), ms); }
// Winsock keeps its error apart from errno; copying it here lets the shared code test errno on
// both systems. The POSIX form is empty because those calls set errno themselves.
void SetErrno() { errno = orv::win::ErrnoFromWin32(static_cast<unsigned long>(::WSAGetLastError())); }
int ErrnoFromSocketError(int error) {
  return error == 0 ? 0 : orv::win::ErrnoFromWin32(static_cast<unsigned long>(error));
}
// Winsock is started once, before the first name look-up.
bool StartNetwork() {
  // The static is initialised once, so a failed WSAStartup is not tried again and every later call
  // returns false.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}
const char* LookupErrorText(int rc) { return ::gai_strerrorA(rc); }
TSocketOwner NewSocket() {
  // The socket is made non-inheritable, then switched to non-blocking; when that fails it is
  // closed and returned invalid with errno set.
  TSocketOwner socket(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
  if (!socket.Valid()) {
    SetErrno();
    return socket;
  }
  u_long nonBlocking = 1;
  if (::ioctlsocket(socket.Get(), FIONBIO, &nonBlocking) != 0) {
    SetErrno();
    socket.Close();
  }
  return socket;
}
#else
using TFd = int;
// With MSG_NOSIGNAL, sending to a closed peer fails with EPIPE instead of raising SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
constexpr int kConnectPending = EINPROGRESS;
constexpr int kShutdownWrite = SHUT_WR;
using TSockLen = socklen_t;
int PollSockets(pollfd* p, int count, int ms) { return ::poll(p, static_cast<nfds_t>(count), ms); }
void SetErrno() {}
int ErrnoFromSocketError(int error) { return error; }
bool StartNetwork() { return true; }
const char* LookupErrorText(int rc) { return ::gai_strerror(rc); }
TSocketOwner NewSocket() { return TSocketOwner(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)); }
#endif

// Waits for the events until the deadline: >0 ready, 0 timed out, -1 failed.
int WaitFor(TFd fd, short events, TPmsClock::time_point deadline) {
  // The time left is worked out again on each pass, so retries after EINTR still end at the
  // deadline. Rounding up means 0.4 ms left polls for 1 ms instead of 0, and a wait longer than
  // INT_MAX ms is clipped.
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TPmsClock::now()).count();
    if (left <= 0) return 0;
    pollfd p{fd, events, 0};
    const int n = PollSockets(&p, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
    if (n >= 0) return n;
    SetErrno();
    if (errno != EINTR) return -1;
  }
}

std::string Where(const std::string& host, int port) { return host + ":" + std::to_string(port); }

// Whole milliseconds are shown as a decimal with trailing zeros removed: 1500 gives "1.5 s", 1250
// gives "1.25 s" and 2000 gives "2 s".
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

}  // namespace

// On each failure this sets error and returns a default connection; callers test Connected(). The
// hints ask only for IPv4, so the first result fits in a sockaddr_in.
TPmsConnection TPmsConnection::Connect(const std::string& host, int port, std::chrono::milliseconds timeout,
                                       std::string& error, uint32_t from) {
  addrinfo hints{};
  hints.ai_family = AF_INET;  // the interface listens on IPv4 only
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (!StartNetwork()) {
    error = "cannot start the network";
    return {};
  }
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    error = "cannot find host " + host + ": " + LookupErrorText(rc);
    return {};
  }
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof address);
  ::freeaddrinfo(found);

  TSocketOwner socket = NewSocket();
  if (!socket.Valid()) {
    error = std::string("cannot create a socket: ") + ErrnoText(errno);
    return {};
  }
  const TFd fd = socket.Get();
  // from is in host byte order; the local port stays 0, so the system picks one.
  if (from != 0) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      SetErrno();
      error = "cannot connect to " + Where(host, port) + " from the given address: " + ErrnoText(errno);
      return {};
    }
  }
  // A non-blocking connect normally stays pending. The socket becoming writable means it has
  // finished, and SO_ERROR then holds the result.
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (rc != 0) SetErrno();
  if (rc != 0 && errno == kConnectPending) {
    const int ready = WaitFor(fd, POLLOUT, TPmsClock::now() + timeout);
    if (ready == 0) {
      error = "cannot connect to " + Where(host, port) + ": no connection within " + SecondsText(timeout);
      return {};
    }
    int soError = 0;
    TSockLen len = sizeof soError;
    // The error comes from one of three places: the failed poll, a failed getsockopt, or the
    // connect's own result read from SO_ERROR.
    if (ready < 0) {
      soError = errno;
    } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len) != 0) {
      SetErrno();
      soError = errno;
    } else {
      soError = ErrnoFromSocketError(soError);
    }
    errno = soError;
    // Both outcomes of the wait end in rc and errno, so a single failure path below reports them.
    rc = soError == 0 ? 0 : -1;
  }
  if (rc != 0) {
    error = "cannot connect to " + Where(host, port) + ": " + ErrnoText(errno);
    return {};
  }
  // Nobody listening on a local port in the ephemeral range, the kernel may
  // give the client that very port and connect the socket to itself. That
  // is no server: it is refused, and the port is let go at once, before it
  // keeps the server that is about to bind it from starting.
  sockaddr_in local{};
  TSockLen localLength = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
      local.sin_port == address.sin_port && local.sin_addr.s_addr == address.sin_addr.s_addr) {
    errno = ECONNREFUSED;
    error = "cannot connect to " + Where(host, port) + ": " + ErrnoText(errno);
    return {};
  }
  return TPmsConnection(std::move(socket));
}

// Partial sends continue where they stopped. EINTR retries at once, and a full buffer waits until
// the socket is writable or the deadline passes. A timed-out wait sets ETIMEDOUT, which
// ExchangeRequest uses to tell a stalled server from a closed one.
bool TPmsConnection::Send(std::string_view bytes, TPmsClock::time_point deadline) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const long n = ::send(fd_.Get(), bytes.data() + sent, static_cast<int>(std::min<size_t>(bytes.size() - sent, INT_MAX)),
                          kSendFlags);
    if (n < 0) SetErrno();
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int ready = WaitFor(fd_.Get(), POLLOUT, deadline);
      if (ready > 0) continue;
      if (ready == 0) errno = ETIMEDOUT;
      return false;
    }
    if (n == 0) errno = EPIPE;
    return false;
  }
  return true;
}

// The text and its terminating zero byte are put in one buffer, so a single Send carries both.
bool TPmsConnection::SendRequest(std::string_view request, TPmsClock::time_point deadline) {
  std::string message;
  message.reserve(request.size() + 1);
  message += request;
  message.push_back('\0');
  return Send(message, deadline);
}

void TPmsConnection::ShutdownWrite() { ::shutdown(fd_.Get(), kShutdownWrite); }

// Returns the byte count in pending_, -2 at the deadline, -1 when the poll or recv failed (errno
// set), or 0 when the peer closed. Leftover bytes are served before anything new is read. A
// readiness report with nothing to read (EAGAIN) goes back to waiting.
long TPmsConnection::Fill(TPmsClock::time_point deadline) {
  if (!pending_.empty()) return static_cast<long>(pending_.size());
  char buffer[65536];
  for (;;) {
    const int ready = WaitFor(fd_.Get(), POLLIN, deadline);
    if (ready == 0) return -2;
    if (ready < 0) return -1;
    const long n = ::recv(fd_.Get(), buffer, sizeof buffer, 0);
    if (n < 0) SetErrno();
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n > 0) pending_.assign(buffer, static_cast<size_t>(n));
    return n;
  }
}

// With toZeroByte, bytes are gathered up to the first zero byte, which is dropped; anything after
// it stays in pending_. With pending_ "AB\0CD", the reply is "AB" and "CD" waits for the next
// read. Without it, reading goes on until close, time-out or failure, and only Reset keeps errno.
TPmsConnection::TReply TPmsConnection::Read(TPmsClock::time_point deadline, bool toZeroByte) {
  TReply reply;
  for (;;) {
    const long n = Fill(deadline);
    if (n <= 0) {
      reply.End = n == 0 ? TEnd::Closed : n == -2 ? TEnd::TimedOut : TEnd::Reset;
      if (reply.End == TEnd::Reset) reply.Error = errno;
      return reply;
    }
    const size_t zero = toZeroByte ? pending_.find('\0') : std::string::npos;
    if (zero == std::string::npos) {
      reply.Bytes += pending_;
      pending_.clear();
      continue;
    }
    reply.Bytes.append(pending_, 0, zero);
    pending_.erase(0, zero + 1);
    reply.End = TEnd::ZeroByte;
    return reply;
  }
}

TPmsConnection::TReply TPmsConnection::ReadAnswer(TPmsClock::time_point deadline) { return Read(deadline, true); }

TPmsConnection::TReply TPmsConnection::ReadUntilClosed(TPmsClock::time_point deadline) {
  return Read(deadline, false);
}

// Passes on Fill's result codes and appends whatever arrived without looking for a zero byte.
long TPmsConnection::ReadSome(std::string& out, TPmsClock::time_point deadline) {
  const long n = Fill(deadline);
  if (n > 0) {
    out += pending_;
    pending_.clear();
  }
  return n;
}

// Clearing pending_ keeps bytes from this connection out of any later read.
void TPmsConnection::Close() {
  fd_.Close();
  pending_.clear();
}

// Each attempt is limited to the lesser of the time left and one second, with a pause of retry
// between attempts; it is true at the first connect that succeeds.
bool WaitAccepting(int port, std::chrono::milliseconds timeout, std::chrono::microseconds retry) {
  const auto deadline = TPmsClock::now() + timeout;
  for (;;) {
    std::string error;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TPmsClock::now());
    if (left.count() <= 0) return false;
    if (TPmsConnection::Connect("127.0.0.1", port, std::min(left, std::chrono::milliseconds(1000)), error).Connected())
      return true;
    std::this_thread::sleep_for(retry);
  }
}

// Connects, sends the request with its zero byte, and reads up to the answer's zero byte, all
// within AnswerTimeout after the connect. Any bytes received are returned in Answer, even when the
// status is not Answered.
TExchange ExchangeRequest(const TExchangeSettings& settings, std::string_view request) {
  TExchange result;
  std::string error;
  TPmsConnection connection =
      TPmsConnection::Connect(settings.Host, settings.Port, settings.ConnectTimeout, error);
  if (!connection.Connected()) {
    result.Status = TExchange::TStatus::ConnectFailed;
    result.Error = error;
    return result;
  }
  const std::string where = Where(settings.Host, settings.Port);
  const auto deadline = TPmsClock::now() + settings.AnswerTimeout;
  const std::string timeoutText = "no answer from " + where + " within " + SecondsText(settings.AnswerTimeout);

  // The text and its zero byte go out in one send, as a PMS sends them.
  if (!connection.SendRequest(request, deadline)) {
    // ETIMEDOUT comes only from Send's wait reaching the deadline; any other failure means the
    // connection ended.
    if (errno == ETIMEDOUT) {
      result.Status = TExchange::TStatus::TimedOut;
      result.Error = timeoutText + " (the request was not taken)";
    } else {
      // The server may have refused an over-long request and closed.
      result.Status = TExchange::TStatus::NoAnswer;
      result.Error = "the server at " + where + " closed the connection before the request was sent: " +
                     ErrnoText(errno);
    }
    return result;
  }

  TPmsConnection::TReply reply = connection.ReadAnswer(deadline);
  result.Answer = std::move(reply.Bytes);
  switch (reply.End) {
    case TPmsConnection::TEnd::ZeroByte:
      result.Status = TExchange::TStatus::Answered;
      break;
    case TPmsConnection::TEnd::TimedOut:
      result.Status = TExchange::TStatus::TimedOut;
      result.Error = timeoutText;
      break;
    case TPmsConnection::TEnd::Reset:
      // A reset after some bytes counts as Incomplete, and before any bytes as NoAnswer.
      result.Status = result.Answer.empty() ? TExchange::TStatus::NoAnswer : TExchange::TStatus::Incomplete;
      result.Error = "the connection to " + where + " failed: " + ErrnoText(reply.Error);
      break;
    case TPmsConnection::TEnd::Closed:
      if (result.Answer.empty()) {
        result.Status = TExchange::TStatus::NoAnswer;
        result.Error = "the server at " + where + " closed the connection without answering";
      } else {
        result.Status = TExchange::TStatus::Incomplete;
        result.Error = "the server at " + where + " closed the connection in the middle of its answer";
      }
      break;
  }
  return result;
}

}  // namespace orv::tools
