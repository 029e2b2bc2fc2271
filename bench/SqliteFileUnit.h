// The benchmark's own access to a Client.mdb-shaped SQLite file: creating it
// from the shipped schema, filling it with years of records, and timing
// durable transactions on the same disk as the program's database.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "recordstore/SqliteHandleUnit.h"

namespace orv::bench {

class TSqliteFile {
 public:
  // Opens (creating when absent) the file. Throws std::runtime_error.
  explicit TSqliteFile(const std::string& path);
  ~TSqliteFile();
  TSqliteFile(const TSqliteFile&) = delete;
  TSqliteFile& operator=(const TSqliteFile&) = delete;

  // Runs statements without results. Throws std::runtime_error with SQLite's message.
  void Execute(const std::string& sql);
  // The first column of the first row as text; empty when there is none.
  std::string QueryText(const std::string& sql);

  // Adds rows issue records spread over ten years and rooms rooms (with their
  // T_Room rows), in one fast, non-durable transaction: this is set-up, not
  // the thing measured.
  void Prefill(uint64_t rows, int rooms);

  // Times count single-row inserts into T_IssueCardRecord, each its own
  // transaction, under the given journal mode and synchronous=FULL: what one
  // answered issue record costs on this disk. Microseconds per transaction.
  std::vector<double> TimeDurableInserts(int count, const std::string& journalMode);

  // Adds the T_Room rows TimeDurableIssues updates: set-up, done once.
  void AddProbeRooms();
  // Times count transactions of the shape a new card with both record
  // switches on commits: the room's new start time (an existing T_Room row,
  // see AddProbeRooms) and one issue record, in one transaction under the
  // given journal mode and synchronous=FULL. With a pause, each transaction
  // follows that much idle time, as a card issue at a front desk does;
  // without, they run back to back. Microseconds per transaction.
  std::vector<double> TimeDurableIssues(int count, const std::string& journalMode,
                                        std::chrono::microseconds pause = {});

 private:
  TDatabaseHandle db_;
};

}  // namespace orv::bench
