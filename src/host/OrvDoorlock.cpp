// The program: creates the shared objects, selects the interface mode, runs
// the main window (or the headless service) and takes everything down again
// in the reverse order.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "driver/LockDll.h"
#include "driver/OrvDoorlockUnit.h"
#include "host/HeadlessApplicationUnit.h"
#include "host/InterfaceModeUnit.h"
#include "host/InterfaceRunnerUnit.h"
#include "host/RequestListenerUnit.h"
#include "host/SharedObjectsOwnerUnit.h"
#include "member/SimMemberUnit.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/Signals.h"
#include "police/IniPoliceUnit.h"

#ifdef ORV_WITH_GUI
#include "driver/OptionFormUnit.h"
#include "host/GuiApplication.h"
#endif

namespace {

struct TCommandLine {
  bool Headless = false;
  const orv::TInterfaceModeInfo* Mode = orv::FindInterfaceMode(1);  // the door-lock interface
};

void PrintUsage() {
  std::fprintf(stderr,
               "Usage: OrvDoorlock [--headless] [--mode doorlock|police|member]\n"
               "  --headless  serve without a window; stop with SIGINT or SIGTERM\n"
               "  --mode      door-lock interface (default, port 8886), police (8885) or member card (8883)\n");
}

bool ParseCommandLine(int argc, char** argv, TCommandLine& cmd) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--headless") {
      cmd.Headless = true;
    } else if (arg == "--mode" && i + 1 < argc) {
      cmd.Mode = orv::FindInterfaceModeByName(argv[++i]);
      if (!cmd.Mode) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, and for every mode: a reader of standard output
  // that has gone must not end the process.
  orv::IgnoreBrokenPipe();
  orv::UseUtf8Console();  // the activity lines and messages are UTF-8

  // Before anything else, so that a library lacking a function is refused
  // here, by name, instead of ending the service at the function's first call.
  if (const std::string problem = orv::CheckLockDll(); !problem.empty()) {
    const std::string message = problem + "，程序不能启动";
    std::fprintf(stderr, "OrvDoorlock: %s\n", message.c_str());
    orv::TLogFile(orv::DailyLogFileName(orv::ProgramFolder())).WriteLog(message);
    return 1;
  }

  TCommandLine cmd;
  if (!ParseCommandLine(argc, argv, cmd)) {
    PrintUsage();
    return 2;
  }
#ifdef ORV_WITH_GUI
  if (!cmd.Headless && !HasDisplay()) {
    std::fprintf(stderr, "No display found: serving without a window (stop with Ctrl+C or SIGTERM).\n");
    cmd.Headless = true;
  }
#else
  (void)HasDisplay;
  cmd.Headless = true;
#endif
  // Only the headless service waits for these; block them before any thread starts.
  if (cmd.Headless) orv::BlockStopSignals();

  const std::string folder = orv::ProgramFolder();
  int status = 0;
  {
    orv::TSharedObjects shared(folder);  // options, log, system options, record store
    std::unique_ptr<orv::TApplication> app;
#ifdef ORV_WITH_GUI
    if (!cmd.Headless) app = std::make_unique<orv::TGuiApplication>(argc, argv);
#endif
    if (!app) app = std::make_unique<orv::THeadlessApplication>();

    try {
      switch (cmd.Mode->Backend) {
        case orv::TInterfaceBackend::Doorlock: {
          auto driver = std::make_unique<orv::TOrvDoorlock>();
#ifdef ORV_WITH_GUI
          if (!cmd.Headless) driver->SetShowOptions(&orv::ShowOptionForm);
#endif
          driver->Connect();
          try {
            orv::RunDoorlockInterface(*app, driver.get());
          } catch (...) {
            driver->Disconnect();  // leave the lock software's session closed on every path
            throw;
          }
          driver->Disconnect();
          break;
        }
        case orv::TInterfaceBackend::Police: {
          orv::TIniPolice police(folder);
          orv::RunPoliceInterface(*app, &police);
          break;
        }
        case orv::TInterfaceBackend::Member: {
          orv::TSimMember member(folder);
          orv::RunMemberInterface(*app, &member);
          break;
        }
      }
    } catch (const orv::TListenerError& e) {
      // Without a window there is nobody to show the error to but the caller.
      std::fprintf(stderr, "OrvDoorlock: %s\n", e.what());
      status = 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "OrvDoorlock: %s\n", e.what());
      status = 1;
    }
    app.reset();
  }  // record store, then log
  orv::StopSignalHandled();  // a console being closed may end the process now
  return status;
}
