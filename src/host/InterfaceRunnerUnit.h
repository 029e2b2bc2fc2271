// Entry points of the three interface modes' back-ends.
#pragma once

namespace orv {

class TBaseDoorlock;
class TBasePolice;
class TBaseMember;
class TInterfaceMode;
class TModeWindows;

// The application object that owns the main window: the Qt one, or the
// headless one that serves until SIGINT/SIGTERM.
class TApplication {
 public:
  virtual ~TApplication() = default;
  // Creates MainForm for the mode (which starts the listener), runs it
  // modally until it is closed, and frees it (which stops the listener),
  // also on an error.
  virtual void RunMainForm(const TInterfaceMode& Mode) = 0;
  // The windows a mode's back-end may open; null without windows. Lives as
  // long as the application object.
  virtual TModeWindows* Windows() { return nullptr; }
};

// Sets Doorlock to the driver when it is not null (an empty driver leaves
// Doorlock as it was) and runs the main window for the mode.
void RunDoorlockInterface(TApplication& Application, const TInterfaceMode& Mode, TBaseDoorlock* Driver);
// The same for the police back-end (Police) and the member-card back-end (Member).
void RunPoliceInterface(TApplication& Application, const TInterfaceMode& Mode, TBasePolice* Backend);
void RunMemberInterface(TApplication& Application, const TInterfaceMode& Mode, TBaseMember* Backend);

}  // namespace orv
