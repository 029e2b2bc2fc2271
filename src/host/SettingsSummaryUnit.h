// What the program is set to, in one line for the daily log, so that the
// hotel's IT can tell from any day's log which version ran, in which mode,
// on which port, against which store and with which records kept.
#pragma once

#include <optional>
#include <string>

namespace orv {

class TSysOption;
class TInterfaceMode;

// The record store as [SysOption] RecordStore names it, without its
// secrets: "Client.mdb" when empty; for PostgreSQL (a URI or key=value
// words) only host, port, user and dbname, never a password or any other
// parameter. Never throws.
std::string DescribeRecordStore(const std::string& recordStore);

// "程序设置：版本 1.0.0.0，ZarvinQuorla门锁接口，端口 8886，记录库 Client.mdb，
// UseNativeDoorlockDb=1，SaveDoorlockRecord=1".
std::string SettingsSummary(const TInterfaceMode& mode, const TSysOption& sysOption);

// A warning when a store shared by several desks is named but this desk
// keeps no room times or no issue records in it; none otherwise (and none
// outside the door-lock interface, which alone keeps records).
std::optional<std::string> RecordsOffWarning(const TInterfaceMode& mode, const TSysOption& sysOption);

}  // namespace orv
