// The shared objects of a scratch program folder with a test's driver in the
// encoder's place: what a test of the door-lock request path hands in.
#pragma once

#include <string>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "core/SysOptionUnit.h"
#include "doorlock/EncoderAccessUnit.h"
#include "host/SharedObjectsOwnerUnit.h"

namespace orv::test {

// Option, the log, SysOption and the record store of folder (made in the
// program's order), and driver (which outlives the slot; null: none) in the
// encoder's place until the slot goes.
class TDoorlockSlot {
 public:
  explicit TDoorlockSlot(const std::string& folder, TBaseDoorlock* driver = nullptr) : owner_(folder) {
    if (driver) Encoder().SetDoorlock(driver);
  }
  ~TDoorlockSlot() { Encoder().SetDoorlock(nullptr); }
  TDoorlockSlot(const TDoorlockSlot&) = delete;
  TDoorlockSlot& operator=(const TDoorlockSlot&) = delete;

  TSharedObjects& Shared() { return owner_.Objects(); }
  TEncoderAccess& Encoder() { return Shared().Encoder; }
  TSysOption& SysOption() { return Shared().SysOption; }
  std::string LogFileName() { return Shared().LogFile.FileName(); }

 private:
  TSharedObjectsOwner owner_;
};

}  // namespace orv::test
