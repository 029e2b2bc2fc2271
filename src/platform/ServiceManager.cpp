// The POSIX side of ServiceManager.h: systemd's notification protocol, one
// datagram of "KEY=value" lines to the AF_UNIX socket named in $NOTIFY_SOCKET
// (a path, or an abstract name when it starts with "@").
#include "platform/ServiceManager.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/FileSystem.h"
#include "platform/SystemErrorText.h"

namespace orv {
namespace {

constexpr std::chrono::milliseconds kShortestWatchdogInterval{10};
constexpr std::chrono::milliseconds kLongestWatchdogInterval{std::chrono::minutes(10)};

// Where $NOTIFY_SOCKET points, ready for sendto.
struct TNotifyAddress {
  sockaddr_un Address{};
  socklen_t Length = 0;
};

// No value when the variable is unset or empty (nobody listens), or names
// neither an absolute path nor an abstract name that fits the address.
std::optional<TNotifyAddress> NotifyAddress(std::string& problem) {
  const char* name = std::getenv("NOTIFY_SOCKET");
  if (!name || !*name) return std::nullopt;
  const std::string text = name;
  TNotifyAddress to;
  to.Address.sun_family = AF_UNIX;
  if ((text[0] != '/' && text[0] != '@') || text.size() < 2 || text.size() > sizeof to.Address.sun_path - 1) {
    problem = "NOTIFY_SOCKET 的值无效: " + text;
    return std::nullopt;
  }
  std::memcpy(to.Address.sun_path, text.data(), text.size());
  // An abstract name starts with a zero byte and is exactly as long as given.
  if (text[0] == '@') to.Address.sun_path[0] = '\0';
  to.Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + text.size() + (text[0] == '/' ? 1 : 0));
  return to;
}

// Sends the message to the manager, if one listens. Never waits: a manager
// whose queue is full loses the message rather than holding up the caller.
void Notify(const char* message) {
  std::string problem;
  const std::optional<TNotifyAddress> to = NotifyAddress(problem);
  if (!to) {
    if (!problem.empty()) ReportServiceFailure("无法通知 systemd（" + std::string(message) + "）：" + problem);
    return;
  }
  const TFileDescriptor socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  ssize_t sent = -1;
  if (socket.Valid()) {
    sent = ::sendto(socket.Get(), message, std::strlen(message), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&to->Address), to->Length);
  }
  if (sent < 0) {
    const int error = errno;
    ReportServiceFailure("无法通知 systemd（" + std::string(message) + "）：" + SystemErrorText(error));
  }
}

// A whole decimal number above zero, or no value.
std::optional<unsigned long long> PositiveNumber(const char* text) {
  if (!text || *text < '0' || *text > '9') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value == 0) return std::nullopt;
  return value;
}

}  // namespace

void ServiceReady() { Notify("READY=1"); }

void ServiceStopping() { Notify("STOPPING=1"); }

void ServiceAlive() { Notify("WATCHDOG=1"); }

std::chrono::milliseconds ServiceWatchdogInterval() {
  const std::optional<unsigned long long> usec = PositiveNumber(std::getenv("WATCHDOG_USEC"));
  if (!usec) return std::chrono::milliseconds::zero();
  // The watchdog is meant for another process of the unit when it names one.
  const char* pid = std::getenv("WATCHDOG_PID");
  if (pid && *pid) {
    const std::optional<unsigned long long> watched = PositiveNumber(pid);
    if (!watched || *watched != static_cast<unsigned long long>(::getpid())) return std::chrono::milliseconds::zero();
  }
  // Half the time systemd allows, as it advises, within bounds: telling it
  // more often than every ten minutes costs nothing and keeps "now + interval"
  // far from the clock's end (WatchdogSec=600y would overflow it, and the
  // wait would return at once, for ever); faster than every 10 ms would only
  // spin, and no manager can watch that closely anyway.
  const unsigned long long half = *usec / 2000;
  return std::clamp(std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
                        std::min<unsigned long long>(half, kLongestWatchdogInterval.count()))),
                    kShortestWatchdogInterval, kLongestWatchdogInterval);
}

}  // namespace orv
