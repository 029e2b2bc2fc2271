/*
 * Supplies the current guest from the [Guest] section of Guest.ini in the program folder, reading
 * the file afresh on each GetGuest call; ShowOptions only logs which file to edit.
 */
#include "police/IniPoliceUnit.h"

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "platform/IniFile.h"

namespace orv {
namespace {

const char* const kSection = "Guest";

}  // namespace

TIniPolice::TIniPolice(const std::string& programFolder) : fileName_(programFolder + "Guest.ini") {}

void TIniPolice::ShowOptions() {
  if (LogFile) LogFile->WriteLog("当前客人信息取自文件 " + fileName_ + " 的 [Guest] 节，请直接编辑该文件");
}

std::shared_ptr<const TGuest> TIniPolice::GetGuest() {
  const TIniFile ini(fileName_);
  // No section means no current guest: the result is null, and the police handler answers that
  // with the empty response.
  if (!ini.HasSection(kSection)) return nullptr;
  auto guest = std::make_shared<TGuest>();
  // Absent keys read as empty, and Field3 and Field8 stay empty.
  const auto read = [&ini](const char* key) { return ini.ReadString(kSection, key, ""); };
  guest->RoomNo = read("RoomNo");
  guest->EnterTime = read("EnterTime");
  guest->IdCardNo = read("IdCardNo");
  guest->Name = read("Name");
  guest->Nationality = read("Nationality");
  guest->GenderID = read("GenderID");
  guest->CountryCode = read("CountryCode");
  guest->ProvinceCode = read("ProvinceCode");
  guest->Address = read("Address");
  guest->Birthday = read("Birthday");
  return guest;
}

}  // namespace orv
