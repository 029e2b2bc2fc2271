// The PMS's side of the interface: a connection as a PMS makes it (connect
// within a time-out, send the request text and one zero byte, read the answer
// up to its zero byte or the server's close, every wait bounded), and one
// whole exchange on it. pms-send, the benchmark and the tests all talk to the
// interface through this unit. It needs no part of the server, so a client
// does not change when the server does.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Socket.h"

namespace orv::tools {

using TPmsClock = std::chrono::steady_clock;

// One TCP connection to the interface over IPv4. Owns its socket and closes
// it when destroyed. Movable, not copyable; used by one thread at a time.
// Calls interrupted by a signal are retried; nothing raises SIGPIPE.
class TPmsConnection {
 public:
  // How a read ended.
  enum class TEnd {
    ZeroByte,  // the answer's zero byte arrived (ReadAnswer only)
    Closed,    // the server closed the connection
    Reset,     // the connection failed, most often reset by the server; Error says why
    TimedOut,  // the deadline passed first
  };
  struct TReply {
    std::string Bytes;  // ReadAnswer: the text before the zero byte; ReadUntilClosed: every byte
    TEnd End = TEnd::TimedOut;
    int Error = 0;  // the errno value when End is Reset
  };

  TPmsConnection() = default;  // not connected

  // Connects to host:port (an IPv4 address or a host name), from the local
  // IPv4 address `from` (host byte order, e.g. 0x7F000002 for 127.0.0.2)
  // when it is not 0, within the time-out. On failure the result is not
  // connected and error holds a sentence for the operator naming host:port.
  static TPmsConnection Connect(const std::string& host, int port, std::chrono::milliseconds timeout,
                                std::string& error, uint32_t from = 0);

  bool Connected() const { return fd_.Valid(); }

  // Sends the bytes as they are: a test may send half a request, or more
  // after its zero byte. False when the server has gone (errno says why) or
  // the deadline passed first (errno ETIMEDOUT).
  bool Send(std::string_view bytes, TPmsClock::time_point deadline);
  // The request text and its zero byte, together as a PMS sends them. The
  // text must not hold a zero byte of its own if it is to arrive whole.
  bool SendRequest(std::string_view request, TPmsClock::time_point deadline);
  // No more sending; the server reads its end after our bytes.
  void ShutdownWrite();

  // Reads up to the answer's zero byte, the server's end or the deadline.
  // Bytes after the zero byte stay for the next read.
  TReply ReadAnswer(TPmsClock::time_point deadline);
  // Reads everything until the server ends the connection or the deadline.
  TReply ReadUntilClosed(TPmsClock::time_point deadline);
  // For a peer that streams records instead of answering once: appends what
  // has arrived (waiting until the deadline for the first byte) to out.
  // Bytes appended (>0), 0 at the server's end, -1 failed (errno), -2 timed out.
  long ReadSome(std::string& out, TPmsClock::time_point deadline);

  void Close();

 private:
  explicit TPmsConnection(TSocketOwner fd) : fd_(std::move(fd)) {}
  // Reads once into pending_ when it is empty: >0 bytes read (or pending),
  // 0 at the server's end, -1 failed (errno), -2 timed out.
  long Fill(TPmsClock::time_point deadline);
  // Reads until the zero byte (when toZeroByte), the server's end or the deadline.
  TReply Read(TPmsClock::time_point deadline, bool toZeroByte);

  TSocketOwner fd_;  // a descriptor; on Windows a Winsock SOCKET
  std::string pending_;  // read but not yet handed out
};

// True once something accepts connections on 127.0.0.1:port, trying again
// after each retry interval until the time-out passes. Every try takes a
// client port: the shorter the interval, the likelier one of them is the
// very port the server is about to bind.
bool WaitAccepting(int port, std::chrono::milliseconds timeout,
                   std::chrono::microseconds retry = std::chrono::milliseconds(20));

struct TExchange {
  enum class TStatus {
    Answered,       // Answer holds the text before the answer's zero byte
    ConnectFailed,  // no connection (unknown host, refused, connect time-out)
    NoAnswer,       // the server closed or reset the connection without answering
    TimedOut,       // no complete answer within the answer time-out
    Incomplete,     // the server closed after part of an answer, without its zero byte
  };
  TStatus Status = TStatus::ConnectFailed;
  std::string Answer;  // also what arrived of an incomplete answer
  std::string Error;   // a sentence for the operator when Status is not Answered
};

struct TExchangeSettings {
  std::string Host = "127.0.0.1";  // IPv4 address or host name
  int Port = 8886;
  std::chrono::milliseconds ConnectTimeout{5000};
  std::chrono::milliseconds AnswerTimeout{30000};  // from the moment the request is sent
};

// Makes one exchange: connect, send the request and its zero byte, read the
// answer. Never throws for network trouble: it is in the result.
TExchange ExchangeRequest(const TExchangeSettings& settings, std::string_view request);

}  // namespace orv::tools
