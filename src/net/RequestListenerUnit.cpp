#include "net/RequestListenerUnit.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/LogFileUnit.h"
#include "net/RefusalLogUnit.h"
#include "platform/Mutex.h"
#include "platform/Socket.h"
#include "platform/SystemErrorText.h"
#include "platform/Text.h"
#include "platform/Thread.h"

namespace orv {

namespace {

// The longest request the PMS may send before its zero byte.
constexpr size_t kMaxRequestBytes = 16384;
// How long the close waits for the client to finish sending after the answer.
constexpr std::chrono::seconds kDrainTime{1};
// Pause after a failed accept (out of descriptors), so the loop does not spin.
constexpr std::chrono::milliseconds kAcceptBackoff{100};
// How long a connection thread with nothing to do waits for the next
// connection before it ends. Under load a connection finds a thread waiting
// instead of starting one (starting and ending a thread costs more than
// serving a ReadCard); a moment after the last connection none is left.
constexpr std::chrono::milliseconds kIdleLinger{100};
// The accept thread comes round its loop at least this often with nothing to
// do, so that a round long past tells a stuck thread from an idle one.
constexpr std::chrono::milliseconds kAcceptRound{1000};

// The connection as a handler sees it: one send per answer, never SIGPIPE.
// Just before the answer goes out, answering is called (once): the client
// may read it and send its next request at once, and that request must not
// find this one still counted against its address.
class TSocketConnection : public TConnection {
 public:
  TSocketConnection(TSocket& socket, std::function<void()> answering)
      : socket_(socket), answering_(std::move(answering)) {}
  bool Write(std::string_view bytes) override {
    if (answering_) std::exchange(answering_, nullptr)();
    return socket_.SendAll(bytes);
  }
  bool ClientGone() const override { return socket_.PeerGone(); }

 private:
  TSocket& socket_;
  std::function<void()> answering_;
};

// Reads up to the first zero byte and consumes it; what follows it stays
// unread. No value when the client ends, stays silent past the deadline,
// sends more than kMaxRequestBytes before the zero byte, or the listener stops.
std::optional<std::string> ReadRequest(TSocket& socket, TDeadline deadline, const TWakeSignal& stop) {
  std::string request;
  std::string buffer(kMaxRequestBytes + 1, '\0');
  for (;;) {
    if (stop.WaitReadable(socket, deadline) != TWakeSignal::TWait::Readable) return std::nullopt;
    // Look at no more than one byte past the limit: enough to tell a zero
    // byte right at the limit from an over-long request.
    const size_t room = kMaxRequestBytes + 1 - request.size();
    const ssize_t peeked = socket.Peek(buffer.data(), room);
    if (peeked <= 0) return std::nullopt;
    const auto* zero = static_cast<const char*>(std::memchr(buffer.data(), 0, static_cast<size_t>(peeked)));
    if (!zero && request.size() + static_cast<size_t>(peeked) > kMaxRequestBytes) return std::nullopt;
    const size_t take = zero ? static_cast<size_t>(zero - buffer.data()) + 1 : static_cast<size_t>(peeked);
    // Consume exactly what was looked at up to the zero byte; the peeked
    // bytes are still first in line, so they arrive again unchanged.
    size_t got = 0;
    while (got < take) {
      const ssize_t n = socket.Receive(buffer.data() + got, take - got);
      if (n <= 0) return std::nullopt;
      got += static_cast<size_t>(n);
    }
    if (zero) {
      request.append(buffer.data(), take - 1);
      return request;
    }
    request.append(buffer.data(), take);
  }
}

// Ends the connection so the answer survives: the FIN goes out behind the
// answer, and what the client still sends is read and dropped until it
// closes (or a short while passes) - closing with unread bytes would send a
// reset that can destroy the answer before the client has read it.
void CloseAfterAnswer(TSocket& socket, const TWakeSignal& stop) {
  socket.ShutdownWrite();
  const TDeadline deadline = std::chrono::steady_clock::now() + kDrainTime;
  char discard[4096];
  while (stop.WaitReadable(socket, deadline) == TWakeSignal::TWait::Readable) {
    if (socket.Receive(discard, sizeof discard) <= 0) break;
  }
  socket.Close();
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Decimal digits only, at most maxDigits of them, value at most maxValue.
std::optional<uint32_t> ParseSmallNumber(std::string_view s, size_t maxDigits, uint32_t maxValue) {
  if (s.empty() || s.size() > maxDigits) return std::nullopt;
  uint32_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > maxValue) return std::nullopt;
  return value;
}

// A dotted quad "a.b.c.d" in host byte order.
std::optional<uint32_t> ParseIPv4(std::string_view s) {
  uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    const size_t dot = s.find('.');
    const bool last = part == 3;
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const auto octet = ParseSmallNumber(s.substr(0, dot), 3, 255);
    if (!octet) return std::nullopt;
    address = (address << 8) | *octet;
    if (!last) s.remove_prefix(dot + 1);
  }
  return address;
}

}  // namespace

std::vector<TAddressRange> ParseAllowedClients(std::string_view list) {
  std::vector<TAddressRange> ranges;
  while (true) {
    const size_t comma = list.find(',');
    const std::string_view entry = TrimBlanks(list.substr(0, comma));
    if (!entry.empty()) {
      const size_t slash = entry.find('/');
      const auto address = ParseIPv4(entry.substr(0, slash));
      std::optional<uint32_t> prefix = 32;
      if (slash != std::string_view::npos) prefix = ParseSmallNumber(entry.substr(slash + 1), 2, 32);
      if (!address || !prefix) throw TListenerError("AllowedClients 中的地址无效: " + std::string(entry));
      const uint32_t mask = *prefix == 0 ? 0u : ~0u << (32 - *prefix);
      ranges.push_back({*address & mask, mask});
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return ranges;
}

bool IsClientAllowed(const std::vector<TAddressRange>& allowed, uint32_t address) {
  if (allowed.empty()) return true;
  return std::any_of(allowed.begin(), allowed.end(),
                     [address](const TAddressRange& r) { return (address & r.Mask) == r.Network; });
}

// Everything the accept thread and the connection threads share. Connection
// threads hold it through a shared_ptr; Deactivate joins every one of them
// before it returns.
struct TRequestListener::TState : std::enable_shared_from_this<TState> {
  TState(THandlerFactory factory, TListenerSettings settings, std::vector<TAddressRange> allowed)
      : Factory(std::move(factory)),
        Settings(std::move(settings)),
        Allowed(std::move(allowed)),
        Refusals(Settings.RefusalLogInterval, [](const std::string& line) { Log(line); }),
        places_(TPlaceLimits{Settings.MaxConnections, Settings.MaxConnectionsPerClient,
                             Settings.MaxConnectionsPerNetwork, Allowed}) {}

  ~TState() {
    // Deactivate joins the accept thread; this only guards a listener that
    // failed half-way through Activate.
    if (AcceptThread.joinable()) AcceptThread.join();
  }

  void AcceptLoop() EXCLUDES(mutex_);
  void Dispatch(TSocket client, uint32_t peer) EXCLUDES(mutex_);
  std::optional<TRefusalReason> Admit(TSocket& client, uint32_t peer) EXCLUDES(mutex_);
  void Work(uint64_t id, TSocket socket, uint32_t peer) EXCLUDES(mutex_);
  void Serve(TSocket socket, uint32_t peer) EXCLUDES(mutex_);
  void Answered(uint32_t peer, bool& answered) EXCLUDES(mutex_);
  void ReapFinished() EXCLUDES(mutex_);

  const THandlerFactory Factory;
  const TListenerSettings Settings;
  const std::vector<TAddressRange> Allowed;

  TSocket Listen;     // used by the accept thread while it runs
  int Port = 0;
  std::thread AcceptThread;
  std::atomic<bool> Active{false};
  std::atomic<bool> Stopping{false};
  std::atomic<uint64_t> Served{0};  // requests handed to a handler that has returned
  // When the accept thread last came round its loop (steady_clock's count).
  std::atomic<std::chrono::steady_clock::rep> LastRound{std::chrono::steady_clock::now().time_since_epoch().count()};
  TWakeSignal Stop;   // raised once at Deactivate; every connection waits on it
  TWakeSignal Reap;   // raised when a connection thread ends, and at Deactivate
  TRefusalLog Refusals;  // the accept thread's; Deactivate's once that thread has ended

  mutable TMutex mutex_;
  TConditionVariable changed_;  // a connection ended
  TConditionVariable work_;     // a connection was queued, or the listener stops
  std::map<uint64_t, TThread> workers_ GUARDED_BY(mutex_);
  std::vector<uint64_t> finished_ GUARDED_BY(mutex_);  // ended, not yet joined
  TConnectionPlaces places_ GUARDED_BY(mutex_);  // connections being served, and who may take a place
  uint64_t nextId_ GUARDED_BY(mutex_) = 0;
  // Admitted connections handed to threads waiting for one, and how many
  // threads wait.
  std::deque<std::pair<TSocket, uint32_t>> queued_ GUARDED_BY(mutex_);
  size_t idle_ GUARDED_BY(mutex_) = 0;
};

void TRequestListener::TState::AcceptLoop() {
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    LastRound.store(now.time_since_epoch().count());
    // Refusal counts whose minute is over are logged on time, also when no
    // further connection comes to trigger them.
    Refusals.WriteDue(now);
    const auto due = Refusals.NextDue();
    const auto wakeAt = std::min(due.value_or(now + kAcceptRound), now + kAcceptRound);
    const TWakeSignal::TWait wait = Reap.WaitReadable(Listen, wakeAt);
    if (wait == TWakeSignal::TWait::Signalled) {
      Reap.Clear();
      ReapFinished();
      if (Stopping.load()) return;
      continue;
    }
    if (Stopping.load()) return;
    if (wait == TWakeSignal::TWait::TimedOut) continue;
    if (wait != TWakeSignal::TWait::Readable) {
      std::this_thread::sleep_for(kAcceptBackoff);
      continue;
    }
    uint32_t peer = 0;
    int error = 0;
    TSocket client = Listen.Accept(peer, error);
    if (client.Valid()) {
      Dispatch(std::move(client), peer);
    } else if (error != EAGAIN && error != EWOULDBLOCK && error != ECONNABORTED && error != EPROTO) {
      // Out of descriptors or memory: the listening socket stays readable,
      // so pause instead of spinning until a connection ends.
      std::this_thread::sleep_for(kAcceptBackoff);
    }
  }
}

void TRequestListener::TState::Dispatch(TSocket client, uint32_t peer) {
  const std::optional<TRefusalReason> refused =
      IsClientAllowed(Allowed, peer) ? Admit(client, peer) : TRefusalReason::NotAllowed;
  if (!refused) return;
  client.Close();  // without reading, before anything else
  Refusals.Refused(peer, *refused, std::chrono::steady_clock::now());
}

// Starts the connection's thread unless a cap is reached. The per-address cap
// is looked at first: when both are reached it is the more telling reason.
// The thread is started outside the lock: starting one takes longer than
// anything else done under it, and every connection that ends needs the lock.
std::optional<TRefusalReason> TRequestListener::TState::Admit(TSocket& client, uint32_t peer) {
  uint64_t id = 0;
  {
    TLockGuard lock(mutex_);
    // Counted before it is served: it can only end after that.
    if (const std::optional<TRefusalReason> refused = places_.Take(peer)) return refused;
    if (idle_ > queued_.size()) {
      // A thread waits for work: it takes this connection.
      queued_.emplace_back(std::move(client), peer);
      // Woken after the lock is let go, so it does not wake only to wait for it.
      lock.Unlock();
      work_.NotifyOne();
      return std::nullopt;
    }
    id = nextId_++;
  }
  try {
    TThread thread([self = shared_from_this(), socket = std::move(client), id, peer]() mutable {
      self->Work(id, std::move(socket), peer);
    },
                   kConnectionStackSize);
    // Only this thread reaps, and Deactivate takes the workers only after
    // this thread has ended: the worker is in the table before anyone looks
    // for it, even when it has already finished.
    const TLockGuard lock(mutex_);
    workers_.emplace(id, std::move(thread));
  } catch (const std::system_error&) {
    // No thread to be had: the connection is closed with the thread's
    // arguments, and is no longer counted.
    const TLockGuard lock(mutex_);
    places_.Release(peer, false);
  }
  return std::nullopt;
}

// Serves the first connection, then each one queued for it while it waits,
// until none comes within kIdleLinger or the listener stops.
void TRequestListener::TState::Work(uint64_t id, TSocket socket, uint32_t peer) {
  for (;;) {
    Serve(std::move(socket), peer);
    TLockGuard lock(mutex_);
    changed_.NotifyAll();
    ++idle_;
    work_.WaitFor(lock, kIdleLinger, [this]() REQUIRES(mutex_) { return !queued_.empty() || Stopping.load(); });
    --idle_;
    if (queued_.empty()) break;
    // A connection queued before the stop is still taken: it ends at once,
    // as every connection still reading its request does then.
    socket = std::move(queued_.front().first);
    peer = queued_.front().second;
    queued_.pop_front();
  }
  TLockGuard lock(mutex_);
  const bool firstToReap = finished_.empty();
  finished_.push_back(id);
  lock.Unlock();
  // One wake-up of the accept thread reaps every thread that has ended by
  // then; under load the threads ending meanwhile need none of their own.
  if (firstToReap) Reap.Raise();
}

void TRequestListener::TState::Answered(uint32_t peer, bool& answered) {
  if (answered) return;
  answered = true;
  const TLockGuard lock(mutex_);
  places_.Answered(peer);
}

// Serves one connection and gives its place back once it has ended.
void TRequestListener::TState::Serve(TSocket socket, uint32_t peer) {
  TDeadline deadline;
  if (Settings.RequestTimeoutSeconds > 0) {
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Settings.RequestTimeoutSeconds);
  }
  bool handled = false;
  bool answered = false;
  try {
    const std::unique_ptr<TMessageHandler> handler = Factory ? Factory() : nullptr;
    if (handler) {
      const std::optional<std::string> request = ReadRequest(socket, deadline, Stop);
      if (request) {
        handled = true;
        TSocketConnection connection(socket, [this, peer, &answered] { Answered(peer, answered); });
        handler->HandleMessage(connection, DecodeUtf8Request(*request));
      }
    }
  } catch (...) {
    // An error in the handler ends this connection only, without an answer.
  }
  if (handled) Served.fetch_add(1);
  try {
    // Answered, or no answer will come: the client's next request may come.
    Answered(peer, answered);
    if (handled) {
      // Waiting for the client to close keeps the answer safe from a reset;
      // an address already holding its share of such waits has its
      // connection closed at once (its answer has gone out before the FIN).
      bool wait = false;
      {
        const TLockGuard lock(mutex_);
        wait = places_.StartWait(peer);
      }
      if (wait) {
        CloseAfterAnswer(socket, Stop);
        const TLockGuard lock(mutex_);
        places_.EndWait(peer);
      } else {
        socket.ShutdownWrite();
      }
    }
    socket.Close();
  } catch (...) {
  }
  const TLockGuard lock(mutex_);
  places_.Release(peer, true);
}

void TRequestListener::TState::ReapFinished() {
  std::vector<TThread> done;
  {
    const TLockGuard lock(mutex_);
    for (const uint64_t id : finished_) {
      const auto it = workers_.find(id);
      if (it == workers_.end()) continue;
      done.push_back(std::move(it->second));
      workers_.erase(it);
    }
    finished_.clear();
  }
  for (TThread& t : done) t.Join();
}

TRequestListener::TRequestListener(THandlerFactory factory)
    : state_(std::make_shared<TState>(std::move(factory), TListenerSettings{}, std::vector<TAddressRange>{})) {}

TRequestListener::~TRequestListener() {
  try {
    Deactivate();
  } catch (...) {
    // Handlers still running hold the shared state; nothing is left to report to.
  }
}

void TRequestListener::Activate(const TListenerSettings& settings) {
  if (Active()) throw TListenerError("接口监听服务器已经在运行");
  if (settings.Port < 0 || settings.Port > 65535) {
    throw TListenerError("无效的监听端口: " + std::to_string(settings.Port));
  }
  std::vector<TAddressRange> allowed = ParseAllowedClients(settings.AllowedClients);
  try {
    // A fresh state each time: threads left over from an earlier run keep theirs.
    auto state = std::make_shared<TState>(state_->Factory, settings, std::move(allowed));
    state->Listen = TSocket::ListenTcp4(settings.Port);
    state->Port = state->Listen.LocalPort();
    state->AcceptThread = std::thread([raw = state.get()] { raw->AcceptLoop(); });
    state->Active.store(true);
    state_ = std::move(state);
  } catch (const TSocketError& e) {
    throw TListenerError(BindErrorText(settings.Port, e.Error()));
  } catch (const std::system_error& e) {
    throw TListenerError("无法在端口 " + std::to_string(settings.Port) + " 上监听：" + SystemErrorText(e.code().value()));
  }
}

void TRequestListener::Deactivate(const TOverdue& overdue) {
  const std::shared_ptr<TState> state = state_;
  if (!state->Active.exchange(false)) return;
  state->Stopping.store(true);
  {
    // Taken so that no waiting thread can miss the wake-up between its look
    // at Stopping and its wait.
    const TLockGuard lock(state->mutex_);
  }
  state->work_.NotifyAll();
  state->Stop.Raise();
  state->Reap.Raise();
  state->AcceptThread.join();
  state->Listen.Close();
  // Nobody is turned away any more: the counts not yet logged go out now.
  state->Refusals.Flush();

  std::map<uint64_t, TThread> workers;
  {
    TLockGuard lock(state->mutex_);
    const auto done = [&]() REQUIRES(state->mutex_) { return state->places_.Running() == 0; };
    const auto wait = std::max(state->Settings.StopWait, std::chrono::milliseconds::zero());
    if (!state->changed_.WaitFor(lock, wait, done)) {
      const size_t running = state->places_.Running();
      lock.Unlock();
      try {
        if (overdue) overdue(running);
      } catch (...) {
        // A failed report must not cut the wait short.
      }
      lock.Lock();
      state->changed_.Wait(lock, done);
    }
    workers.swap(state->workers_);
    state->finished_.clear();
  }
  for (auto& [id, thread] : workers) thread.Join();
}

bool TRequestListener::Active() const { return state_->Active.load(); }

int TRequestListener::BoundPort() const { return state_->Port; }

uint64_t TRequestListener::RequestsServed() const { return state_->Served.load(); }

std::chrono::steady_clock::time_point TRequestListener::LastAcceptRound() const {
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(state_->LastRound.load()));
}

std::string BindErrorText(int port, int error) {
  return "无法在端口 " + std::to_string(port) + " 上监听：" + SystemErrorText(error);
}

size_t TRequestListener::OpenConnections() const {
  const TLockGuard lock(state_->mutex_);
  return state_->places_.Running();
}

}  // namespace orv
