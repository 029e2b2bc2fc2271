// A sample police back-end: the current guest is whatever Guest.ini in the
// program folder says, so a front desk (or a test) can set it by editing a file.
#pragma once

#include <memory>
#include <string>

#include "police/BasePoliceUnit.h"

namespace orv {

// Guest.ini, section [Guest], one key per field by its name: RoomNo,
// EnterTime, IdCardNo, Name, Nationality, GenderID, CountryCode, ProvinceCode,
// Address, Birthday (absent keys read as empty). No file or no [Guest] section
// means no current guest. Holds no state of its own, so it is safe from any thread.
class TIniPolice : public TBasePolice {
 public:
  // programFolder ends with "/".
  explicit TIniPolice(const std::string& programFolder);

  // There is no settings window: the record is edited in the file, so this
  // only writes a log line naming it.
  void ShowOptions() override;
  // Reads the file afresh at each call; the record is the caller's to keep.
  std::shared_ptr<const TGuest> GetGuest() override;

  const std::string& FileName() const { return fileName_; }

 private:
  const std::string fileName_;
};

}  // namespace orv
