// Entry points of the three interface modes.
#pragma once

namespace orv {

class TBaseDoorlock;
class TBasePolice;
class TBaseMember;

// The application object that owns the main window: the Qt one, or the
// headless one that serves until SIGINT/SIGTERM.
class TApplication {
 public:
  virtual ~TApplication() = default;
  // Creates MainForm (which starts the listener), runs it modally until it is
  // closed, and frees it (which stops the listener), also on an error.
  virtual void RunMainForm() = 0;
};

// Sets InterfaceMode to 1, sets Doorlock to the driver when it is not null
// (an empty driver leaves Doorlock as it was) and runs the main window.
void RunDoorlockInterface(TApplication& Application, TBaseDoorlock* Driver);
// The same for police mode (2, Police) and member-card mode (3, Member).
void RunPoliceInterface(TApplication& Application, TBasePolice* Backend);
void RunMemberInterface(TApplication& Application, TBaseMember* Backend);

}  // namespace orv
