// Every raw socket call of the program lives here: Socket.cpp for POSIX,
// SocketWin.cpp for Winsock. IPv4 and TCP only. Error numbers are errno
// values on both (Winsock's codes are mapped to them).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/FileSystem.h"

namespace orv {

// A socket call failed. what() is the system's reason ("Address already in use").
class TSocketError : public TError {
 public:
  explicit TSocketError(int error);
  int Error() const { return error_; }

 private:
  int error_;
};

#ifdef _WIN32
// Owns one Winsock SOCKET and closes it when destroyed (SocketWin.cpp): the
// Windows counterpart of TFileDescriptor, which a SOCKET does not fit (it is
// an unsigned handle, and closesocket is not close). Movable, not copyable.
class TSocketHandle {
 public:
  TSocketHandle() = default;
  explicit TSocketHandle(uintptr_t socket) : socket_(socket) {}
  ~TSocketHandle();
  TSocketHandle(TSocketHandle&& other) noexcept;
  TSocketHandle& operator=(TSocketHandle&& other) noexcept;
  TSocketHandle(const TSocketHandle&) = delete;
  TSocketHandle& operator=(const TSocketHandle&) = delete;

  uintptr_t Get() const { return socket_; }
  bool Valid() const { return socket_ != kInvalid; }
  // Closes the socket now; false (errno set) when closesocket failed. The
  // socket is gone either way. True when there was none.
  bool Close();

  static constexpr uintptr_t kInvalid = ~uintptr_t{0};  // INVALID_SOCKET

 private:
  uintptr_t socket_ = kInvalid;
};
using TSocketOwner = TSocketHandle;
using TNativeSocket = uintptr_t;
#else
using TSocketOwner = TFileDescriptor;
using TNativeSocket = int;
#endif

using TDeadline = std::optional<std::chrono::steady_clock::time_point>;  // none: no limit

constexpr uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1, host byte order

// Owns one socket descriptor and closes it when destroyed. Movable, not
// copyable. Calls interrupted by a signal are retried. An object is used by
// one thread at a time.
class TSocket {
 public:
  TSocket() = default;

  // A non-blocking listening socket on all local IPv4 addresses (SO_REUSEADDR
  // on). Port 0 binds a free port. Throws TSocketError.
  static TSocket ListenTcp4(int port);
  // A blocking connection to address:port (host byte order), from
  // localAddress when it is not 0. Throws TSocketError.
  static TSocket ConnectTcp4(uint32_t address, int port, uint32_t localAddress = 0);

  bool Valid() const { return fd_.Valid(); }
  void Close();

  // The local port the socket is bound to; 0 when unknown.
  int LocalPort() const;

  // Takes one pending connection of a listening socket as a blocking socket
  // and stores the peer's IPv4 address (host byte order). On failure returns
  // an invalid socket and stores the errno value in error (EAGAIN: none pending).
  TSocket Accept(uint32_t& peerAddress, int& error) const;

  // recv() / recv(MSG_PEEK): bytes read, 0 at the peer's end, -1 with errno set.
  ssize_t Receive(void* buffer, size_t length);
  ssize_t Peek(void* buffer, size_t length);

  // Sends the bytes with one send() (more only if the kernel takes part of
  // them). Returns false when the peer has gone (EPIPE, ECONNRESET) or on any
  // other failure. Never raises SIGPIPE.
  bool SendAll(std::string_view bytes);

  // True when the peer has closed its end (a clean close or a reset) by
  // now; never waits. Bytes it sent and we have not read do not mean it has
  // gone - though where the system cannot see an end behind them (Windows),
  // such a peer counts as present.
  bool PeerGone() const;

  void ShutdownWrite();  // no more sending: the peer reads its end after our data
  void ShutdownBoth();

  // Waits until data (or the peer's end) can be read, or the deadline passes.
  enum class TWait { Readable, TimedOut, Failed };
  TWait WaitReadable(TDeadline deadline) const;

 private:
  explicit TSocket(TNativeSocket fd) : fd_(fd) {}
  friend class TWakeSignal;
  TSocketOwner fd_;
};

// A level-triggered wake-up other threads can wait on together with a socket:
// once raised it stays raised until cleared. Raise() may be called from any
// thread; Clear() and the waits from one thread at a time.
class TWakeSignal {
 public:
  TWakeSignal();  // throws TSocketError when no pipe (Windows: loopback socket) can be made
  TWakeSignal(const TWakeSignal&) = delete;
  TWakeSignal& operator=(const TWakeSignal&) = delete;

  void Raise();
  void Clear();
  bool Raised() const { return raised_.load(); }

  enum class TWait { Readable, Signalled, TimedOut, Failed };
  // Waits until the socket is readable, the signal is raised or the deadline
  // passes. A raised signal wins over a readable socket.
  TWait WaitReadable(const TSocket& socket, TDeadline deadline) const;

 private:
  TSocketOwner readFd_;  // Windows: one UDP socket sending to itself
  TSocketOwner writeFd_;  // Windows: unused
  std::atomic<bool> raised_{false};
};

// "a.b.c.d" for an address in host byte order.
std::string FormatIPv4(uint32_t address);

}  // namespace orv
