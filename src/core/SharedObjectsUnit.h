// The objects the whole process shares: the options, the log, the system
// options and the encoder with its record store. Made once, in this order,
// by the host (host/SharedObjectsOwnerUnit.h) in the entry routine, and
// handed by reference to whatever needs them; nothing here knows the types
// behind them.
#pragma once

namespace orv {

class TOption;
class TLogFile;
class TSysOption;
class TEncoderAccess;

// Every reference is to a live object for as long as this exists. The
// door-lock record manager (DoorlockRecordManager) and the door-lock
// driver (Doorlock) are reached only through Encoder, while its lock is
// held. The police and member-card back-ends are not here: each exists only
// while its mode serves and is handed to that mode's handlers alone.
struct TSharedObjects {
  TOption& Option;
  TLogFile& LogFile;
  TSysOption& SysOption;  // loaded before any thread starts, then only read
  TEncoderAccess& Encoder;
};

}  // namespace orv
