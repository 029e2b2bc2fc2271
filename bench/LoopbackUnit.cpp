/*
 * Thin POSIX socket helpers for IPv4 loopback: a listener, its bound port, send and receive loops
 * that ride out signal interruptions, and a free-port probe built from the first two.
 */
#include "LoopbackUnit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace orv::bench {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port and address go in network byte order.
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

TFileDescriptor ListenLoopback(int port, int backlog) {
  // SOCK_CLOEXEC keeps the socket out of processes started later with exec.
  TFileDescriptor s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.Valid()) return {};
  const int on = 1;
  ::setsockopt(s.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in addr = Loopback(port);
  if (::bind(s.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return {};
  if (::listen(s.Get(), backlog) != 0) return {};
  return s;
}

int LocalPort(const TFileDescriptor& socket) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

bool SendAll(const TFileDescriptor& socket, std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, so the loop resumes at the offset; MSG_NOSIGNAL makes
    // a closed peer fail with an error instead of raising SIGPIPE.
    const ssize_t n = ::send(socket.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

long Receive(const TFileDescriptor& socket, void* buffer, size_t length) {
  for (;;) {
    const ssize_t n = ::recv(socket.Get(), buffer, length, 0);
    if (n >= 0 || errno != EINTR) return n;
  }
}

int FreeLoopbackPort() {
  // Port 0 lets the system pick; the port is only known to be free while this listener holds it.
  const TFileDescriptor s = ListenLoopback(0, 1);
  return s.Valid() ? LocalPort(s) : 0;
}

}  // namespace orv::bench
