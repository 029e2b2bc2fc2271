#include "FloorServerUnit.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace orv::bench {
namespace {

// The program's own request limit; the floor keeps it so that it reads no
// less than the program has to.
constexpr size_t kMaxRequestBytes = 16384;

void Serve(TFileDescriptor socket, const std::string& answer) {
  char buffer[kMaxRequestBytes + 1];
  size_t total = 0;
  for (;;) {
    const long n = Receive(socket, buffer, sizeof buffer);
    if (n <= 0) return;  // the client left before its zero byte
    if (std::memchr(buffer, 0, static_cast<size_t>(n))) break;
    total += static_cast<size_t>(n);
    if (total > kMaxRequestBytes) return;
  }
  SendAll(socket, answer);
}  // closed here

}  // namespace

std::string FloorAnswer() {
  std::string answer =
      "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>读卡成功</ResultMessage>"
      "<CardNo>1</CardNo></DoorResponse>";
  answer.push_back('\0');
  return answer;
}

TFloorServer::TFloorServer(int port) : listen_(ListenLoopback(port, SOMAXCONN)) {
  if (!listen_.Valid()) throw std::runtime_error(std::string("floor server cannot listen: ") + std::strerror(errno));
  port_ = LocalPort(listen_);
}

void TFloorServer::Run() {
  const std::string answer = FloorAnswer();
  for (;;) {
    TFileDescriptor client(::accept4(listen_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.Valid()) {
      if (errno != EINTR && errno != ECONNABORTED) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    try {
      std::thread(Serve, std::move(client), std::cref(answer)).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the connection closes with the lost argument.
    }
  }
}

}  // namespace orv::bench
