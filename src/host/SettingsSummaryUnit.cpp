/*
 * Builds the one-line settings summary for the daily log and the warning for a shared store with
 * records turned off. DescribeRecordStore supplies the store's name, without secrets, to the
 * summary.
 */
#include "host/SettingsSummaryUnit.h"

#include "core/SysOptionUnit.h"
#ifndef _WIN32
#include "recordstore/PgSettingTextUnit.h"
#endif
#include "host/InterfaceModeUnit.h"

namespace orv {
namespace {

constexpr char kVersion[] = "1.0.0.0";

}  // namespace

std::string DescribeRecordStore(const std::string& recordStore) {
  // An empty setting means the local Client.mdb.
  if (recordStore.empty()) return "Client.mdb";
#ifdef _WIN32
  return "PostgreSQL";  // this build refuses the shared store at start anyway
#else
  // Host, port, user and database only: the setting may hold the password.
  return "PostgreSQL " + PgSettingText(recordStore);
#endif
}

std::string SettingsSummary(const TInterfaceMode& mode, const TSysOption& sysOption) {
  return std::string("程序设置：版本 ") + kVersion + "，" + mode.ProductTitle() + "，端口 " +
         std::to_string(mode.Port(sysOption)) + "，记录库 " + DescribeRecordStore(sysOption.RecordStore) +
         "，UseNativeDoorlockDb=" + (sysOption.UseNativeDoorlockDb ? "1" : "0") +
         "，SaveDoorlockRecord=" + (sysOption.SaveDoorlockRecord ? "1" : "0");
}

std::optional<std::string> RecordsOffWarning(const TInterfaceMode& mode, const TSysOption& sysOption) {
  // No warning for modes that issue no key cards, or when no shared store is named.
  if (!mode.IssuesKeyCards() || sysOption.RecordStore.empty()) return std::nullopt;
  if (sysOption.UseNativeDoorlockDb && sysOption.SaveDoorlockRecord) return std::nullopt;
  std::string off;
  if (!sysOption.UseNativeDoorlockDb) off = "UseNativeDoorlockDb=0";
  // Joins whichever settings are off with "、": both off gives
  // "UseNativeDoorlockDb=0、SaveDoorlockRecord=0"; only the second off gives
  // "SaveDoorlockRecord=0".
  if (!sysOption.SaveDoorlockRecord) off += std::string(off.empty() ? "" : "、") + "SaveDoorlockRecord=0";
  return "警告：已设置共享记录库（RecordStore），但 [DoorlockOption] " + off +
         "：本机发的卡不写入共享记录库，别的前台复制卡时不知道本机的入住时间。请在 Option.ini 中把两项都设为 1。";
}

}  // namespace orv
