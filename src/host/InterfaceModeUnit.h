// The three interface modes in one table: everything that differs between the
// door-lock, police and member-card interfaces is read from here, so that no
// code chooses by the bare mode number.
#pragma once

#include <memory>
#include <string_view>

namespace orv {

class TActivityView;
class TMessageHandler;
class TSysOption;

// The back-end a mode serves requests with. The main window's Test action and
// the program's composition (which back-end to create) choose by it.
enum class TInterfaceBackend { Doorlock, Police, Member };

struct TInterfaceModeInfo {
  int Mode;                    // the value of InterfaceMode: 1, 2 or 3
  const char* Name;            // on the command line: --mode <Name>
  int TSysOption::*PortNo;     // the listener's port in the system options
  const char* StartLine;       // appended to the activity view when the listener starts
  const char* ProductTitle;    // main window caption and application title
  const char* AboutCaption;    // the About window's caption
  TInterfaceBackend Backend;
  // A fresh request handler of the mode, constructed with the activity view.
  std::unique_ptr<TMessageHandler> (*CreateHandler)(TActivityView* InfoMemo);
  // The Options action after the password: the back-end's options dialog when
  // the mode's back-end reference is set; nothing when it is empty.
  void (*ShowOptions)();
};

// The entry of a mode; null for 0 (no mode selected yet) and any unknown value.
const TInterfaceModeInfo* FindInterfaceMode(int mode);
// The entry whose Name is name; null when there is none.
const TInterfaceModeInfo* FindInterfaceModeByName(std::string_view name);

// A fresh handler for the given mode (null for mode 0 and any unknown value).
std::unique_ptr<TMessageHandler> CreateMessageHandler(int interfaceMode, TActivityView* InfoMemo);

}  // namespace orv
