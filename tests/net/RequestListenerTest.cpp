// The listener over real loopback connections, with a handler that records
// what it was given.
#include "host/ListenerControlUnit.h"
#include "host/InterfaceModeUnit.h"
#include "net/RequestListenerUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PmsClientUnit.h"
#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "core/SysOptionUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "host/SharedObjectsOwnerUnit.h"
#include "platform/Socket.h"
#include "support/TestSupport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kAnswer = std::string("<Answer/>") + '\0';

// What the handlers saw, shared by every handler of one listener.
struct TRecorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> texts;
  std::set<std::thread::id> threads;
  int inside = 0;     // handlers in HandleMessage now
  int maxInside = 0;
  int pairs = 0;      // "pair" requests that have arrived
  bool released = false;  // lets "wait" requests finish
  TEncoderAccess encoder;  // the door-lock lock the "encoder" requests take

  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(mutex);
    return texts;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    texts.clear();
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
};

// Answers kAnswer, except: "boom" throws, "pair" waits (bounded) until a
// second handler is inside too, "wait" blocks until released, "big" answers
// one megabyte.
class TRecordingHandler : public TMessageHandler {
 public:
  explicit TRecordingHandler(std::shared_ptr<TRecorder> recorder) : recorder_(std::move(recorder)) {}

  void HandleMessage(TConnection& Connection, const std::string& Text) override {
    {
      std::unique_lock<std::mutex> lock(recorder_->mutex);
      recorder_->texts.push_back(Text);
      recorder_->threads.insert(std::this_thread::get_id());
      ++recorder_->inside;
      recorder_->maxInside = std::max(recorder_->maxInside, recorder_->inside);
      recorder_->changed.notify_all();
      if (Text == "pair") {
        ++recorder_->pairs;
        recorder_->changed.notify_all();
        recorder_->changed.wait_for(lock, 5s, [&] { return recorder_->pairs >= 2; });
      }
      if (Text == "wait") recorder_->changed.wait_for(lock, 10s, [&] { return recorder_->released; });
      --recorder_->inside;
    }
    if (Text == "encoder" || Text == "queued") {
      // Driver work as the door-lock handler does it: under the door-lock
      // lock; "encoder" stays inside until released.
      const TEncoderAccess::THold work(recorder_->encoder);
      std::unique_lock<std::mutex> lock(recorder_->mutex);
      recorder_->texts.push_back(Text + " at the encoder");
      recorder_->changed.notify_all();
      if (Text == "encoder") recorder_->changed.wait_for(lock, 10s, [&] { return recorder_->released; });
    }
    if (Text == "probe") {
      // Whether the client still holds its connection, looked at for up to 2 s.
      bool gone = false;
      for (int i = 0; i < 40 && !gone; ++i) {
        gone = Connection.ClientGone();
        if (!gone) std::this_thread::sleep_for(50ms);
      }
      std::lock_guard<std::mutex> lock(recorder_->mutex);
      recorder_->texts.push_back(gone ? "probe: gone" : "probe: present");
    }
    if (Text == "boom") throw std::runtime_error("handler failed");
    if (Text == "big") {
      Connection.Write(std::string(1 << 20, 'x') + '\0');
    } else {
      Connection.Write(kAnswer);
    }
  }

 private:
  std::shared_ptr<TRecorder> recorder_;
};

TRequestListener::THandlerFactory FactoryFor(std::shared_ptr<TRecorder> recorder) {
  return [recorder] { return std::make_unique<TRecordingHandler>(recorder); };
}

class TRecordingView : public TActivityView {
 public:
  explicit TRecordingView(bool logsLines = false) : logsLines_(logsLines) {}
  void AppendLine(const std::string& line) override {
    lines.push_back(line);
    if (logsLines_) Log(line);  // as a service's view does
  }
  bool LogsLines() const override { return logsLines_; }
  std::vector<std::string> lines;

 private:
  bool logsLines_;
};

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A PMS-like client that can also misbehave: send part of a request, stay
// silent, or send more after the zero byte.
class TTestClient {
 public:
  enum class TEnd { Closed, Reset, TimedOut };
  struct TResult {
    std::string bytes;
    TEnd end;
    std::chrono::milliseconds took;
  };

  // From another loopback address (127.0.0.2 and so on) when from is not 0.
  // Throws TSocketError when nobody listens.
  explicit TTestClient(int port, uint32_t from = 0) {
    std::string error;
    connection_ = tools::TPmsConnection::Connect("127.0.0.1", port, 5s, error, from);
    if (!connection_.Connected()) throw TSocketError(errno);
  }

  void Send(const std::string& bytes) { ASSERT_TRUE(TrySend(bytes)); }
  bool TrySend(const std::string& bytes) { return connection_.Send(bytes, Clock::now() + 10s); }
  void EndSending() { connection_.ShutdownWrite(); }

  // Everything the server sends until it closes, or until the time-out.
  TResult ReadToEnd(std::chrono::milliseconds timeout = 5s) {
    const auto start = Clock::now();
    tools::TPmsConnection::TReply reply = connection_.ReadUntilClosed(start + timeout);
    const TEnd end = reply.End == tools::TPmsConnection::TEnd::Closed  ? TEnd::Closed
                     : reply.End == tools::TPmsConnection::TEnd::Reset ? TEnd::Reset
                                                                       : TEnd::TimedOut;
    return {std::move(reply.Bytes), end, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)};
  }

 private:
  tools::TPmsConnection connection_;
};

std::string Roundtrip(int port, const std::string& request) {
  TTestClient client(port);
  client.Send(request);
  return client.ReadToEnd().bytes;
}

size_t ThreadsOfProcess() {
  std::error_code ec;
  size_t count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++count;
  }
  return count;
}

constexpr uint32_t kSecondLoopback = 0x7F000002;  // 127.0.0.2
constexpr uint32_t kThirdLoopback = 0x7F000003;   // 127.0.0.3

// The refusals a log line stands for: 1 for a first line, the count it names otherwise.
uint64_t RefusalsOf(const std::string& line) {
  const std::string mark = "内又拒绝 ";
  const size_t at = line.find(mark);
  if (at == std::string::npos) return 1;
  return std::stoull(line.substr(at + mark.size()));
}

// The daily log in a scratch folder for one test, put back afterwards.
class TScratchLog {
 public:
  std::vector<std::string> Lines() { return test::LogLinesWithoutStamps(log_.File().FileName()); }

 private:
  test::TTempFolder folder_;
  TProcessLog log_{folder_.File("test.LOG")};
};

class RequestListenerTest : public ::testing::Test {
 protected:
  void Start(TListenerSettings settings = {}) {
    if (settings.RequestTimeoutSeconds == 30) settings.RequestTimeoutSeconds = 5;
    listener_.Activate(settings);
    port_ = listener_.BoundPort();
  }
  bool Idle() { return WaitFor([&] { return listener_.OpenConnections() == 0; }); }

  std::shared_ptr<TRecorder> recorder_ = std::make_shared<TRecorder>();
  TRequestListener listener_{FactoryFor(recorder_)};
  int port_ = 0;
};

TEST_F(RequestListenerTest, FramesAndDecodesOneRequestPerConnection) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> handled;  // the text the handler gets; none: no call
  };
  const std::string limit(16384, 'a');
  const std::vector<Case> cases = {
      {"exactly the limit", limit + '\0', limit},
      {"one byte over the limit", limit + "a" + '\0', std::nullopt},
      {"two requests in one packet", std::string("first\0second\0", 13), "first"},
      {"lone zero byte", std::string(1, '\0'), ""},
      {"CR LF kept", std::string("<a/>\r\n\0", 7), "<a/>\r\n"},
      {"four-byte character", "x\xF0\x9F\x98\x80y" + std::string(1, '\0'), "x\xF0\x9F\x98\x80y"},
      {"Chinese text", "房间" + std::string(1, '\0'), "房间"},
      {"bad continuation byte", "ab\xC3(" + std::string(1, '\0'), ""},
      {"overlong form", "a\xC0\xAF" + std::string(1, '\0'), ""},
      {"surrogate", "a\xED\xA0\x80" + std::string(1, '\0'), ""},
      {"cut-off sequence", "ab\xE4\xB8" + std::string(1, '\0'), ""},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_->Clear();
    TTestClient::TResult result;
    {
      TTestClient client(port_);
      client.Send(c.bytes);
      result = client.ReadToEnd();
    }
    ASSERT_TRUE(Idle());
    EXPECT_NE(result.end, TTestClient::TEnd::TimedOut);
    if (c.handled) {
      EXPECT_EQ(recorder_->Texts(), std::vector<std::string>{*c.handled});
      EXPECT_EQ(result.bytes, kAnswer);
    } else {
      EXPECT_TRUE(recorder_->Texts().empty());
      EXPECT_EQ(result.bytes, "");
    }
  }
}

TEST_F(RequestListenerTest, ClientThatEndsBeforeTheZeroByteGetsNoHandlerCall) {
  Start();
  TTestClient client(port_);
  client.Send("<Request>half");
  client.EndSending();
  const auto result = client.ReadToEnd();
  EXPECT_EQ(result.end, TTestClient::TEnd::Closed);
  EXPECT_EQ(result.bytes, "");
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(recorder_->Texts().empty());
}

TEST_F(RequestListenerTest, ServerClosesRightAfterTheHandlerReturns) {
  Start();
  TTestClient client(port_);
  client.Send(std::string("hello\0", 6));
  // The client keeps its side open; the server's end must still come at once,
  // not after the bounded wait for the client's end.
  const auto result = client.ReadToEnd(5s);
  EXPECT_EQ(result.bytes, kAnswer);
  EXPECT_EQ(result.end, TTestClient::TEnd::Closed);
  ORV_EXPECT_TOOK_LESS(result.took, 900ms);
}

TEST_F(RequestListenerTest, AnswerSurvivesBytesSentAfterTheZeroByte) {
  Start();
  TTestClient client(port_);
  // A big answer is still in flight when the handler returns; unread bytes
  // after the zero byte must not turn the close into a reset that drops it.
  client.Send("big" + std::string(1, '\0') + std::string(65536, 'j'));
  std::this_thread::sleep_for(300ms);
  const auto result = client.ReadToEnd();
  EXPECT_EQ(result.end, TTestClient::TEnd::Closed);
  EXPECT_EQ(result.bytes.size(), (1u << 20) + 1);
  EXPECT_TRUE(result.bytes == std::string(1 << 20, 'x') + '\0');
}

TEST_F(RequestListenerTest, TwoClientsAreServedAtOnceOnTwoThreads) {
  Start();
  std::string answers[2];
  std::thread first([&] { answers[0] = Roundtrip(port_, std::string("pair\0", 5)); });
  std::thread second([&] { answers[1] = Roundtrip(port_, std::string("pair\0", 5)); });
  first.join();
  second.join();
  EXPECT_EQ(answers[0], kAnswer);
  EXPECT_EQ(answers[1], kAnswer);
  std::lock_guard<std::mutex> lock(recorder_->mutex);
  EXPECT_EQ(recorder_->maxInside, 2);
  EXPECT_EQ(recorder_->threads.size(), 2u);
}

TEST_F(RequestListenerTest, ExceptionInHandlerEndsOnlyItsConnection) {
  Start();
  TTestClient waiting(port_);
  waiting.Send("hel");  // another connection, mid-request
  ASSERT_TRUE(WaitFor([&] { return listener_.OpenConnections() == 1; }));

  TTestClient failing(port_);
  failing.Send(std::string("boom\0", 5));
  const auto failed = failing.ReadToEnd();
  EXPECT_EQ(failed.bytes, "");
  EXPECT_NE(failed.end, TTestClient::TEnd::TimedOut);

  waiting.Send(std::string("lo\0", 3));
  EXPECT_EQ(waiting.ReadToEnd().bytes, kAnswer);
  EXPECT_EQ(Roundtrip(port_, std::string("after\0", 6)), kAnswer);
  EXPECT_EQ(recorder_->Texts(), (std::vector<std::string>{"boom", "hello", "after"}));
}

TEST_F(RequestListenerTest, RequestTimeOutIsADeadlineForTheWholeRequest) {
  TListenerSettings settings;
  settings.RequestTimeoutSeconds = 1;
  Start(settings);
  TTestClient trickling(port_);
  const auto start = Clock::now();
  std::atomic<bool> ended{false};
  // One byte every 150 ms: each read is quick, the request never completes.
  std::thread feeder([&] {
    for (int i = 0; i < 30 && !ended.load(); ++i) {
      std::this_thread::sleep_for(150ms);
      if (!trickling.TrySend("x")) break;
    }
  });
  EXPECT_EQ(Roundtrip(port_, std::string("served\0", 7)), kAnswer);  // others go on meanwhile
  const auto result = trickling.ReadToEnd(5s);
  const auto took = Clock::now() - start;
  ended.store(true);
  feeder.join();
  EXPECT_NE(result.end, TTestClient::TEnd::TimedOut);
  EXPECT_EQ(result.bytes, "");
  EXPECT_GE(took, 900ms);
  ORV_EXPECT_TOOK_LESS(took, 2500ms);
  EXPECT_EQ(recorder_->Texts(), std::vector<std::string>{"served"});
}

TEST_F(RequestListenerTest, ConnectionsBeyondTheLimitAreClosedAtOnce) {
  TScratchLog log;
  TListenerSettings settings;
  settings.MaxConnections = 2;
  Start(settings);
  // Held from two other addresses, so only the listener's own cap is reached.
  std::vector<std::unique_ptr<TTestClient>> idle;
  idle.push_back(std::make_unique<TTestClient>(port_, kSecondLoopback));
  idle.push_back(std::make_unique<TTestClient>(port_, kThirdLoopback));
  ASSERT_TRUE(WaitFor([&] { return listener_.OpenConnections() == 2; }));

  for (int i = 0; i < 5; ++i) {
    TTestClient extra(port_);
    extra.Send(std::string("extra\0", 6));
    const auto result = extra.ReadToEnd(3s);
    EXPECT_NE(result.end, TTestClient::TEnd::TimedOut);
    EXPECT_EQ(result.bytes, "");
  }
  EXPECT_TRUE(recorder_->Texts().empty());

  idle.clear();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(Roundtrip(port_, std::string("later\0", 6)), kAnswer);
  listener_.Deactivate();
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "拒绝来自 127.0.0.1 的连接：同时服务的连接已达 MaxConnections 上限",
                             "拒绝来自 127.0.0.1 的连接：同时服务的连接已达 MaxConnections 上限（过去 60 秒内又拒绝 4 次）"}));
}

// One host holding idle connections used to take every place and lock the
// PMS out; now it gets its own share and no more.
TEST_F(RequestListenerTest, OneAddressAtItsCapDoesNotLockOtherAddressesOut) {
  TScratchLog log;
  TListenerSettings settings;
  settings.MaxConnectionsPerClient = 4;
  Start(settings);
  std::vector<std::unique_ptr<TTestClient>> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(std::make_unique<TTestClient>(port_, kSecondLoopback));
  ASSERT_TRUE(WaitFor([&] { return listener_.OpenConnections() == 4; }));

  for (int i = 0; i < 3; ++i) {
    TTestClient extra(port_, kSecondLoopback);
    extra.Send(std::string("extra\0", 6));
    const auto result = extra.ReadToEnd(3s);
    EXPECT_NE(result.end, TTestClient::TEnd::TimedOut);
    EXPECT_EQ(result.bytes, "");
  }
  // Another address is served meanwhile, several at once.
  std::string answers[2];
  std::thread first([&] { answers[0] = Roundtrip(port_, std::string("pair\0", 5)); });
  std::thread second([&] { answers[1] = Roundtrip(port_, std::string("pair\0", 5)); });
  first.join();
  second.join();
  EXPECT_EQ(answers[0], kAnswer);
  EXPECT_EQ(answers[1], kAnswer);
  ASSERT_TRUE(WaitFor([&] { return listener_.OpenConnections() == 4; }));

  // Once one of its connections ends the address has a place again.
  idle.pop_back();
  ASSERT_TRUE(WaitFor([&] { return listener_.OpenConnections() == 3; }));
  TTestClient again(port_, kSecondLoopback);
  again.Send(std::string("again\0", 6));
  EXPECT_EQ(again.ReadToEnd().bytes, kAnswer);
  EXPECT_EQ(recorder_->Texts(), (std::vector<std::string>{"pair", "pair", "again"}));

  idle.clear();
  listener_.Deactivate();
  const std::string refused = "拒绝来自 127.0.0.2 的连接：来自该地址的连接已达 MaxConnectionsPerClient 上限";
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{refused, refused + "（过去 60 秒内又拒绝 2 次）"}));
}

// A PMS's workstations behind one address, one connection per request: the
// cap used to count connections already answered and only closing, and
// turned the next request away.
TEST_F(RequestListenerTest, AnsweredConnectionsNoLongerCountAgainstTheirAddress) {
  TScratchLog log;
  TListenerSettings settings;
  settings.MaxConnectionsPerClient = 1;
  Start(settings);
  TTestClient first(port_, kSecondLoopback);
  first.Send(std::string("first\0", 6));
  EXPECT_EQ(first.ReadToEnd().bytes, kAnswer);
  // first stays open: the server still waits for its close.
  ASSERT_EQ(listener_.OpenConnections(), 1u);
  TTestClient second(port_, kSecondLoopback);
  second.Send(std::string("second\0", 7));
  EXPECT_EQ(second.ReadToEnd().bytes, kAnswer);
  // A request not yet answered still counts.
  TTestClient idle(port_, kSecondLoopback);
  ASSERT_TRUE(WaitFor([&] { return listener_.OpenConnections() >= 2; }));
  TTestClient refused(port_, kSecondLoopback);
  refused.Send(std::string("third\0", 6));
  EXPECT_EQ(refused.ReadToEnd().bytes, "");
  EXPECT_EQ(recorder_->Texts(), (std::vector<std::string>{"first", "second"}));
  listener_.Deactivate();
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "拒绝来自 127.0.0.2 的连接：来自该地址的连接已达 MaxConnectionsPerClient 上限"}));
}

// What a card request asks just before the encoder: is the client still
// there? A close or a reset is gone; bytes after the zero byte are not.
TEST_F(RequestListenerTest, ConnectionTellsWhetherTheClientHasGone) {
  Start();
  {
    TTestClient closes(port_);
    closes.Send(std::string("probe\0", 6));
  }
  ASSERT_TRUE(WaitFor([&] { return recorder_->Texts().size() == 2; }));
  EXPECT_EQ(recorder_->Texts()[1], "probe: gone");
  recorder_->Clear();

  TTestClient stays(port_);
  stays.Send(std::string("probe\0more bytes", 17));
  EXPECT_EQ(stays.ReadToEnd(10s).bytes, kAnswer);
  EXPECT_EQ(recorder_->Texts(), (std::vector<std::string>{"probe", "probe: present"}));
}

// One host with many addresses of its network used to take every place.
// Its /24 now has a share, and the places kept for an address AllowedClients
// names on its own are left to it.
TEST_F(RequestListenerTest, NetworkShareAndPlacesKeptForTheNamedPms) {
  TScratchLog log;
  TListenerSettings settings;
  settings.MaxConnections = 8;  // 2 kept for 127.0.0.9 (a quarter)
  settings.MaxConnectionsPerClient = 0;
  settings.MaxConnectionsPerNetwork = 2;
  settings.AllowedClients = "127.0.0.0/8, 127.0.0.9";
  Start(settings);
  std::vector<std::unique_ptr<TTestClient>> idle;
  for (const uint32_t from : {0x7F000002u, 0x7F000003u, 0x7F000101u, 0x7F000102u, 0x7F000201u, 0x7F000202u}) {
    idle.push_back(std::make_unique<TTestClient>(port_, from));
  }
  ASSERT_TRUE(WaitFor([&] { return listener_.OpenConnections() == 6; }));
  const struct {
    uint32_t from;
    bool served;
  } cases[] = {
      {0x7F000004, false},  // 127.0.0.4: its /24 holds its share
      {0x7F000301, false},  // 127.0.3.1: a fresh /24, but what is left is kept
      {0x7F000009, true},   // 127.0.0.9, named: not counted with its /24, takes a kept place
      {0x7F000009, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FormatIPv4(c.from));
    TTestClient client(port_, c.from);
    client.Send(std::string("pms\0", 4));
    EXPECT_EQ(client.ReadToEnd().bytes, c.served ? kAnswer : "");
  }
  idle.clear();
  listener_.Deactivate();
  const auto lines = log.Lines();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "拒绝来自 127.0.0.4 的连接：来自该地址所在网段（/24）的连接已达 MaxConnectionsPerNetwork 上限",
                       "拒绝来自 127.0.3.1 的连接：其余连接位置留给 AllowedClients 中单独列出的地址"}));
}

// A host outside the allow-list that keeps connecting used to add one log
// line per connection (about 850 KB a second): now a line at most once a
// RefusalLogInterval, each with the number of refusals it stands for, the
// count written when the interval is over without waiting for the stop.
TEST_F(RequestListenerTest, RefusalsAreLoggedOncePerIntervalWithTheirCount) {
  constexpr int kRefused = 2000;
  TScratchLog log;
  TListenerSettings settings;
  settings.AllowedClients = "10.0.0.0/8";
  settings.RefusalLogInterval = 500ms;
  Start(settings);
  const auto start = Clock::now();
  for (int i = 0; i < kRefused; ++i) {
    TTestClient client(port_);
    ASSERT_NE(client.ReadToEnd(3s).end, TTestClient::TEnd::TimedOut) << i;
  }
  const auto refusals = [&] {
    uint64_t sum = 0;
    for (const std::string& line : log.Lines()) sum += RefusalsOf(line);
    return sum;
  };
  EXPECT_TRUE(WaitFor([&] { return refusals() == kRefused; }, 3s)) << refusals();
  const auto took = Clock::now() - start;
  listener_.Deactivate();

  const auto lines = log.Lines();
  EXPECT_EQ(refusals(), static_cast<uint64_t>(kRefused));
  // At most one line per interval begun, and one at the start.
  EXPECT_LE(lines.size(), static_cast<size_t>(took / 500ms) + 2) << lines.size();
  EXPECT_GE(lines.size(), 2u);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "拒绝来自 127.0.0.1 的连接：地址不在 AllowedClients 之列");
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("拒绝来自 127.0.0.1 的连接：地址不在 AllowedClients 之列（过去 500 毫秒内又拒绝 ", 0), 0u)
        << lines[i];
  }
  EXPECT_TRUE(recorder_->Texts().empty());
}

TEST(AllowedClientsTest, ParsesAddressesAndRanges) {
  struct Case {
    const char* list;
    const char* address;
    bool allowed;
  };
  const auto ip = [](const char* text) {
    const auto r = ParseAllowedClients(text);
    return r.at(0).Network;  // a single address is its own network
  };
  const Case cases[] = {
      {"", "8.8.8.8", true},
      {" , ", "8.8.8.8", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"127.0.0.1, 10.0.0.0/8", "10.200.3.4", true},
      {"127.0.0.1, 10.0.0.0/8", "11.0.0.1", false},
      {"192.168.1.0/24", "192.168.1.255", true},
      {"192.168.1.0/24", "192.168.2.1", false},
      {"192.168.1.77/24", "192.168.1.3", true},  // host bits in the entry are ignored
      {"0.0.0.0/0", "203.0.113.9", true},
      {"203.0.113.9/32", "203.0.113.9", true},
      {"10.0.0.0/31", "10.0.0.1", true},
      {"10.0.0.0/31", "10.0.0.2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.address);
    EXPECT_EQ(IsClientAllowed(ParseAllowedClients(c.list), ip(c.address)), c.allowed);
  }
  for (const char* bad : {"10.0.0.300", "10.0.0", "10.0.0.1.2", "10.0.0.0/33", "10.0.0.0/", "host.example",
                          "10.0.0.1/8x", "1..2.3", "-1.0.0.0"}) {
    SCOPED_TRACE(bad);
    try {
      ParseAllowedClients(std::string("127.0.0.1, ") + bad);
      ADD_FAILURE() << "accepted";
    } catch (const TListenerError& e) {
      EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }
  }
}

TEST_F(RequestListenerTest, ClientOutsideAllowedListIsClosedAndLogged) {
  std::optional<TScratchLog> log(std::in_place);
  TListenerSettings settings;
  settings.AllowedClients = "10.0.0.0/8, 192.168.1.5";
  Start(settings);
  TTestClient client(port_);
  client.Send(std::string("hello\0", 6));
  const auto result = client.ReadToEnd();
  listener_.Deactivate();
  EXPECT_NE(result.end, TTestClient::TEnd::TimedOut);
  EXPECT_EQ(result.bytes, "");
  EXPECT_TRUE(recorder_->Texts().empty());
  EXPECT_EQ(log->Lines(), std::vector<std::string>{"拒绝来自 127.0.0.1 的连接：地址不在 AllowedClients 之列"});
  log.reset();

  settings.AllowedClients = "10.0.0.0/8, 127.0.0.1";
  Start(settings);
  EXPECT_EQ(Roundtrip(port_, std::string("hello\0", 6)), kAnswer);
}

TEST_F(RequestListenerTest, InvalidAllowedListKeepsTheListenerStopped) {
  TListenerSettings settings;
  settings.AllowedClients = "127.0.0.1, 10.0.0.300";
  try {
    Start(settings);
    ADD_FAILURE() << "activated";
  } catch (const TListenerError& e) {
    EXPECT_NE(std::string(e.what()).find("10.0.0.300"), std::string::npos);
  }
  EXPECT_FALSE(listener_.Active());
}

TEST_F(RequestListenerTest, DeactivateEndsWaitingConnectionsAtOnceAndLeavesNoThread) {
  // ThreadSanitizer's runtime starts a thread of its own along with the
  // process's first one: let it come before counting.
  std::thread([] {}).join();
  const size_t threadsBefore = ThreadsOfProcess();
  TListenerSettings settings;
  settings.RequestTimeoutSeconds = 0;  // they would wait forever
  settings.StopWait = 5s;
  Start(settings);
  TTestClient silent(port_);
  TTestClient partial(port_);
  partial.Send("<Request>");
  ASSERT_TRUE(WaitFor([&] { return listener_.OpenConnections() == 2; }));

  const auto start = Clock::now();
  listener_.Deactivate();
  ORV_EXPECT_TOOK_LESS(Clock::now() - start, 1s);
  EXPECT_FALSE(listener_.Active());
  EXPECT_EQ(listener_.OpenConnections(), 0u);
  EXPECT_NE(silent.ReadToEnd(2s).end, TTestClient::TEnd::TimedOut);
  EXPECT_NE(partial.ReadToEnd(2s).end, TTestClient::TEnd::TimedOut);
  EXPECT_EQ(ThreadsOfProcess(), threadsBefore);
  EXPECT_THROW(TTestClient{port_}, TSocketError);  // nobody listens any more
  EXPECT_TRUE(recorder_->Texts().empty());
}

// Stops the listener while its handlers are held, releasing them after the
// delay from another thread; how long the stop took.
Clock::duration StopReleasingAfter(Clock::duration delay, TRequestListener& listener, TRecordingView& view,
                                   TRecorder& recorder) {
  const auto start = Clock::now();
  std::thread release([&] {
    std::this_thread::sleep_for(delay);
    recorder.Release();
  });
  EXPECT_NO_THROW(StopListener(listener, view, recorder.encoder));
  const auto took = Clock::now() - start;
  release.join();
  return took;
}

// A handler still running when StopWait has passed is waited for: whoever
// stops the listener frees what handlers use (the driver, the record store)
// right after, so none may be left running.
TEST(RequestListenerStopTest, StopWaitsPastStopWaitForARunningHandlerAndSaysSo) {
  auto recorder = std::make_shared<TRecorder>();
  TRecordingView view;
  TRequestListener listener(FactoryFor(recorder));
  TListenerSettings settings;
  settings.StopWait = 300ms;
  listener.Activate(settings);
  TTestClient client(listener.BoundPort());
  client.Send(std::string("wait\0", 5));
  ASSERT_TRUE(WaitFor([&] { return recorder->Texts().size() == 1; }));

  const auto took = StopReleasingAfter(1s, listener, view, *recorder);
  EXPECT_GE(took, 1s);
  EXPECT_FALSE(listener.Active());
  EXPECT_EQ(listener.OpenConnections(), 0u);
  EXPECT_EQ(view.lines, (std::vector<std::string>{"仍有 1 个请求未处理完毕，等待其结束后停止...",
                                                  "接口监听服务器已经停止。"}));
  EXPECT_EQ(client.ReadToEnd().bytes, kAnswer);
}

// Past StopWait the request at the encoder finishes and answers, and nobody
// else gets at the encoder: one waiting for it ends without an answer. The
// daily log holds the waiting line once, also when the view (a service's)
// copies its lines there itself.
TEST(RequestListenerStopTest, PastStopWaitOnlyTheRequestAtTheEncoderIsLetFinish) {
  for (const bool viewLogsLines : {false, true}) {
    SCOPED_TRACE(viewLogsLines ? "view that logs its lines" : "window's view");
    test::TTempFolder folder;
    std::optional<TProcessLog> processLog(std::in_place, folder.File("test.LOG"));
    const std::string logFile = processLog->File().FileName();
    auto recorder = std::make_shared<TRecorder>();
    TRecordingView view(viewLogsLines);
    TRequestListener listener(FactoryFor(recorder));
    TListenerSettings settings;
    settings.StopWait = 300ms;
    listener.Activate(settings);
    TTestClient atEncoder(listener.BoundPort());
    atEncoder.Send(std::string("encoder\0", 8));
    ASSERT_TRUE(WaitFor([&] { return recorder->Texts().size() == 2; }));
    TTestClient queued(listener.BoundPort());
    queued.Send(std::string("queued\0", 7));
    ASSERT_TRUE(WaitFor([&] { return recorder->Texts().size() == 3; }));

    const auto took = StopReleasingAfter(1s, listener, view, *recorder);
    processLog.reset();

    EXPECT_GE(took, 1s);
    EXPECT_EQ(recorder->Texts(), (std::vector<std::string>{"encoder", "encoder at the encoder", "queued"}));
    EXPECT_EQ(atEncoder.ReadToEnd().bytes, kAnswer);
    const auto refused = queued.ReadToEnd();
    EXPECT_NE(refused.end, TTestClient::TEnd::TimedOut);
    EXPECT_EQ(refused.bytes, "");
    const std::string waiting = "仍有 2 个请求未处理完毕，其中一个正在使用发卡器或记录库，等待其完成后停止...";
    EXPECT_EQ(view.lines, (std::vector<std::string>{waiting, "接口监听服务器已经停止。"}));
    // The refused request says why its log lines end (the two lines come in either order).
    auto logged = test::LogLinesWithoutStamps(logFile);
    std::sort(logged.begin(), logged.end());
    std::vector<std::string> expected{waiting, "接口正在停止，此操作不再执行"};
    if (viewLogsLines) expected.push_back("接口监听服务器已经停止。");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(logged, expected);
    // Stopped, the lock is open again for the lock test window.
    ASSERT_TRUE(recorder->encoder.Lock().try_lock());
    recorder->encoder.Lock().unlock();
  }
}

// The service watchdog tells a stuck accept thread from an idle one by its
// rounds: with nobody connecting it still comes round about once a second.
TEST_F(RequestListenerTest, IdleAcceptThreadStillComesRoundItsLoop) {
  Start();
  const auto first = listener_.LastAcceptRound();
  EXPECT_TRUE(WaitFor([&] { return listener_.LastAcceptRound() > first + 500ms; }, 3s));
  EXPECT_GT(listener_.LastAcceptRound(), Clock::now() - 2s);
}

// The shared objects of a folder without Option.ini, whose system options a
// test sets.
class StartListenerTest : public ::testing::Test {
 protected:
  test::TTempFolder folder_;
  TSharedObjectsOwner shared_{folder_.Path()};
  TSysOption& options_ = shared_.Objects().SysOption;
  TRecordingView view_;
  std::shared_ptr<TRecorder> recorder_ = std::make_shared<TRecorder>();
  TRequestListener listener_{FactoryFor(recorder_)};
  const TInterfaceMode& doorlock_ = *FindInterfaceModeByName("doorlock");
};

TEST_F(StartListenerTest, PicksPortAndLineByMode) {
  struct Case {
    const char* mode;
    int TSysOption::*port;
    const char* line;
  };
  const Case cases[] = {
      {"doorlock", &TSysOption::DoorlockPortNo, "门锁接口监听服务器已经启动..."},
      {"police", &TSysOption::PolicePortNo, "公安接口监听服务器已经启动..."},
      {"member", &TSysOption::MemberPortNo, "会员卡接口监听服务器已经启动..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const TInterfaceMode& mode = *FindInterfaceModeByName(c.mode);
    // Only the mode's own port is free; the others point at a busy one.
    TRequestListener busy(FactoryFor(recorder_));
    busy.Activate({});
    options_.DoorlockPortNo = options_.PolicePortNo = options_.MemberPortNo = busy.BoundPort();
    const int port = test::FreePort();
    options_.*c.port = port;
    view_.lines.clear();

    StartListener(listener_, view_, mode, shared_.Objects());
    EXPECT_EQ(listener_.BoundPort(), port);
    EXPECT_EQ(Roundtrip(port, std::string("hi\0", 3)), kAnswer);
    StopListener(listener_, view_, shared_.Objects().Encoder);
    EXPECT_EQ(view_.lines, (std::vector<std::string>{c.line, "接口监听服务器已经停止。"}));
  }
}

TEST_F(StartListenerTest, PortInUseFailsWithThePortInChineseAndNoStartLine) {
  TRequestListener other(FactoryFor(recorder_));
  other.Activate({});
  options_.DoorlockPortNo = other.BoundPort();
  try {
    StartListener(listener_, view_, doorlock_, shared_.Objects());
    ADD_FAILURE() << "bound a port in use";
  } catch (const TListenerError& e) {
    EXPECT_EQ(std::string(e.what()),
              "无法在端口 " + std::to_string(other.BoundPort()) + " 上监听：端口已被其他程序占用");
  }
  EXPECT_FALSE(listener_.Active());
  // Nothing listens, so the view must not say the server started.
  EXPECT_TRUE(view_.lines.empty());
}

TEST_F(StartListenerTest, TakesTheCapPerAddressFromTheOptions) {
  options_.DoorlockPortNo = test::FreePort();
  options_.MaxConnectionsPerClient = 1;
  StartListener(listener_, view_, doorlock_, shared_.Objects());
  TTestClient holder(options_.DoorlockPortNo);
  ASSERT_TRUE(WaitFor([&] { return listener_.OpenConnections() == 1; }));
  TTestClient refused(options_.DoorlockPortNo);
  refused.Send(std::string("hi\0", 3));
  const auto result = refused.ReadToEnd();
  EXPECT_NE(result.end, TTestClient::TEnd::TimedOut);
  EXPECT_EQ(result.bytes, "");
  StopListener(listener_, view_, shared_.Objects().Encoder);
  EXPECT_TRUE(recorder_->Texts().empty());
}

TEST_F(StartListenerTest, TakesTheAllowedClientsFromTheOptions) {
  options_.DoorlockPortNo = test::FreePort();
  options_.AllowedClients = "10.0.0.0/8";
  StartListener(listener_, view_, doorlock_, shared_.Objects());
  TTestClient client(options_.DoorlockPortNo);
  client.Send(std::string("hi\0", 3));
  EXPECT_EQ(client.ReadToEnd().bytes, "");
  StopListener(listener_, view_, shared_.Objects().Encoder);
  EXPECT_TRUE(recorder_->Texts().empty());
}

}  // namespace
}  // namespace orv
