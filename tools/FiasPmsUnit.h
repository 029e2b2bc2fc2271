// The PMS's side of a FIAS link, for pms-fias, the tests and the benchmark:
// it listens as a PMS's FIAS interface does, takes the key system's
// connection (a newer one replaces it, as a PMS does), performs the link
// start and answers the key system's link tests, and sends key requests and
// reads their answers. Used by one thread; every wait is bounded.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fias/FiasFramerUnit.h"
#include "fias/FiasRecordUnit.h"
#include "platform/Socket.h"

namespace orv::tools {

class TFiasPms {
 public:
  using TClock = std::chrono::steady_clock;
  // Listens on port (0: a free one) on every local IPv4 address. Throws TSocketError.
  explicit TFiasPms(int port = 0);

  int Port() const { return listener_.LocalPort(); }
  // Called with every record that arrives, as it arrives (pms-fias prints them).
  void OnRecord(std::function<void(const fias::TFiasRecord&)> callback) { onRecord_ = std::move(callback); }
  // Sends LC|A0<eft>;<seconds>| after the link start when set.
  void SetKeyTimeout(std::optional<int> seconds) { keyTimeout_ = seconds; }

  // Waits for the key system to connect (unless it is connected), sends LS
  // and completes the link start (its LD, LRs and LA; our LA and, when set,
  // LC). True once the link is active, false when the time-out passed first.
  bool WaitForLink(std::chrono::milliseconds timeout);
  bool Connected() const { return connection_.Valid(); }
  // Takes the key system's connection and says nothing (a PMS that never
  // sends LS): true once connected.
  bool AcceptSilently(std::chrono::milliseconds timeout);

  // Sends one record (framed). False when there is no connection or it
  // failed. An LA is a test of the link: the key system's next LA answers it.
  bool Send(const fias::TFiasRecord& record);
  bool SendRaw(std::string_view bytes);
  // The next record of the given type that arrives (records of other types
  // are kept in Received()); none at the time-out or when the connection ends.
  std::optional<fias::TFiasRecord> WaitFor(std::string_view type, std::chrono::milliseconds timeout);
  // Reads whatever arrives for the given time (nothing is waited for); a
  // key system that connects again meanwhile gets LS.
  void Pump(std::chrono::milliseconds time);
  // Closes the connection, as a PMS that stops does; the listener stays.
  void Drop();
  // Stops listening as well (a PMS that is down).
  void StopListening();
  void Listen(int port);

  // Every record received so far, in order.
  const std::vector<fias::TFiasRecord>& Received() const { return received_; }
  // LD records seen, for checking the link start.
  int LinkStarts() const { return linkStarts_; }

 private:
  // Reads once (or accepts a newer connection) until the deadline; false when
  // nothing came or the connection ended.
  bool ReadOnce(TClock::time_point deadline);
  void Take(const fias::TFiasRecord& record);
  bool AcceptNewest(TClock::time_point deadline);

  TSocket listener_;
  TSocket connection_;
  fias::TFiasFramer framer_;
  std::vector<fias::TFiasRecord> received_;
  std::vector<fias::TFiasRecord> pending_;  // arrived, not yet handed out by WaitFor
  std::function<void(const fias::TFiasRecord&)> onRecord_;
  std::optional<int> keyTimeout_;
  bool linkActive_ = false;
  bool awaitingLinkAlive_ = false;  // after LS: the key system's LA ends its link start
  bool awaitingTestAnswer_ = false;  // we sent LA: the key system's next LA answers it
  int linkStarts_ = 0;
};

}  // namespace orv::tools
