// The interface modes as objects: door lock, police guest registration and
// member card. Everything that differs between them is a mode's own: its name,
// port setting, texts, back-end, handlers, options and test window. The
// selected mode is handed as a `const TInterfaceMode&` to what needs it; no
// code chooses by a mode's number or kind.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace orv {

class TActivityView;
class TApplication;
class TBaseMember;
class TBasePolice;
class TMessageHandler;
class TModeWindows;
class TSysOption;
struct TSharedObjects;

// What a serving mode's handlers and actions reach: the shared objects, and
// the back-end of the mode that serves. The police and member-card back-ends
// exist only while their mode serves (its Serve makes them); outside their
// mode they are null, and only their own mode's handlers and actions read
// them. The door-lock driver is in Shared.Encoder, behind its lock.
struct TModeContext {
  TSharedObjects& Shared;
  TBasePolice* Police = nullptr;
  TBaseMember* Member = nullptr;
};

// What a mode shows, fixed for its life.
struct TInterfaceModeTexts {
  const char* Name;          // on the command line: --mode <Name>
  const char* StartLine;     // appended to the activity view when the listener starts
  const char* ProductTitle;  // main window caption and application title
  const char* AboutCaption;  // the About window's caption
  const char* StatusName;    // the status bar's name of the interface
};

class TInterfaceMode {
 public:
  // portNo: the listener's port in the system options. issuesKeyCards: the
  // mode issues key cards and keeps their records (the records window, the
  // status bar's last card and records waiting, guest-name retention).
  TInterfaceMode(const TInterfaceModeTexts& texts, int TSysOption::*portNo, bool issuesKeyCards)
      : texts_(texts), portNo_(portNo), issuesKeyCards_(issuesKeyCards) {}
  virtual ~TInterfaceMode() = default;
  TInterfaceMode(const TInterfaceMode&) = delete;
  TInterfaceMode& operator=(const TInterfaceMode&) = delete;

  const char* Name() const { return texts_.Name; }
  const char* StartLine() const { return texts_.StartLine; }
  const char* ProductTitle() const { return texts_.ProductTitle; }
  const char* AboutCaption() const { return texts_.AboutCaption; }
  const char* StatusName() const { return texts_.StatusName; }
  int TSysOption::*PortNo() const { return portNo_; }
  // The mode's port in the system options.
  int Port(const TSysOption& sysOption) const;
  bool IssuesKeyCards() const { return issuesKeyCards_; }

  // A fresh request handler of the mode, constructed with what the context
  // gives it and the activity view.
  virtual std::unique_ptr<TMessageHandler> CreateHandler(const TModeContext& context,
                                                         TActivityView* InfoMemo) const = 0;
  // Creates the mode's back-end for the data folder, runs the application's
  // main window with it (in a TModeContext on the shared objects) and takes
  // the back-end down again, also when the main window ends by an exception
  // (which is rethrown).
  virtual void Serve(TApplication& Application, TSharedObjects& shared, const std::string& dataFolder) const = 0;
  // The Options action after the password: the back-end's options when the
  // mode's back-end is set; nothing when it is not.
  virtual void ShowOptions(const TModeContext& context) const = 0;
  // The Test action: the mode's test window, from the windows given, when
  // the mode's back-end is set; nothing when it is not.
  virtual void ShowTest(const TModeContext& context, TModeWindows& windows) const = 0;

 private:
  TInterfaceModeTexts texts_;
  int TSysOption::*portNo_;
  bool issuesKeyCards_;
};

// Every mode the program offers, the door-lock interface first.
std::span<const TInterfaceMode* const> InterfaceModes();
// The mode the program runs without --mode: the door-lock interface.
const TInterfaceMode& DefaultInterfaceMode();
// The mode whose Name is name; null when there is none.
const TInterfaceMode* FindInterfaceModeByName(std::string_view name);

}  // namespace orv
