/*
 * Wraps POSIX sockets for IPv4 TCP. A listening socket is non-blocking, while accepted and
 * connected ones are blocking, and calls interrupted by a signal are retried. Waits go through
 * poll with an optional steady-clock deadline that is turned into a millisecond time-out on each
 * pass, so a retry after EINTR waits only for the time still left. TWakeSignal puts a non-blocking
 * pipe into the same poll as the socket, so another thread can cut a wait short: Raise writes to
 * the pipe and Clear drains it.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace orv {

namespace {

// Milliseconds left until the deadline, rounded up so a short wait does not
// turn into a busy loop; -1 without a deadline.
int PollTimeout(TDeadline deadline) {
  if (!deadline) return -1;
  const auto left = *deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // For example, 0.3 ms left gives 1 rather than 0.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Polls until something is ready or the deadline passes: the number of ready
// descriptors, 0 on time-out, -1 on failure.
int PollUntil(pollfd* fds, nfds_t count, TDeadline deadline) {
  for (;;) {
    const int n = ::poll(fds, count, PollTimeout(deadline));
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

sockaddr_in MakeAddress(uint32_t address, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The callers have checked the port against 0..65535, so the cast loses nothing. Port and
  // address are both turned into network byte order.
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(address);
  return addr;
}

}  // namespace

TSocketError::TSocketError(int error) : TError(std::strerror(error)), error_(error) {}

void TSocket::Close() { fd_.Close(); }

TSocket TSocket::ListenTcp4(int port) {
  if (port < 0 || port > 65535) throw TSocketError(EINVAL);
  // Non-blocking, so Accept reports EAGAIN instead of waiting when no connection is pending.
  // SOCK_CLOEXEC keeps the socket out of programs started by exec.
  TSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.Valid()) throw TSocketError(errno);
  const int on = 1;
  // SO_REUSEADDR lets a restarted program bind the port while old connections on it are still in
  // TIME_WAIT.
  if (::setsockopt(s.fd_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) throw TSocketError(errno);
  const sockaddr_in addr = MakeAddress(INADDR_ANY, port);
  if (::bind(s.fd_.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) throw TSocketError(errno);
  if (::listen(s.fd_.Get(), SOMAXCONN) != 0) throw TSocketError(errno);
  return s;
}

TSocket TSocket::ConnectTcp4(uint32_t address, int port, uint32_t localAddress) {
  if (port < 0 || port > 65535) throw TSocketError(EINVAL);
  TSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.Valid()) throw TSocketError(errno);
  if (localAddress != 0) {
    // Port 0 fixes only the source address; the kernel picks a free local port.
    const sockaddr_in local = MakeAddress(localAddress, 0);
    if (::bind(s.fd_.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) throw TSocketError(errno);
  }
  const sockaddr_in addr = MakeAddress(address, port);
  if (::connect(s.fd_.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // An interrupted connect goes on in the background; wait for its outcome.
    if (errno != EINTR) throw TSocketError(errno);
    // POLLOUT comes once the connect has finished, whether it succeeded or not. SO_ERROR then
    // tells which, 0 meaning connected.
    pollfd p{s.fd_.Get(), POLLOUT, 0};
    if (PollUntil(&p, 1, std::nullopt) < 0) throw TSocketError(errno);
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(s.fd_.Get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) throw TSocketError(errno);
    if (error != 0) throw TSocketError(error);
  }
  return s;
}

int TSocket::LocalPort() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  // After ListenTcp4(0), this reports the port the kernel chose.
  if (::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

TSocket TSocket::Accept(uint32_t& peerAddress, int& error) const {
  for (;;) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // No SOCK_NONBLOCK here, so the accepted socket blocks even though the listener does not.
    const int fd = ::accept4(fd_.Get(), reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
    if (fd >= 0) {
      peerAddress = ntohl(addr.sin_addr.s_addr);
      error = 0;
      return TSocket(fd);
    }
    if (errno == EINTR) continue;
    error = errno;
    return TSocket();
  }
}

ssize_t TSocket::Receive(void* buffer, size_t length) {
  for (;;) {
    const ssize_t n = ::recv(fd_.Get(), buffer, length, 0);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool TSocket::PeerGone() const {
  // POLLRDHUP: the peer's end has come, even behind bytes not yet read.
  pollfd p{fd_.Get(), POLLIN | POLLRDHUP, 0};
  // A deadline of now gives a zero time-out, so poll only checks and never waits.
  if (PollUntil(&p, 1, std::chrono::steady_clock::now()) <= 0) return false;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
  char byte = 0;
  for (;;) {
    const ssize_t n = ::recv(fd_.Get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return false;  // more bytes after the request: still there
    if (n == 0) return true;
    if (errno == EINTR) continue;
    // An error other than "nothing to read", ECONNRESET for example, also counts as the peer
    // having gone.
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

ssize_t TSocket::Peek(void* buffer, size_t length) {
  for (;;) {
    const ssize_t n = ::recv(fd_.Get(), buffer, length, MSG_PEEK);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool TSocket::SendAll(std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a vanished peer into EPIPE even where SIGPIPE is not ignored. After a
    // partial send, the loop sends the rest from the new offset.
    const ssize_t n = ::send(fd_.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;  // EPIPE / ECONNRESET: the client has gone
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

void TSocket::ShutdownWrite() { ::shutdown(fd_.Get(), SHUT_WR); }

void TSocket::ShutdownBoth() { ::shutdown(fd_.Get(), SHUT_RDWR); }

TSocket::TWait TSocket::WaitReadable(TDeadline deadline) const {
  pollfd p{fd_.Get(), POLLIN, 0};
  const int n = PollUntil(&p, 1, deadline);
  if (n < 0) return TWait::Failed;
  if (n == 0) return TWait::TimedOut;
  return TWait::Readable;  // POLLHUP/POLLERR too: the next read reports the end
}

TWakeSignal::TWakeSignal() {
  int fds[2];
  // Both ends are non-blocking, so Raise never blocks on a full pipe and Clear stops at EAGAIN
  // instead of waiting.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw TSocketError(errno);
  readFd_ = TFileDescriptor(fds[0]);
  writeFd_ = TFileDescriptor(fds[1]);
}

void TWakeSignal::Raise() {
  // The flag is set before the byte is written, so a waiter woken by the byte already sees
  // Raised() true.
  raised_.store(true);
  const char byte = 1;
  // A full pipe is already readable, so EAGAIN needs nothing more.
  while (::write(writeFd_.Get(), &byte, 1) < 0 && errno == EINTR) {
  }
}

void TWakeSignal::Clear() {
  raised_.store(false);
  char buffer[256];
  for (;;) {
    // Drains the pipe 256 bytes per pass until it is empty.
    const ssize_t n = ::read(readFd_.Get(), buffer, sizeof buffer);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;  // empty (EAGAIN)
  }
}

TWakeSignal::TWait TWakeSignal::WaitReadable(const TSocket& socket, TDeadline deadline) const {
  pollfd p[2] = {{readFd_.Get(), POLLIN, 0}, {socket.fd_.Get(), POLLIN, 0}};
  const int n = PollUntil(p, 2, deadline);
  if (n < 0) return TWait::Failed;
  if (n == 0) return TWait::TimedOut;
  // The pipe is checked first, so a raised signal wins even when the socket is readable too.
  if (p[0].revents != 0) return TWait::Signalled;
  return TWait::Readable;
}

std::string FormatIPv4(uint32_t address) {
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace orv
