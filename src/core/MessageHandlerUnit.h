// What the listener and the request handlers share: the connection a handler
// answers on, the activity view, and the handler contract.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// The main window's activity view (InfoMemo). Handlers hold it but never
// write to it; only the listener appends its start and stop lines.
class TActivityView {
 public:
  virtual ~TActivityView() = default;
  virtual void AppendLine(const std::string& line) = 0;
};

// The connection one request came on, as the handler sees it.
class TConnection {
 public:
  virtual ~TConnection() = default;
  // Writes the bytes in one write. Returns false when the client has gone;
  // never throws, never raises SIGPIPE.
  virtual bool Write(std::string_view bytes) = 0;
};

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
