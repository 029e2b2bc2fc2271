// Copying the record store's write-ahead log back into Client.mdb (a
// checkpoint), off the request path.
#pragma once

#include <thread>

#include "recordstore/DatabaseFileWatcherUnit.h"
#include "recordstore/SqliteHandleUnit.h"
#include "platform/Mutex.h"

namespace orv {

// Copying the write-ahead log back into Client.mdb (a checkpoint) writes
// and syncs many pages; it runs on a thread and connection of its own, so
// a card issue never waits for it. The store's connection tells it of each
// commit (WatchCommits); a checkpoint is done only while the watcher finds
// Client.mdb still the file the store left. The thread runs from
// construction until Stop or the destructor.
class TCheckpointThread {
 public:
  explicit TCheckpointThread(TDatabaseFileWatcher& watcher);
  ~TCheckpointThread();
  TCheckpointThread(const TCheckpointThread&) = delete;
  TCheckpointThread& operator=(const TCheckpointThread&) = delete;

  // Ends the thread and waits for it. The connection stays as it is, and
  // CopyLogBackFrom still works.
  void Stop() EXCLUDES(checkpointMutex_);

  // db (the store's connection) calls OnCommit after each commit; replaces
  // SQLite's own checkpoint at commit time. db must be closed before this
  // is destroyed.
  void WatchCommits(sqlite3* db);
  // The thread's connection, opened and closed with the store's on the same
  // file (none: no checkpoints but those at commit time).
  void SetConnection(TDatabaseHandle db) EXCLUDES(dbMutex_);
  // With copyLogBack false, closing leaves the log as it is instead of
  // copying it into whatever file now has the name.
  void CloseConnection(bool copyLogBack) EXCLUDES(dbMutex_);
  // A full checkpoint through db, never at the same time as the thread's
  // own. True when the whole log is now in the file.
  bool CopyLogBackFrom(sqlite3* db) EXCLUDES(dbMutex_);

 private:
  static int OnCommit(void* self, sqlite3* db, const char* name, int walFrames);
  void CheckpointLoop() EXCLUDES(checkpointMutex_, dbMutex_);
  // A checkpoint through db, done only while Client.mdb is still the file
  // the store left; notes how the checkpoint left the file. True when the
  // whole log is now in the file.
  bool CopyLogBack(sqlite3* db, int mode);

  TDatabaseFileWatcher& watcher_;
  // The checkpoint thread's connection, opened and closed with the store's
  // on the same file: one opened afresh by name would take up a file put
  // back and lay the old log over it.
  TMutex dbMutex_;
  TDatabaseHandle checkpointDb_ GUARDED_BY(dbMutex_);  // closed before the store's
  TMutex checkpointMutex_;
  TConditionVariable checkpointWanted_;
  bool checkpointDue_ GUARDED_BY(checkpointMutex_) = false;
  // A flag of its own rather than the thread's stop token: a wait on a stop
  // token registers a stop callback, and MinGW's standard library can lose
  // the wake-up that ends one, which left the destructor's join waiting
  // forever under Wine.
  bool checkpointStop_ GUARDED_BY(checkpointMutex_) = false;
  int checkpointWokenAt_ = 0;   // log size when the checkpoint thread was last woken (OnCommit only)
  std::jthread checkpointer_;   // last: started once the rest is there
};

}  // namespace orv
