// The requests for one encoder (one KC): one thread takes them in arrival
// order, one at a time, because an encoder makes one card at a time. Other
// encoders have queues of their own and work at the same time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "PmsClientUnit.h"
#include "fias/FiasRecordUnit.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"

namespace orv::fias {

// One key request waiting for its encoder.
struct TKeyJob {
  TFiasRecord Request;           // the KR or KZ as the PMS sent it
  std::string InterfaceRequest;  // the XML request for the door-lock interface
  tools::TPmsClock::time_point AnswerBy;  // the PMS stops waiting then
  tools::TPmsClock::time_point StartBy;   // later than this, the encoder could not finish in time
  uint64_t Link = 0;  // the PMS connection it came on: its answer goes only there
};

class TEncoderQueue {
 public:
  // run carries a job out and answers it (on the queue's thread). busy
  // answers a job that can no longer start in time; dropped logs one whose
  // connection has gone (nobody would get its answer, and no card is made
  // for nobody). Both are called without the queue's lock, on the thread
  // that found the job (the queue's or Expire's caller).
  using TAction = std::function<void(const TKeyJob&)>;
  TEncoderQueue(std::string kc, TAction run, TAction busy, TAction dropped);
  ~TEncoderQueue();  // Stop()
  TEncoderQueue(const TEncoderQueue&) = delete;
  TEncoderQueue& operator=(const TEncoderQueue&) = delete;

  const std::string& Kc() const { return kc_; }
  void Push(TKeyJob job) EXCLUDES(mutex_);
  // Answers busy every queued job whose StartBy has passed, so a PMS hears
  // "busy" before it gives up even while the encoder is still on an earlier card.
  void Expire(tools::TPmsClock::time_point now) EXCLUDES(mutex_);
  // Forgets the queued jobs of a connection that has gone.
  void DropLink(uint64_t link) EXCLUDES(mutex_);
  // Drops what is queued, lets the job at the encoder finish and ends the thread.
  void Stop() EXCLUDES(mutex_);
  size_t Queued() const EXCLUDES(mutex_);

 private:
  void Work() EXCLUDES(mutex_);

  const std::string kc_;
  const TAction run_, busy_, dropped_;
  mutable TMutex mutex_;
  TConditionVariable wake_;
  std::deque<TKeyJob> jobs_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  TThread thread_;  // last: started once everything above is in place
};

}  // namespace orv::fias
