// The least a server can do for the door-lock protocol: accept, read up to
// the zero byte, write one fixed answer, close, on one thread per
// connection. It parses nothing, logs nothing and touches no file, so its
// figures are the machine's floor for this protocol.
#pragma once

#include <string>

#include "LoopbackUnit.h"

namespace orv::bench {

// The answer the floor gives every request: a successful card read.
std::string FloorAnswer();

class TFloorServer {
 public:
  // Binds 127.0.0.1:port (0: any free port). Throws std::runtime_error when it cannot.
  explicit TFloorServer(int port);
  TFloorServer(const TFloorServer&) = delete;
  TFloorServer& operator=(const TFloorServer&) = delete;

  int Port() const { return port_; }

  // Accepts until the process ends; each connection is served on a detached
  // thread of its own, like the program's listener does.
  [[noreturn]] void Run();

 private:
  TFileDescriptor listen_;
  int port_ = 0;
};

}  // namespace orv::bench
