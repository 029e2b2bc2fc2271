// Entry points of the three interface modes' back-ends.
#pragma once

#include "host/InterfaceModeUnit.h"

namespace orv {

class TBasePolice;
class TBaseMember;
class TModeWindows;
struct TSharedObjects;

// The application object that owns the main window: the Qt one, or the
// headless one that serves until SIGINT/SIGTERM.
class TApplication {
 public:
  virtual ~TApplication() = default;
  // Creates MainForm for the mode and its context (which starts the
  // listener), runs it modally until it is closed, and frees it (which stops
  // the listener), also on an error. The context outlives the call.
  virtual void RunMainForm(const TInterfaceMode& Mode, const TModeContext& Context) = 0;
  // The windows a mode's back-end may open; null without windows. Lives as
  // long as the application object.
  virtual TModeWindows* Windows() { return nullptr; }
};

// Runs the main window for the door-lock mode on the shared objects (the
// driver is already in place in their encoder access).
void RunDoorlockInterface(TApplication& Application, const TInterfaceMode& Mode, TSharedObjects& Shared);
// The same for the police back-end and the member-card back-end, each handed
// to its mode alone (null: the mode serves without one).
void RunPoliceInterface(TApplication& Application, const TInterfaceMode& Mode, TSharedObjects& Shared,
                        TBasePolice* Backend);
void RunMemberInterface(TApplication& Application, const TInterfaceMode& Mode, TSharedObjects& Shared,
                        TBaseMember* Backend);

}  // namespace orv
