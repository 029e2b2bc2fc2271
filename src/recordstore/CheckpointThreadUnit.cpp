#include "recordstore/CheckpointThreadUnit.h"

#include <sqlite3.h>

#include <chrono>
#include <utility>

namespace orv {

namespace {

// Log size (in pages) at which the checkpoint thread is woken, and at which a
// commit checkpoints by itself because that thread has fallen behind.
constexpr int kCheckpointFrames = 256;
constexpr int kInlineCheckpointFrames = 8192;
// How often the checkpoint thread looks whether the log is still in the
// folder while no commit wakes it.
constexpr auto kLogWatchInterval = std::chrono::seconds(1);

}  // namespace

TCheckpointThread::TCheckpointThread(TDatabaseFileWatcher& watcher)
    : watcher_(watcher), checkpointer_([this] { CheckpointLoop(); }) {}

TCheckpointThread::~TCheckpointThread() { Stop(); }

void TCheckpointThread::Stop() {
  if (!checkpointer_.joinable()) return;
  {
    const TLockGuard lock(checkpointMutex_);
    checkpointStop_ = true;
  }
  checkpointWanted_.NotifyAll();
  checkpointer_.join();
}

void TCheckpointThread::WatchCommits(sqlite3* db) { sqlite3_wal_hook(db, &TCheckpointThread::OnCommit, this); }

void TCheckpointThread::SetConnection(TDatabaseHandle db) {
  const TLockGuard lock(dbMutex_);
  checkpointDb_ = std::move(db);
}

void TCheckpointThread::CloseConnection(bool copyLogBack) {
  const TLockGuard lock(dbMutex_);
  if (!checkpointDb_) return;
  if (!copyLogBack) sqlite3_db_config(checkpointDb_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  checkpointDb_.reset();
}

bool TCheckpointThread::CopyLogBackFrom(sqlite3* db) {
  const TLockGuard lock(dbMutex_);
  return CopyLogBack(db, SQLITE_CHECKPOINT_FULL);
}

int TCheckpointThread::OnCommit(void* self, sqlite3* db, const char*, int walFrames) {
  auto* thread = static_cast<TCheckpointThread*>(self);
  if (!thread->watcher_.LogIsInPlace()) {
    // The log was deleted or replaced: what this commit wrote is only in the
    // file the connection still has open. Copy it into Client.mdb now, so a
    // crash before the next operation (which takes up a fresh log) loses
    // nothing.
    thread->CopyLogBackFrom(db);
    return SQLITE_OK;
  }
  // The log starts again from its beginning once a checkpoint has copied all
  // of it back.
  if (walFrames < thread->checkpointWokenAt_) thread->checkpointWokenAt_ = 0;
  if (walFrames >= kInlineCheckpointFrames) {
    thread->CopyLogBack(db, SQLITE_CHECKPOINT_PASSIVE);
  } else if (walFrames >= thread->checkpointWokenAt_ + kCheckpointFrames) {
    // Once per kCheckpointFrames new pages, not after every commit: under a
    // steady stream of cards the log rarely empties between two commits, and
    // a checkpoint after each of them would add two disk syncs to every card.
    thread->checkpointWokenAt_ = walFrames;
    {
      const TLockGuard lock(thread->checkpointMutex_);
      thread->checkpointDue_ = true;
    }
    thread->checkpointWanted_.NotifyOne();
  }
  return SQLITE_OK;
}

void TCheckpointThread::CheckpointLoop() {
  for (;;) {
    bool due = false;
    {
      TLockGuard lock(checkpointMutex_);
      checkpointWanted_.WaitFor(lock, kLogWatchInterval,
                                [this]() REQUIRES(checkpointMutex_) { return checkpointDue_ || checkpointStop_; });
      if (checkpointStop_) return;
      due = std::exchange(checkpointDue_, false);
    }
    // A passive checkpoint never blocks the request path; one that cannot
    // finish now is simply done again after the next commits. A log deleted
    // while no card comes in is copied back too (its connection still holds
    // it), so that a crash before the next card cannot lose its records.
    const TLockGuard lock(dbMutex_);
    if (checkpointDb_ && (due || !watcher_.LogIsInPlace())) CopyLogBack(checkpointDb_.get(), SQLITE_CHECKPOINT_PASSIVE);
  }
}

bool TCheckpointThread::CopyLogBack(sqlite3* db, int mode) {
  if (!watcher_.BeginCheckpoint()) return false;
  int logFrames = 0, copiedFrames = 0;
  const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, mode, &logFrames, &copiedFrames);
  watcher_.EndCheckpoint();
  return rc == SQLITE_OK && copiedFrames == logFrames;
}

}  // namespace orv
