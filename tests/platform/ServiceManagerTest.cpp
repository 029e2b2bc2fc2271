// The watchdog interval systemd's environment gives. The messages themselves
// are tested against the real program (tests/reliability/ServiceWatchdogTest.cpp).
#include "platform/ServiceManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace orv {
namespace {

using namespace std::chrono_literals;

// Sets the variables for one case (nullptr: unset) and clears them after.
class TWatchdogEnvironment {
 public:
  TWatchdogEnvironment(const char* usec, const char* pid) {
    Set("WATCHDOG_USEC", usec);
    Set("WATCHDOG_PID", pid);
  }
  ~TWatchdogEnvironment() {
    ::unsetenv("WATCHDOG_USEC");
    ::unsetenv("WATCHDOG_PID");
  }
  TWatchdogEnvironment(const TWatchdogEnvironment&) = delete;
  TWatchdogEnvironment& operator=(const TWatchdogEnvironment&) = delete;

 private:
  static void Set(const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
};

TEST(ServiceManagerTest, WatchdogIntervalIsHalfOfWatchdogUsecForThisProcessOnly) {
  const std::string self = std::to_string(::getpid());
  struct TCase {
    const char* Usec;
    const char* Pid;
    std::chrono::milliseconds Interval;
  };
  const TCase cases[] = {
      {nullptr, nullptr, 0ms},         // nobody watches
      {"30000000", nullptr, 15000ms},  // WatchdogSec=30
      {"30000000", "", 15000ms},
      {"30000000", self.c_str(), 15000ms},
      {"30000000", "1", 0ms},          // meant for another process of the unit
      {"30000000", "12x", 0ms},
      {"1500", nullptr, 10ms},         // never an interval so short that it spins
      {"20000", nullptr, 10ms},
      {"1200000000", nullptr, 600000ms},  // WatchdogSec=20min: every ten minutes is often enough
      // WatchdogSec=600y, and the largest value: "now + interval" used to
      // overflow, and the program sent tens of thousands of pings a second.
      {"18934560000000000", nullptr, 600000ms},
      {"18446744073709551615", nullptr, 600000ms},
      {"0", nullptr, 0ms},
      {"", nullptr, 0ms},
      {"-5", nullptr, 0ms},
      {"30s", nullptr, 0ms},
      {"99999999999999999999999", nullptr, 0ms},  // out of range
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Usec ? c.Usec : "unset") + " / " + (c.Pid ? c.Pid : "unset"));
    const TWatchdogEnvironment environment(c.Usec, c.Pid);
    EXPECT_EQ(ServiceWatchdogInterval(), c.Interval);
  }
}

}  // namespace
}  // namespace orv
