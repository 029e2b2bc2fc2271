// The few loopback socket calls the floor server and the benchmark share.
// Kept apart from the program's own socket layer on purpose: the floor
// server must not change when the program does. Clients talk to the
// interface through the PMS client (tools/PmsClientUnit.h).
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/FileSystem.h"

namespace orv::bench {

// A blocking TCP listener on 127.0.0.1 (port 0: any free port). Invalid on failure.
TFileDescriptor ListenLoopback(int port, int backlog);
// The local port of a bound socket, 0 when unknown.
int LocalPort(const TFileDescriptor& socket);
// Sends everything (retrying on EINTR, never raising SIGPIPE); false on failure.
bool SendAll(const TFileDescriptor& socket, std::string_view bytes);
// recv() retried on EINTR: bytes read, 0 at the peer's end, -1 on failure.
long Receive(const TFileDescriptor& socket, void* buffer, size_t length);

// A port that was free on 127.0.0.1 a moment ago.
int FreeLoopbackPort();

}  // namespace orv::bench
