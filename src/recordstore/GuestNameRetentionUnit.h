// Guest names kept no longer than the hotel wants: the names in issue
// records older than a cutoff are blanked, the records themselves stay (the
// card, the room and the times are the hotel's own, and an auditor still
// counts them).
#pragma once

#include <cstddef>
#include <string>

#include "platform/DateTime.h"

namespace orv {

class TGuestNameRetention {
 public:
  // The issue records written before this moment lose their guest names:
  // now less keepDays whole days. No time when keepDays is 0 or less (keep
  // for ever) or the cutoff would fall before the year 1.
  static TDateTime Cutoff(TDateTime now, int keepDays);

  // The statement for Client.mdb: one parameter, the cutoff as stored
  // ("yyyy-MM-dd hh:mm:ss.zzz"). Records without a time are kept.
  static const char* SqliteStatement();
  // The statement for the shared store: $1 the cutoff as that text; its one
  // row's one column is the number of records changed.
  static const char* PostgresStatement();

  // Blanks the names in Client.mdb (its own connection, waiting for the
  // program's writer as the store does) and returns how many records
  // changed. Throws std::runtime_error with a sentence for the log.
  static size_t BlankInClientMdb(const std::string& databaseFile, TDateTime cutoff);
#ifndef _WIN32
  // The same on the shared store, over a connection of its own.
  static size_t BlankInSharedStore(const std::string& uri, TDateTime cutoff);
#endif
};

}  // namespace orv
