// Settings of the interface host itself, in Option.ini.
#pragma once

#include <string>

namespace orv {

class TSysOption {
 public:
  // Stores the settings file's path; reads nothing.
  explicit TSysOption(std::string fileName);

  // Fills every field from the file; a missing file, section or key, or a
  // value that is not a number, gives the default. Never fails.
  void LoadFromIni();
  // Writes the nine keys below (not the listener guards), in load order, in
  // one rewrite of the file. Throws TIniError when the file cannot be
  // written; the file is then unchanged.
  void SaveToIni();

  int DoorlockPortNo = 8886;
  bool UseNativeDoorlockDb = false;
  bool SaveDoorlockRecord = false;
  int PolicePortNo = 8885;
  int MemberPortNo = 8883;
  int ScanPortNo = 8881;
  std::string FileName;
  std::string Password = "tesbir";  // main thread only
  int DelayMinutes = 0;
  int DelayMinutes2 = 0;

  // Guards of the listener, read from [SysOption] but never written back, so
  // a saved file keeps the keys the operators know.
  int RequestTimeoutSeconds = 30;  // 0: wait forever; at most a day
  int MaxConnections = 256;
  // Requests not yet answered from one IPv4 address, and from one IPv4 /24;
  // 0 (or below): no cap.
  int MaxConnectionsPerClient = 16;
  int MaxConnectionsPerNetwork = 64;
  std::string AllowedClients;      // comma-separated IPv4 addresses and CIDR ranges; empty: everyone
  // A request holding the encoder or the record store longer than this
  // counts as hung: a service under a watchdog stops reporting itself alive
  // and is restarted. Far beyond the longest card operation and record-store
  // waits; raise it for a vendor encoder that waits longer for a card.
  // Below 1: the default; at most a day.
  int HungRequestSeconds = 120;
  // How long stopping the listener waits for running requests before it
  // closes the encoder to all but the one at it (and says so). Below 1: the
  // default; at most a day. Read only.
  int StopWaitSeconds = 10;
  // How soon records held back (the store could not take them) are tried
  // again; the wait doubles up to thirty times this while the store still
  // cannot. A shared store's server that failed is not asked again for
  // twice this. From 10 to 60000; outside: the default. Read only.
  int RecordRetryMilliseconds = 1000;
  // Where the rooms' times and the issue records are kept: empty for
  // Client.mdb in the program folder; a PostgreSQL connection URI for the
  // store shared by every front desk. Read only, like the guards above.
  std::string RecordStore;
  // How long guest data is kept, in days; 0 (or below): for ever. Daily
  // logs of days older than KeepLogDays are deleted; guest names in issue
  // records older than KeepGuestNamesDays are blanked. Read only.
  int KeepLogDays = 0;
  int KeepGuestNamesDays = 0;
};

}  // namespace orv
