// One record a store holds back, and its line in a held-records file: the
// part of the held records that orv-initdb reads too, without the core.
#pragma once

#include <optional>
#include <string>

#include "platform/DateTime.h"

namespace orv {

// Where the record stores keep their files in the data folder (with its
// trailing separator): named here only.
inline std::string ClientDatabaseFile(const std::string& folder) { return folder + "Client.mdb"; }
inline std::string ClientHeldFile(const std::string& folder) { return folder + "Client.mdb-held"; }
inline std::string SharedHeldFile(const std::string& folder) { return folder + "RecordStore-held"; }

// One write of a record store, kept as it was asked for until it is done.
struct TRecord {
  enum class TKind { RoomTime, NewRoom, IssueCard };  // UpdateLastCheckInTime, InsertRoom, InsertIssueCardRecord
  TKind Kind = TKind::IssueCard;
  std::string RoomNo;  // the room key
  TDateTime Time;      // the room's time (RoomTime, NewRoom) or LastCheckInTime (IssueCard)
  std::string RegisterId, CardNo, GuestName;
  int CardType = 0;
  TDateTime CheckInTime, CheckOutTime, OpratingTime;
  bool IsCopy = false;
};

// One line of a held-records file (tab-separated, escaped, with its line
// end), and back: no value when the line is not one.
std::string HeldRecordLine(const TRecord& r);
std::optional<TRecord> ParseHeldRecordLine(const std::string& line);
// Every field, for the log.
std::string DescribeRecord(const TRecord& r);

}  // namespace orv
