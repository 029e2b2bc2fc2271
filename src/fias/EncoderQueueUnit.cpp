/*
 * Each queue has one worker thread that takes jobs in arrival order and hands each to run, or to
 * busy when its StartBy has already passed by the time it reaches the front. Push, Expire,
 * DropLink and Stop change jobs_ only under mutex_. Expire, DropLink and Stop first move the jobs
 * they take into a local container, and only after the lock is released do they call busy or
 * dropped on them, so no callback runs while the lock is held.
 */
#include "fias/EncoderQueueUnit.h"

#include <utility>
#include <vector>

namespace orv::fias {

TEncoderQueue::TEncoderQueue(std::string kc, TAction run, TAction busy, TAction dropped)
    : kc_(std::move(kc)),
      run_(std::move(run)),
      busy_(std::move(busy)),
      dropped_(std::move(dropped)),
      thread_([this] { Work(); }, kConnectionStackSize) {}

TEncoderQueue::~TEncoderQueue() { Stop(); }

void TEncoderQueue::Push(TKeyJob job) {
  {
    const TLockGuard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.NotifyOne();
}

void TEncoderQueue::Expire(tools::TPmsClock::time_point now) {
  std::vector<TKeyJob> late;
  {
    const TLockGuard lock(mutex_);
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      if (it->StartBy < now) {
        late.push_back(std::move(*it));
        it = jobs_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const TKeyJob& job : late) busy_(job);
}

void TEncoderQueue::DropLink(uint64_t link) {
  std::vector<TKeyJob> gone;
  {
    const TLockGuard lock(mutex_);
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      if (it->Link == link) {
        gone.push_back(std::move(*it));
        it = jobs_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const TKeyJob& job : gone) dropped_(job);
}

void TEncoderQueue::Stop() {
  std::deque<TKeyJob> gone;
  {
    const TLockGuard lock(mutex_);
    // Setting stopping_ and emptying jobs_ under one lock means the worker, once woken, finds
    // nothing left to run and returns.
    stopping_ = true;
    gone.swap(jobs_);
  }
  wake_.NotifyAll();
  for (const TKeyJob& job : gone) dropped_(job);
  if (thread_.Joinable()) thread_.Join();
}

size_t TEncoderQueue::Queued() const {
  const TLockGuard lock(mutex_);
  return jobs_.size();
}

void TEncoderQueue::Work() {
  for (;;) {
    TKeyJob job;
    {
      TLockGuard lock(mutex_);
      wake_.Wait(lock, [this]() REQUIRES(mutex_) { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Checked again here because a job can pass StartBy while it waits behind an earlier card,
    // between two Expire calls.
    if (job.StartBy < tools::TPmsClock::now()) {
      busy_(job);
      continue;
    }
    run_(job);
  }
}

}  // namespace orv::fias
