/*
 * Defines the process-wide pointers to the shared objects, each null until something assigns it.
 */
#include "core/SharedObjectsUnit.h"

namespace orv {

TOption* Option = nullptr;
TLogFile* LogFile = nullptr;
TSysOption* SysOption = nullptr;
TDoorlockRecordManager* DoorlockRecordManager = nullptr;
TBaseDoorlock* Doorlock = nullptr;
TBasePolice* Police = nullptr;
TBaseMember* Member = nullptr;

}  // namespace orv
