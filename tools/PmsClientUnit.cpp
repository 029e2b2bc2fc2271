#include "PmsClientUnit.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

namespace orv::tools {

namespace {

// Waits for the events until the deadline: >0 ready, 0 timed out, -1 failed.
int WaitFor(int fd, short events, TPmsClock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TPmsClock::now()).count();
    if (left <= 0) return 0;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

std::string Where(const std::string& host, int port) { return host + ":" + std::to_string(port); }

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

TPmsConnection TPmsConnection::Connect(const std::string& host, int port, std::chrono::milliseconds timeout,
                                       std::string& error, uint32_t from) {
  addrinfo hints{};
  hints.ai_family = AF_INET;  // the interface listens on IPv4 only
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    error = "cannot find host " + host + ": " + ::gai_strerror(rc);
    return {};
  }
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof address);
  ::freeaddrinfo(found);

  TFileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.Valid()) {
    error = std::string("cannot create a socket: ") + std::strerror(errno);
    return {};
  }
  const int fd = socket.Get();
  if (from != 0) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      error = "cannot connect to " + Where(host, port) + " from the given address: " + std::strerror(errno);
      return {};
    }
  }
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (rc != 0 && errno == EINPROGRESS) {
    const int ready = WaitFor(fd, POLLOUT, TPmsClock::now() + timeout);
    if (ready == 0) {
      error = "cannot connect to " + Where(host, port) + ": no connection within " + SecondsText(timeout);
      return {};
    }
    int soError = 0;
    socklen_t len = sizeof soError;
    if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
    errno = soError;
    rc = soError == 0 ? 0 : -1;
  }
  if (rc != 0) {
    error = "cannot connect to " + Where(host, port) + ": " + std::strerror(errno);
    return {};
  }
  // Nobody listening on a local port in the ephemeral range, the kernel may
  // give the client that very port and connect the socket to itself. That
  // is no server: it is refused, and the port is let go at once, before it
  // keeps the server that is about to bind it from starting.
  sockaddr_in local{};
  socklen_t localLength = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
      local.sin_port == address.sin_port && local.sin_addr.s_addr == address.sin_addr.s_addr) {
    errno = ECONNREFUSED;
    error = "cannot connect to " + Where(host, port) + ": " + std::strerror(errno);
    return {};
  }
  return TPmsConnection(std::move(socket));
}

bool TPmsConnection::Send(std::string_view bytes, TPmsClock::time_point deadline) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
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

bool TPmsConnection::SendRequest(std::string_view request, TPmsClock::time_point deadline) {
  std::string message;
  message.reserve(request.size() + 1);
  message += request;
  message.push_back('\0');
  return Send(message, deadline);
}

void TPmsConnection::ShutdownWrite() { ::shutdown(fd_.Get(), SHUT_WR); }

long TPmsConnection::Fill(TPmsClock::time_point deadline) {
  if (!pending_.empty()) return static_cast<long>(pending_.size());
  char buffer[65536];
  for (;;) {
    const int ready = WaitFor(fd_.Get(), POLLIN, deadline);
    if (ready == 0) return -2;
    if (ready < 0) return -1;
    const ssize_t n = ::recv(fd_.Get(), buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n > 0) pending_.assign(buffer, static_cast<size_t>(n));
    return n;
  }
}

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

void TPmsConnection::Close() {
  fd_.Close();
  pending_.clear();
}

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
    if (errno == ETIMEDOUT) {
      result.Status = TExchange::TStatus::TimedOut;
      result.Error = timeoutText + " (the request was not taken)";
    } else {
      // The server may have refused an over-long request and closed.
      result.Status = TExchange::TStatus::NoAnswer;
      result.Error = "the server at " + where + " closed the connection before the request was sent: " +
                     std::strerror(errno);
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
      result.Status = result.Answer.empty() ? TExchange::TStatus::NoAnswer : TExchange::TStatus::Incomplete;
      result.Error = "the connection to " + where + " failed: " + std::strerror(reply.Error);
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
