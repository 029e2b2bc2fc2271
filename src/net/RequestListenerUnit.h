// The TCP listener: one request and at most one answer per connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/MessageHandlerUnit.h"
#include "net/ConnectionPlacesUnit.h"
#include "platform/Error.h"

namespace orv {

// Binding failed (the text is the system's reason), or the settings are invalid.
class TListenerError : public TError {
 public:
  using TError::TError;
};

struct TListenerSettings {
  int Port = 0;                       // 0 binds a free port (tests)
  int RequestTimeoutSeconds = 30;     // whole request must arrive within it; 0: wait forever
  int MaxConnections = 256;           // connections served at once; a further one is closed at once; below 1: no limit
  // Requests not yet answered from one IPv4 address, and from one IPv4 /24
  // (TConnectionPlaces); below 1: no limit.
  int MaxConnectionsPerClient = 16;
  int MaxConnectionsPerNetwork = 64;
  std::string AllowedClients;         // IPv4 addresses and CIDR ranges, comma-separated; empty: everyone
  std::chrono::milliseconds StopWait{10000};  // how long Deactivate waits before it reports handlers still running
  // Connections turned away (not in AllowedClients, over either cap) are
  // logged at most once per address and reason within this time, with the
  // number of refusals each line stands for (TRefusalLog).
  std::chrono::milliseconds RefusalLogInterval{60000};
};

// Reads a comma-separated list of IPv4 addresses ("10.1.2.3") and CIDR ranges
// ("10.0.0.0/8"); blanks around entries and empty entries are ignored. Throws
// TListenerError naming the first entry that is neither.
std::vector<TAddressRange> ParseAllowedClients(std::string_view list);
// True when the list is empty or one of its ranges holds the address.
bool IsClientAllowed(const std::vector<TAddressRange>& allowed, uint32_t address);

// Listens on all local IPv4 addresses and serves every accepted connection on
// a thread of its own (one that has finished a connection waits a moment for
// the next before it ends, so a busy listener starts few threads): reads up
// to the first zero byte (at most 16384 bytes before it), decodes strict
// UTF-8, hands the text to a fresh handler from the factory, then closes
// politely so the answer is never lost to a reset. A connection from outside
// AllowedClients, or over one of the caps (TConnectionPlaces), is closed at
// once without being read, and the refusal goes to the daily log, throttled
// per address and reason and bounded per day.
class TRequestListener {
 public:
  using THandlerFactory = std::function<std::unique_ptr<TMessageHandler>()>;

  explicit TRequestListener(THandlerFactory factory);
  ~TRequestListener();  // stops if still active
  TRequestListener(const TRequestListener&) = delete;
  TRequestListener& operator=(const TRequestListener&) = delete;

  // Called once when StopWait has passed with handlers still running, with
  // their number; on the stopping thread, while the listener goes on waiting.
  using TOverdue = std::function<void(size_t running)>;

  // Binds and starts accepting. Throws TListenerError with the port and the
  // system's reason in Chinese (BindErrorText).
  void Activate(const TListenerSettings& settings);
  // Stops accepting and ends the connections still reading their request at
  // once, then waits for every running handler to finish: a handler may be
  // using what its caller frees next (the driver, the record store), so none
  // is ever left running. When StopWait passes first, calls overdue, which
  // can turn away the work not yet begun, and waits on. The refusal counts
  // not yet logged are logged. Never throws. Does nothing when not active.
  void Deactivate(const TOverdue& overdue = {});

  bool Active() const;
  int BoundPort() const;             // the port actually bound (useful with Port 0)
  // Requests read whole and handed to a handler that has finished with them,
  // since the last Activate. Any thread.
  uint64_t RequestsServed() const;
  // When the accept thread last came round its loop. While active it comes
  // round at least once a second even with nothing to do, so
  // a time long past means it is stuck and accepts nobody. Any thread.
  std::chrono::steady_clock::time_point LastAcceptRound() const;
  size_t OpenConnections() const;    // connections being served now

 private:
  struct TState;
  std::shared_ptr<TState> state_;
};

// The text of a failed bind: "无法在端口 8886 上监听：端口已被其他程序占用".
std::string BindErrorText(int port, int error);

}  // namespace orv
