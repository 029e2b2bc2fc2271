// The key-system side of one FIAS link: we connect to the PMS's FIAS
// interface and keep that one connection (again after any loss, after a
// short pause), do the link start whenever the PMS asks (LS), and pass its
// key requests to the door-lock interfaces named in [Encoders], one queue per
// encoder. Every record in and out, every request to an interface and its
// answer, and the link going up and down go to the log.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "PmsClientUnit.h"
#include "fias/EncoderQueueUnit.h"
#include "fias/FiasFramerUnit.h"
#include "fias/FiasKeyMappingUnit.h"
#include "fias/FiasRecordUnit.h"
#include "fias/FiasSettingsUnit.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"

namespace orv::fias {

class TFiasLink {
 public:
  // Takes one line for the log (UTF-8, no line end); called from any thread.
  using TLogSink = std::function<void(std::string_view)>;

  // Finds what the record store knows of a card; none when nothing (or the
  // store cannot be read). Called on an encoder's thread, several at once.
  using TCardLookup = std::function<std::optional<TCardFacts>(int64_t cardNo)>;

  TFiasLink(TFiasSettings settings, TLogSink log, TCardLookup lookup = nullptr);
  ~TFiasLink();  // Stop()
  TFiasLink(const TFiasLink&) = delete;
  TFiasLink& operator=(const TFiasLink&) = delete;

  // Starts the encoders' queues and the link's thread.
  void Start();
  // Queued requests are dropped, those at an encoder finish and are
  // answered, then LE is sent and the connection closed.
  void Stop() EXCLUDES(stopMutex_, sendMutex_);

  // The PMS has answered our link start: key requests are expected.
  bool Active() const { return active_.load(); }
  // The key-system time-out the requests are answered within, in seconds.
  int AnswerSeconds() const { return answerSeconds_.load(); }

  // How long before its answer time a queued request must reach the encoder
  // at the latest: it is answered busy after that.
  static std::chrono::milliseconds StartMargin(std::chrono::milliseconds answerTime);

  static constexpr char kVersion[] = "1.0";

 private:
  enum class TState { WaitingForStart, Starting, Active, Ended };
  struct TSession;

  void Run() EXCLUDES(stopMutex_, sendMutex_);
  // One connection, until it ends: the reason; wasActive tells whether the
  // PMS answered the link start on it.
  std::string Serve(const std::shared_ptr<tools::TPmsConnection>& connection, uint64_t link, bool& wasActive)
      EXCLUDES(stopMutex_, sendMutex_);
  void Handle(TSession& session, const TFiasRecord& record) EXCLUDES(sendMutex_);
  void HandleKeyRequest(const TFiasRecord& record, uint64_t link) EXCLUDES(sendMutex_);
  void StartLink(TSession& session) EXCLUDES(sendMutex_);
  void RunJob(const TKeyJob& job) EXCLUDES(sendMutex_);
  void AnswerBusy(const TKeyJob& job) EXCLUDES(sendMutex_);
  void AnswerRefused(const TFiasRecord& request, std::string_view status, std::string_view text, uint64_t link)
      EXCLUDES(sendMutex_);
  // Sends one record on the connection `link`; false (logged) when that
  // connection is gone or the send failed.
  bool Send(const TFiasRecord& record, uint64_t link) EXCLUDES(sendMutex_);
  // Waits up to the time, or until Stop: true when stopping.
  bool SleepUnlessStopping(std::chrono::milliseconds time) EXCLUDES(stopMutex_);
  bool Stopping() const { return stopping_.load(); }
  void WriteLog(std::string_view text) const;
  std::string ForLog(std::string_view bytes) const;

  const TFiasSettings settings_;
  const TFiasKeyMapping mapping_{settings_};
  const TLogSink log_;
  const TCardLookup lookup_;
  std::atomic<bool> active_{false};
  std::atomic<int> answerSeconds_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> sendFailed_{false};  // a send on the current connection failed: it is given up
  std::atomic<uint64_t> requestCount_{0};

  TMutex stopMutex_;
  TConditionVariable stopWake_;

  // The current connection, for the encoders' threads to answer on; the
  // lock also keeps records from two threads from interleaving.
  TMutex sendMutex_;
  std::shared_ptr<tools::TPmsConnection> connection_ GUARDED_BY(sendMutex_);
  uint64_t link_ GUARDED_BY(sendMutex_) = 0;

  std::map<std::string, std::unique_ptr<TEncoderQueue>> queues_;  // made in Start, before any thread runs
  TThread thread_;
};

}  // namespace orv::fias
