// The Winsock side of Socket.h: the same limits and behaviour as the POSIX
// side. Differences Windows imposes, handled here:
//   - Winsock must be started once per process (WSAStartup) before any call;
//   - SO_REUSEADDR would let another program bind the same port and take our
//     connections, so the listener takes the port exclusively instead
//     (SO_EXCLUSIVEADDRUSE; a port in TIME_WAIT can still be bound);
//   - an accepted socket inherits the listener's non-blocking mode, so it is
//     made blocking again;
//   - sockets are kept from child processes (no handle inheritance);
//   - there is no pipe to poll, so the wake signal is a UDP socket on the
//     loopback address that sends to itself.
#include "platform/Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/SystemErrorText.h"
#include "platform/WinSupport.h"

namespace orv {

namespace {

// Starts Winsock for the process the first time a socket is made; it stays
// up until the process ends.
void StartWinsock() {
  static const int started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) throw TSocketError(win::ErrnoFromWin32(static_cast<unsigned long>(started)));
}

int LastError() { return win::ErrnoFromWin32(static_cast<unsigned long>(::WSAGetLastError())); }

SOCKET Native(const TSocketHandle& socket) { return static_cast<SOCKET>(socket.Get()); }

TNativeSocket NewSocket(int type, int protocol) {
  StartWinsock();
  const SOCKET s = ::WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) throw TSocketError(LastError());
  return static_cast<TNativeSocket>(s);
}

bool SetBlocking(const TSocketHandle& fd, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  return ::ioctlsocket(Native(fd), FIONBIO, &nonBlocking) == 0;
}

int PollTimeout(TDeadline deadline) {
  if (!deadline) return -1;
  const auto left = *deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// The number of ready sockets, 0 on time-out, -1 on failure. WSAPoll may
// return early; the deadline is what counts.
int PollUntil(WSAPOLLFD* fds, ULONG count, TDeadline deadline) {
  for (;;) {
    const int n = ::WSAPoll(fds, count, PollTimeout(deadline));
    if (n != 0 || !deadline || std::chrono::steady_clock::now() >= *deadline) return n < 0 ? -1 : n;
  }
}

sockaddr_in MakeAddress(uint32_t address, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(address);
  return addr;
}

}  // namespace

TSocketError::TSocketError(int error) : TError(ErrnoText(error)), error_(error) {}

TSocketHandle::~TSocketHandle() {
  const int saved = errno;
  Close();
  errno = saved;
}

TSocketHandle::TSocketHandle(TSocketHandle&& other) noexcept : socket_(std::exchange(other.socket_, kInvalid)) {}

TSocketHandle& TSocketHandle::operator=(TSocketHandle&& other) noexcept {
  if (this != &other) {
    Close();
    socket_ = std::exchange(other.socket_, kInvalid);
  }
  return *this;
}

bool TSocketHandle::Close() {
  if (!Valid()) return true;
  const bool closed = ::closesocket(static_cast<SOCKET>(std::exchange(socket_, kInvalid))) == 0;
  if (!closed) errno = LastError();
  return closed;
}

void TSocket::Close() { fd_.Close(); }

TSocket TSocket::ListenTcp4(int port) {
  if (port < 0 || port > 65535) throw TSocketError(EINVAL);
  TSocket s(NewSocket(SOCK_STREAM, IPPROTO_TCP));
  const BOOL on = TRUE;
  if (::setsockopt(Native(s.fd_), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) != 0)
    throw TSocketError(LastError());
  const sockaddr_in addr = MakeAddress(INADDR_ANY, port);
  if (::bind(Native(s.fd_), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // A port another socket holds exclusively is refused as "access denied":
    // for the operator it is a port in use, as on POSIX.
    const int error = LastError();
    throw TSocketError(error == EACCES ? EADDRINUSE : error);
  }
  if (::listen(Native(s.fd_), SOMAXCONN) != 0) throw TSocketError(LastError());
  if (!SetBlocking(s.fd_, false)) throw TSocketError(LastError());
  return s;
}

TSocket TSocket::ConnectTcp4(uint32_t address, int port, uint32_t localAddress) {
  if (port < 0 || port > 65535) throw TSocketError(EINVAL);
  TSocket s(NewSocket(SOCK_STREAM, IPPROTO_TCP));
  if (localAddress != 0) {
    const sockaddr_in local = MakeAddress(localAddress, 0);
    if (::bind(Native(s.fd_), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
      throw TSocketError(LastError());
  }
  const sockaddr_in addr = MakeAddress(address, port);
  if (::connect(Native(s.fd_), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    throw TSocketError(LastError());
  return s;
}

int TSocket::LocalPort() const {
  sockaddr_in addr{};
  int len = sizeof addr;
  if (::getsockname(Native(fd_), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

TSocket TSocket::Accept(uint32_t& peerAddress, int& error) const {
  sockaddr_in addr{};
  int len = sizeof addr;
  const SOCKET s = ::accept(Native(fd_), reinterpret_cast<sockaddr*>(&addr), &len);
  if (s == INVALID_SOCKET) {
    error = LastError();
    if (error == EWOULDBLOCK) error = EAGAIN;
    return TSocket();
  }
  TSocket client(static_cast<TNativeSocket>(s));
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  if (!SetBlocking(client.fd_, true)) {
    error = LastError();
    return TSocket();
  }
  peerAddress = ntohl(addr.sin_addr.s_addr);
  error = 0;
  return client;
}

namespace {

ssize_t ReceiveWith(const TSocketHandle& fd, void* buffer, size_t length, int flags) {
  const int n = ::recv(Native(fd), static_cast<char*>(buffer), static_cast<int>(std::min<size_t>(length, INT_MAX)), flags);
  if (n == SOCKET_ERROR) {
    errno = LastError();
    return -1;
  }
  return n;
}

}  // namespace

ssize_t TSocket::Receive(void* buffer, size_t length) { return ReceiveWith(fd_, buffer, length, 0); }

ssize_t TSocket::Peek(void* buffer, size_t length) { return ReceiveWith(fd_, buffer, length, MSG_PEEK); }

bool TSocket::SendAll(std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const int n = ::send(Native(fd_), bytes.data() + sent, static_cast<int>(std::min<size_t>(bytes.size() - sent, INT_MAX)), 0);
    if (n == SOCKET_ERROR) return false;  // WSAECONNRESET and the like: the client has gone
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool TSocket::PeerGone() const {
  WSAPOLLFD p{Native(fd_), POLLRDNORM, 0};
  if (::WSAPoll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR)) return true;
  // Winsock shows no end behind bytes not yet read: with some waiting, the
  // peer counts as present.
  char byte = 0;
  u_long waiting = 0;
  if (::ioctlsocket(Native(fd_), FIONREAD, &waiting) == 0 && waiting > 0) return false;
  const int n = ::recv(Native(fd_), &byte, 1, MSG_PEEK);
  return n == 0 || n == SOCKET_ERROR;
}

void TSocket::ShutdownWrite() { ::shutdown(Native(fd_), SD_SEND); }

void TSocket::ShutdownBoth() { ::shutdown(Native(fd_), SD_BOTH); }

TSocket::TWait TSocket::WaitReadable(TDeadline deadline) const {
  WSAPOLLFD p{Native(fd_), POLLRDNORM, 0};
  const int n = PollUntil(&p, 1, deadline);
  if (n < 0) return TWait::Failed;
  if (n == 0) return TWait::TimedOut;
  return TWait::Readable;  // POLLHUP/POLLERR too: the next read reports the end
}

TWakeSignal::TWakeSignal() {
  // One UDP socket bound to the loopback address and connected to itself:
  // Raise sends it a datagram, Clear reads them all back.
  readFd_ = TSocketHandle(NewSocket(SOCK_DGRAM, IPPROTO_UDP));
  const SOCKET s = Native(readFd_);
  sockaddr_in addr = MakeAddress(kLoopbackAddress, 0);
  int len = sizeof addr;
  if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || !SetBlocking(readFd_, false))
    throw TSocketError(LastError());  // readFd_ closes the socket
}

void TWakeSignal::Raise() {
  raised_.store(true);
  const char byte = 1;
  // A full buffer already holds a datagram, so a failed send needs nothing more.
  ::send(Native(readFd_), &byte, 1, 0);
}

void TWakeSignal::Clear() {
  raised_.store(false);
  char buffer[16];
  while (::recv(Native(readFd_), buffer, sizeof buffer, 0) > 0) {
  }
}

TWakeSignal::TWait TWakeSignal::WaitReadable(const TSocket& socket, TDeadline deadline) const {
  WSAPOLLFD p[2] = {{Native(readFd_), POLLRDNORM, 0}, {Native(socket.fd_), POLLRDNORM, 0}};
  const int n = PollUntil(p, 2, deadline);
  if (n < 0) return TWait::Failed;
  if (n == 0) return TWait::TimedOut;
  if (p[0].revents != 0) return TWait::Signalled;
  return TWait::Readable;
}

std::string FormatIPv4(uint32_t address) {
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace orv
