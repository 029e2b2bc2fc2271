// What the listener and the request handlers share: the connection a handler
// answers on, the activity view, and the handler contract.
#pragma once

#include <exception>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DateTime.h"

namespace orv {

// A card issued for a request, as the main window's status bar shows it.
struct TIssuedCard {
  std::string RoomKey;  // building, floor and room joined: 000101
  TDateTime Time;       // when the encoder was done
  bool Succeeded = false;
  int64_t CardNo = 0;
};

// The main window's activity view (InfoMemo). Handlers hold it but never
// write lines to it; only the listener appends its start and stop lines.
class TActivityView {
 public:
  virtual ~TActivityView() = default;
  virtual void AppendLine(const std::string& line) = 0;
  // A request's card issue is over, issued or refused. Called on the
  // request's thread; it adds no line to the view. Does nothing unless the
  // view shows it somewhere else (the window's status bar).
  virtual void CardIssued(const TIssuedCard& card) {}
  // True for a view that writes each line it shows to the daily log as well
  // (a service's, whose output nobody reads): a line the log must hold is
  // then not written there a second time.
  virtual bool LogsLines() const { return false; }
};

// The connection one request came on, as the handler sees it.
class TConnection {
 public:
  virtual ~TConnection() = default;
  // Writes the bytes in one write. Returns false when the client has gone;
  // never throws, never raises SIGPIPE.
  virtual bool Write(std::string_view bytes) = 0;
  // True when the client has closed the connection (or reset it) by now:
  // nobody waits for the answer any more. Never waits, never throws. Bytes
  // the client sent after its request do not make it gone.
  virtual bool ClientGone() const { return false; }
};

// Writes a handler's answer and the zero byte that ends it, in one write. A
// client that has gone is not the handler's failure: a write that fails, or
// a connection that throws, is ignored.
inline void SendAnswer(TConnection& Connection, std::string_view answer) {
  std::string bytes;
  bytes.reserve(answer.size() + 1);
  bytes += answer;
  bytes.push_back('\0');
  try {
    Connection.Write(bytes);
  } catch (const std::exception&) {
  }
}

// One handler serves one connection: constructed with the activity view,
// HandleMessage called once with the decoded request, then freed. It writes
// at most one answer and does not close the connection. An exception that
// escapes HandleMessage ends the connection without an answer.
class TMessageHandler {
 public:
  virtual ~TMessageHandler() = default;
  virtual void HandleMessage(TConnection& Connection, const std::string& Text) = 0;
};

}  // namespace orv
