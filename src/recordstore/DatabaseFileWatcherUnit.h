// Whether Client.mdb and its write-ahead log are still the files the record
// store left, or were changed from outside while the program runs.
#pragma once

#include <string>

#include "platform/FileSystem.h"
#include "platform/Mutex.h"

namespace orv {

// The stamps of Client.mdb and Client.mdb-wal as the store's connection
// opened them, and the questions asked of them: has either been deleted or
// replaced since, may a checkpoint write to Client.mdb now. In WAL mode only
// checkpoints write to Client.mdb, so any other change was made from
// outside. Safe for use by the store and its checkpoint thread at once,
// except SetLogAside, NoteStaleLog and SetStaleLogAside (the store's only).
class TDatabaseFileWatcher {
 public:
  enum class TOutsideChange { None, DatabaseGone, DatabaseReplaced, LogGone, LogReplaced };

  // Watches databaseFile and databaseFile + "-wal" from now on.
  void SetFile(const std::string& databaseFile) EXCLUDES(mutex_);

  // The store's connection has just opened the files as stamped; walMode:
  // it has the write-ahead log.
  void Opened(const TFileStamp& database, bool walMode, const TFileStamp& log) EXCLUDES(mutex_);
  // The connections are closed: no log of theirs to watch.
  void Closed() EXCLUDES(mutex_);

  TOutsideChange FindOutsideChange() EXCLUDES(mutex_);
  // False when Client.mdb-wal is gone or another file (in WAL mode).
  bool LogIsInPlace() EXCLUDES(mutex_);
  // Client.mdb-wal as the connection opened it.
  TFileStamp OpenedLog() EXCLUDES(mutex_);

  // A checkpoint copies the log into Client.mdb. BeginCheckpoint: whether
  // one may run now, only while Client.mdb is still the file the store
  // left. EndCheckpoint, after one BeginCheckpoint allowed: notes how the
  // checkpoint left the file.
  bool BeginCheckpoint() EXCLUDES(mutex_);
  void EndCheckpoint() EXCLUDES(mutex_);

  // Moves Client.mdb-wal out of the way under a name SQLite never takes up,
  // and removes the index beside it (rebuilt from the log). Returns the new
  // name, empty when there was no log; throws TDatabaseError when the log is
  // there and cannot be moved.
  std::string SetLogAside() EXCLUDES(mutex_);
  // log, a log left over from a replaced file, could not be moved away.
  void NoteStaleLog(const TFileStamp& log) { staleLog_ = log; }
  // Before the files are opened again: a stale log still under the name is
  // set aside (and logged); throws as SetLogAside.
  void SetStaleLogAside() EXCLUDES(mutex_);

 private:
  std::string File() EXCLUDES(mutex_);

  TFileStamp staleLog_;    // a log left over from a replaced file that could not be moved away

  // Client.mdb as the store last left it: in WAL mode only checkpoints write
  // to it, so any other change was made from outside.
  TMutex mutex_;
  std::string databaseFile_ GUARDED_BY(mutex_);
  TFileStamp database_ GUARDED_BY(mutex_);
  int checkpointsRunning_ GUARDED_BY(mutex_) = 0;
  bool walMode_ GUARDED_BY(mutex_) = false;  // the connection has the write-ahead log
  TFileStamp log_ GUARDED_BY(mutex_);        // Client.mdb-wal as the connection opened it
};

}  // namespace orv
