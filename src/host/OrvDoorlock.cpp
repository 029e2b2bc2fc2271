// The program: creates the shared objects, selects the interface mode, runs
// the main window (or the headless service) and takes everything down again
// in the reverse order. On Windows it also runs as, installs and removes the
// Windows service.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "core/SysOptionUnit.h"
#include "driver/LockDll.h"
#include "host/HeadlessApplicationUnit.h"
#include "host/InterfaceModeUnit.h"
#include "host/ListenerControlUnit.h"
#include "net/RequestListenerUnit.h"
#include "host/RetentionUnit.h"
#include "host/SharedObjectsOwnerUnit.h"
#include "platform/Console.h"
#include "platform/DataFolder.h"
#include "platform/FileSystem.h"
#include "platform/Signals.h"

#ifdef ORV_WITH_GUI
#include "host/GuiApplication.h"
#endif

#ifdef _WIN32
#include "platform/WindowsService.h"
#endif

namespace {

struct TCommandLine {
  bool Help = false;
  bool Version = false;
  bool Headless = false;
  const orv::TInterfaceMode* Mode = &orv::DefaultInterfaceMode();
#ifdef _WIN32
  bool Service = false;  // started by the service control manager
  bool InstallService = false;
  bool RemoveService = false;
#endif
};

// To standard output when asked for (--help), to standard error after a
// mistake on the command line.
void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "Usage: OrvDoorlock [--headless] [--mode doorlock|police|member]\n"
               "       OrvDoorlock --help | --version\n"
#ifdef _WIN32
               "       OrvDoorlock --install-service | --remove-service [--mode ...]\n"
#endif
               "  --headless  serve without a window; stop with SIGINT or SIGTERM\n"
               "  --mode      door-lock interface (default, port 8886), police (8885) or member card (8883)\n"
#ifdef _WIN32
               "  --install-service  install the interface as a Windows service started with the machine\n"
               "  --remove-service   stop the service if it runs, then remove it\n"
               "  --service          what the service runs: serve without a window (not from a console)\n"
#endif
  );
}

bool ParseCommandLine(int argc, char** argv, TCommandLine& cmd) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      cmd.Help = true;
    } else if (arg == "--version") {
      cmd.Version = true;
    } else if (arg == "--headless") {
      cmd.Headless = true;
    } else if (arg == "--mode" && i + 1 < argc) {
      cmd.Mode = orv::FindInterfaceModeByName(argv[++i]);
      if (!cmd.Mode) return false;
#ifdef _WIN32
    } else if (arg == "--service") {
      cmd.Service = cmd.Headless = true;
    } else if (arg == "--install-service") {
      cmd.InstallService = true;
    } else if (arg == "--remove-service") {
      cmd.RemoveService = true;
#endif
    } else {
      return false;
    }
  }
#ifdef _WIN32
  if (cmd.Service + cmd.InstallService + cmd.RemoveService > 1) return false;
#endif
  return true;
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

#ifdef _WIN32
// The door-lock interface is the service "OrvDoorlock"; the police and
// member-card interfaces get names of their own, so one front-desk PC can
// run several of them as services side by side.
orv::TServiceIdentity ServiceIdentity(const orv::TInterfaceMode& mode) {
  orv::TServiceIdentity service;
  // The mode the command line runs without --mode keeps the plain name.
  const bool doorlock = &mode == &orv::DefaultInterfaceMode();
  service.Name = doorlock ? "OrvDoorlock" : std::string("OrvDoorlock-") + mode.Name();
  service.DisplayName = mode.ProductTitle();
  service.Description = std::string(mode.ProductTitle()) + "：无窗口运行，接收 PMS 的请求；设置、数据库和日志在 " +
                        orv::DataFolder() + " 中";
  service.Arguments = doorlock ? "--service" : std::string("--service --mode ") + mode.Name();
  return service;
}

int ChangeService(const TCommandLine& cmd) {
  const orv::TServiceIdentity service = ServiceIdentity(*cmd.Mode);
  const orv::TServiceChange change =
      cmd.InstallService ? orv::InstallWindowsService(service) : orv::RemoveWindowsService(service.Name);
  std::fprintf(change.Succeeded ? stdout : stderr, "%s\n", change.Message.c_str());
  return change.Succeeded ? 0 : 1;
}
#endif

// The interface from start to stop, in the window's order; returns the
// program's exit status. `logActivity`: nobody reads standard output (the
// Windows service), so the activity lines and a failure to start go to the
// daily log as well.
int RunInterface(const TCommandLine& cmd, int argc, char** argv, bool logActivity) {
  // Settings, records, logs and the back-ends' files: the data folder (the
  // program folder unless the installation names another).
  const std::string folder = orv::DataFolder();
  int status = 0;
  orv::TSharedObjectsOwner owner(folder, cmd.Mode);  // options, log, system options, record store
  orv::TSharedObjects& shared = owner.Objects();
  // Old logs and guest names go at start and once a day, as the hotel set.
  const orv::TRetention retention(folder, shared.SysOption, cmd.Mode->IssuesKeyCards());
  std::unique_ptr<orv::TApplication> app;
#ifdef ORV_WITH_GUI
  if (!cmd.Headless) app = std::make_unique<orv::TGuiApplication>(argc, argv);
#else
  (void)argc;
  (void)argv;
#endif
  if (!app) app = std::make_unique<orv::THeadlessApplication>(logActivity);

  try {
    // A service that cannot listen (another instance holds the port) ends
    // before it connects to the lock software: its log must not say it
    // started, and a second session must not disturb the running one's.
    // The window opens either way and shows the reason itself.
    if (cmd.Headless) orv::CheckListenPort(*cmd.Mode, shared.SysOption);
    cmd.Mode->Serve(*app, shared, folder);  // its back-end, then the main window
  } catch (const std::exception& e) {
    // Without a window there is nobody to show the error to but the caller
    // (a bind failure is a TListenerError).
    std::fprintf(stderr, "OrvDoorlock: %s\n", e.what());
    if (logActivity) orv::Log(e.what());
    status = 1;
  }
  app.reset();
  return status;  // then the record store, then the log
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, and for every mode: a reader of standard output
  // that has gone must not end the process.
  orv::IgnoreBrokenPipe();
  orv::UseUtf8Console();  // the activity lines and messages are UTF-8

  TCommandLine cmd;
  if (!ParseCommandLine(argc, argv, cmd)) {
    PrintUsage(stderr);
    return 2;
  }
  if (cmd.Help) {
    PrintUsage(stdout);
    return 0;
  }
  if (cmd.Version) {
    std::printf("OrvDoorlock %s\n", ORV_VERSION);
    return 0;
  }
  // Before anything else is started, so that a library lacking a function is
  // refused here, by name, instead of ending the service at the function's
  // first call. (Asking for the usage or the version needs no encoder.)
  if (const std::string problem = orv::CheckLockDll(); !problem.empty()) {
    const std::string message = problem + "，程序不能启动";
    std::fprintf(stderr, "OrvDoorlock: %s\n", message.c_str());
    orv::TLogFile(orv::DailyLogFileName(orv::DataFolder())).WriteLog(message);
    return 1;
  }
#ifdef _WIN32
  if (cmd.InstallService || cmd.RemoveService) return ChangeService(cmd);
#endif
#ifdef ORV_WITH_GUI
  if (!cmd.Headless && !HasDisplay()) {
    std::fprintf(stderr, "No display found: serving without a window (stop with Ctrl+C or SIGTERM).\n");
    cmd.Headless = true;
  }
#else
  (void)HasDisplay;
  cmd.Headless = true;
#endif
  // Only the headless service waits for these; block them before any thread
  // starts. A Windows service is stopped by the service control manager
  // instead: a console handler would stop it when a user logs off.
  bool logActivity = false;
#ifdef _WIN32
  logActivity = cmd.Service;
#endif
  if (cmd.Headless && !logActivity) orv::BlockStopSignals();

#ifdef _WIN32
  if (cmd.Service) {
    const std::optional<int> served = orv::RunAsWindowsService(
        ServiceIdentity(*cmd.Mode).Name, [&] { return RunInterface(cmd, argc, argv, true); });
    if (!served) {
      std::fprintf(stderr,
                   "OrvDoorlock: --service 只能由 Windows 服务管理器启动：先用 --install-service 安装，再用 sc start %s "
                   "启动（在控制台中运行请用 --headless）\n",
                   ServiceIdentity(*cmd.Mode).Name.c_str());
      return 1;
    }
    return *served;
  }
#endif
  const int status = RunInterface(cmd, argc, argv, logActivity);
  orv::StopSignalHandled();  // a console being closed may end the process now
  return status;
}
