// The headless program under systemd: what it tells the service manager
// through $NOTIFY_SOCKET (ready, stopping, alive) and when it goes silent.
// A datagram socket of the test's own stands in for systemd.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <thread>

#include "platform/FileSystem.h"
#include "platform/Socket.h"
#include "reliability/ReliabilitySupport.h"

namespace orv::rel {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr char kCannotNotify[] = "无法通知 systemd";

// One message from the program and when it came.
struct TNote {
  std::string Text;
  TClock::time_point At;
};

// systemd's end of the notification socket: bound at a path in a scratch
// folder or at an abstract name ("@..."), and named in the environment the
// program inherits (with WATCHDOG_USEC when given) until destroyed.
class TFakeSystemd {
 public:
  TFakeSystemd(const std::string& name, std::chrono::microseconds watchdog)
      : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (!fd_.Valid()) throw std::runtime_error("no datagram socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    if (name[0] == '@') address.sun_path[0] = '\0';
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (name[0] == '@' ? 0 : 1));
    if (::bind(fd_.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      throw std::runtime_error("cannot bind " + name + ": " + std::strerror(errno));
    }
    SetEnvironment(name, watchdog);
  }
  ~TFakeSystemd() { ClearEnvironment(); }
  TFakeSystemd(const TFakeSystemd&) = delete;
  TFakeSystemd& operator=(const TFakeSystemd&) = delete;

  static void SetEnvironment(const std::string& name, std::chrono::microseconds watchdog) {
    ::setenv("NOTIFY_SOCKET", name.c_str(), 1);
    if (watchdog.count() > 0) ::setenv("WATCHDOG_USEC", std::to_string(watchdog.count()).c_str(), 1);
  }
  static void ClearEnvironment() {
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    ::unsetenv("WATCHDOG_PID");
  }

  // Every message that arrives within the time, added to Notes().
  void Collect(std::chrono::milliseconds time) {
    const auto end = TClock::now() + time;
    while (TClock::now() < end) ReceiveOne(end);
  }
  // Collects until the text arrives (true) or the time passes.
  bool WaitFor(const std::string& text, std::chrono::milliseconds time) {
    const auto end = TClock::now() + time;
    while (TClock::now() < end) {
      if (ReceiveOne(end) && notes_.back().Text == text) return true;
    }
    return false;
  }
  const std::vector<TNote>& Notes() const { return notes_; }
  size_t Count(const std::string& text) const {
    return static_cast<size_t>(std::count_if(notes_.begin(), notes_.end(), [&](const TNote& n) { return n.Text == text; }));
  }
  // The times at which the text came.
  std::vector<TClock::time_point> Times(const std::string& text) const {
    std::vector<TClock::time_point> times;
    for (const TNote& n : notes_) {
      if (n.Text == text) times.push_back(n.At);
    }
    return times;
  }

 private:
  bool ReceiveOne(TClock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - TClock::now());
    pollfd fd{fd_.Get(), POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) != 1) return false;
    char buffer[4096];
    const ssize_t n = ::recv(fd_.Get(), buffer, sizeof buffer, 0);
    if (n < 0) return false;
    notes_.push_back({std::string(buffer, static_cast<size_t>(n)), TClock::now()});
    return true;
  }

  TFileDescriptor fd_;
  std::vector<TNote> notes_;
};

// The longest time between two neighbours in the list (and from its last to
// the end), zero when it holds fewer than two.
std::chrono::milliseconds LongestGap(const std::vector<TClock::time_point>& times) {
  std::chrono::milliseconds longest{0};
  for (size_t i = 1; i < times.size(); ++i) {
    longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]));
  }
  return longest;
}

std::string AbstractName() { return "@orv-notify-test-" + std::to_string(::getpid()); }

// Ready comes once, and only when the port already accepts: a PMS told by
// systemd that the service runs finds it listening.
TEST(ServiceWatchdogTest, ReadyComesOnceThePortAccepts) {
  TProgramUnderTest program({});
  TFakeSystemd systemd(program.Folder() + "notify", 0us);
  program.Start();
  ASSERT_TRUE(systemd.WaitFor("READY=1", 10s));
  EXPECT_FALSE(program.Send(ReadCardRequest()).empty());
  systemd.Collect(300ms);
  EXPECT_EQ(systemd.Count("READY=1"), 1u);
  EXPECT_EQ(systemd.Count("WATCHDOG=1"), 0u);  // nobody watches: no WATCHDOG_USEC
  EXPECT_EQ(program.Stop(), 0) << program.Errors();
}

// A port taken by another program ends the program with a failure before it
// ever says it is ready, so systemd counts a failed start and restarts it.
TEST(ServiceWatchdogTest, PortTakenEndsWithAFailureAndNeverReady) {
  TScratchFolder folder(false);
  test::InstallProgram(folder.Path());
  test::CreateClientDatabase(folder.Path());
  TSocket taken = TSocket::ListenTcp4(0);
  test::WriteFile(folder.File("Option.ini"),
                  "[SysOption]\r\nDoorlockPortNo=" + std::to_string(taken.LocalPort()) + "\r\n");
  test::WriteFile(folder.File("EncoderSim.ini"), "[Encoder]\r\nCardPresent=1\r\n");
  ::setenv("ENCODERSIM_DIR", folder.Path().c_str(), 1);
  TFakeSystemd systemd(folder.Path() + "notify", 200ms);
  test::TProgramProcess process(folder.Path(), {"--headless"});
  EXPECT_EQ(process.Wait(20s), 1);
  EXPECT_NE(process.Errors().find("端口已被其他程序占用"), std::string::npos) << process.Errors();
  systemd.Collect(200ms);
  EXPECT_EQ(systemd.Count("READY=1"), 0u);
  EXPECT_EQ(systemd.Count("WATCHDOG=1"), 0u);
  // A second instance used to connect to the lock software first: its log
  // said the start went well (and its session could end the first one's).
  const std::string log = test::ReadFile(test::DailyLogPath(folder.Path()));
  EXPECT_EQ(log.find("连接门锁软件成功"), std::string::npos) << log;
  EXPECT_EQ(test::ReadFile(folder.File("EncoderSim.log")).find("StartSession"), std::string::npos);
}

// WatchdogSec=600y and beyond: the interval used to overflow the clock, and
// the program sent about 45,000 pings a second and never saw SIGTERM.
TEST(ServiceWatchdogTest, HugeWatchdogIntervalNeitherSpinsNorMissesTheStop) {
  TProgramUnderTest program({});
  TFakeSystemd systemd(program.Folder() + "notify", 0us);
  ::setenv("WATCHDOG_USEC", "18446744073709551615", 1);
  program.Start();
  ASSERT_TRUE(systemd.WaitFor("READY=1", 10s));
  systemd.Collect(1000ms);
  EXPECT_LE(systemd.Count("WATCHDOG=1"), 1u);
  EXPECT_FALSE(program.Send(ReadCardRequest()).empty());
  EXPECT_EQ(program.Stop(), 0) << program.Errors();
}

// Under a watchdog (here at an abstract socket name) the program says it is
// alive every half of WATCHDOG_USEC while it serves, requests or none; a
// watchdog meant for another process of the unit is none of its business.
TEST(ServiceWatchdogTest, AlivePingsEveryHalfWatchdogTimeOnlyForThisProcess) {
  struct TCase {
    const char* WatchdogPid;  // nullptr: unset
    bool Pings;
  };
  for (const TCase& c : {TCase{nullptr, true}, TCase{"1", false}}) {
    SCOPED_TRACE(c.WatchdogPid ? c.WatchdogPid : "unset");
    TProgramUnderTest program({});
    TFakeSystemd systemd(AbstractName(), 400ms);
    if (c.WatchdogPid) ::setenv("WATCHDOG_PID", c.WatchdogPid, 1);
    program.Start();
    ASSERT_TRUE(systemd.WaitFor("READY=1", 10s));
    std::thread client([&] {
      for (int i = 0; i < 5; ++i) program.Send(ReadCardRequest());
    });
    systemd.Collect(2s);
    client.join();
    if (c.Pings) {
      // Every 200 ms: about ten in two seconds, at least five on a busy machine.
      EXPECT_GE(systemd.Count("WATCHDOG=1"), 5u);
      ORV_EXPECT_TOOK_LESS(LongestGap(systemd.Times("WATCHDOG=1")), 1000ms);
    } else {
      EXPECT_EQ(systemd.Count("WATCHDOG=1"), 0u);
    }
    EXPECT_EQ(program.Stop(), 0) << program.Errors();
  }
}

// The stop is announced when it begins, not when it ends: while a slow card
// is still being issued, systemd already knows the program is stopping (and
// waits for it instead of taking it as hung).
TEST(ServiceWatchdogTest, StoppingComesWhenTheStopBeginsBeforeTheSlowCardEnds) {
  TProgramSetup setup;
  setup.Encoder = "CardPresent=1\r\nNextCardNo=4711\r\nDelayMs=3000\r\n";
  TProgramUnderTest program(setup);
  TFakeSystemd systemd(program.Folder() + "notify", 400ms);
  program.Start();
  ASSERT_TRUE(systemd.WaitFor("READY=1", 10s));
  std::string issued;  // the answer: read once the sending thread is joined
  std::atomic<bool> answered{false};
  std::jthread issue([&] {
    issued = program.Send(IssueCardRequest("R1", "00", "01", "01", "张三", false));
    answered = true;
  });
  std::this_thread::sleep_for(300ms);
  ::kill(program.Pid(), SIGTERM);
  ASSERT_TRUE(systemd.WaitFor("STOPPING=1", 2s));
  EXPECT_FALSE(answered);  // the card is still on the encoder
  EXPECT_EQ(program.Stop(), 0) << program.Errors();
  issue.join();
  EXPECT_EQ(issued, DoorAnswer("200", "发卡成功", 4711));
  systemd.Collect(100ms);
  const auto stopping = systemd.Times("STOPPING=1");
  const auto alive = systemd.Times("WATCHDOG=1");
  ASSERT_EQ(stopping.size(), 1u);
  // Nothing claims the program alive once it has said it stops.
  EXPECT_TRUE(alive.empty() || alive.back() < stopping.front());
}

// Without systemd, or with a socket nobody listens on, the program serves and
// stops as always; a notification that cannot be delivered is logged once.
TEST(ServiceWatchdogTest, NoSystemdOrNobodyListeningChangesNothing) {
  struct TCase {
    const char* Name;
    bool Variables;
    size_t LoggedFailures;
  };
  for (const TCase& c : {TCase{"no variables", false, 0}, TCase{"nobody listening", true, 1}}) {
    SCOPED_TRACE(c.Name);
    TProgramUnderTest program({});
    if (c.Variables) TFakeSystemd::SetEnvironment(program.Folder() + "nobody-here", 200ms);
    program.Start();
    std::this_thread::sleep_for(600ms);  // a few watchdog rounds
    std::string code, message;
    int64_t cardNo = 0;
    EXPECT_TRUE(ParseDoorAnswer(program.Send(ReadCardRequest()), code, message, cardNo));
    EXPECT_EQ(program.Stop(), 0) << program.Errors();
    TFakeSystemd::ClearEnvironment();
    const auto log = ReadLog(program.LogPath());
    EXPECT_EQ(CountLinesContaining(log, kCannotNotify), c.LoggedFailures);
  }
}

// A request stuck at the encoder for longer than HungRequestSeconds makes the
// program stop saying it is alive, so systemd kills and restarts it; one
// within the time does not, and the pings come back once the stuck request
// has ended.
TEST(ServiceWatchdogTest, RequestHeldPastHungRequestSecondsStopsTheAlivePings) {
  struct TCase {
    int DelayMs;
    bool Hung;
  };
  for (const TCase& c : {TCase{800, false}, TCase{5000, true}}) {
    SCOPED_TRACE(c.DelayMs);
    TProgramSetup setup;
    setup.SysOption = "HungRequestSeconds=1\r\n";
    setup.Encoder = "CardPresent=1\r\nCardNo=7\r\nDelayMs=" + std::to_string(c.DelayMs) + "\r\n";
    TProgramUnderTest program(setup);
    TFakeSystemd systemd(program.Folder() + "notify", 200ms);
    program.Start();
    ASSERT_TRUE(systemd.WaitFor("READY=1", 10s));
    std::atomic<bool> answered{false};
    std::thread client([&] {
      program.Send(ReadCardRequest());
      answered = true;
    });
    while (!answered) systemd.Collect(100ms);
    systemd.Collect(1s);  // the pings after the request
    client.join();
    const auto gap = LongestGap(systemd.Times("WATCHDOG=1"));
    const auto log = ReadLog(program.LogPath());
    if (c.Hung) {
      // Silent from one second into the request to its end: about four seconds.
      EXPECT_GT(gap, 2500ms);
      EXPECT_EQ(CountLinesContaining(log, "一个请求占用发卡器或记录库已超过 1 秒"), 1u);
      EXPECT_EQ(CountLinesContaining(log, "接口服务已恢复响应"), 1u);
    } else {
      ORV_EXPECT_TOOK_LESS(gap, 700ms);
      EXPECT_EQ(CountLinesContaining(log, "已超过"), 0u);
    }
    // Alive again after the request.
    const auto times = systemd.Times("WATCHDOG=1");
    ASSERT_FALSE(times.empty());
    EXPECT_GT(times.back(), TClock::now() - 700ms);
    EXPECT_EQ(program.Stop(), 0) << program.Errors();
  }
}

}  // namespace
}  // namespace orv::rel
