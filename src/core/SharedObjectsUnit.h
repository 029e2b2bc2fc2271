// The process-wide references every layer above the platform reads: the
// options, the log, the record store, the encoder and the back-ends. They
// are set and cleared by the host (see host/SharedObjectsOwnerUnit.h and the
// entry routine); nothing here knows the types behind them.
#pragma once

namespace orv {

class TOption;
class TLogFile;
class TSysOption;
class TDoorlockRecordManager;
class TBaseDoorlock;
class TBasePolice;
class TBaseMember;

// Non-owning references. TSharedObjects owns the first four; the entry routine
// owns the driver and the back-ends. Written only on the main thread while no
// worker runs.
extern TOption* Option;
extern TLogFile* LogFile;
extern TSysOption* SysOption;
extern TDoorlockRecordManager* DoorlockRecordManager;
extern TBaseDoorlock* Doorlock;
extern TBasePolice* Police;
extern TBaseMember* Member;

}  // namespace orv
