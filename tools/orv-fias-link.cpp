// orv-fias-link: the key-system link for a PMS that speaks FIAS. It connects
// to the PMS's FIAS interface (FiasLink.ini in its own folder says where) and
// passes the PMS's key requests to the door-lock interfaces of [Encoders] as
// their ordinary XML requests. Headless; stops on SIGINT/SIGTERM (Windows:
// Ctrl+C, or the service control manager with --service). Its daily log is
// in its own folder, in the interface's log format.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "FiasCardLookupUnit.h"
#include "core/LogFileUnit.h"
#include "fias/FiasLinkUnit.h"
#include "fias/FiasSettingsUnit.h"
#include "platform/Console.h"
#include "platform/DataFolder.h"
#include "platform/FileSystem.h"
#include "platform/ServiceManager.h"
#include "platform/Signals.h"
#include "platform/Text.h"
#ifdef _WIN32
#include "platform/WindowsService.h"
#endif

namespace {

constexpr const char* kServiceName = "OrvFiasLink";

void PrintUsage() {
  std::fprintf(stderr,
               "usage: orv-fias-link [--headless]\n"
#ifdef _WIN32
               "       orv-fias-link --install-service | --remove-service\n"
               "  --install-service  install the link as a Windows service started with the machine\n"
               "  --remove-service   stop the service if it runs, then remove it\n"
               "  --service          what the service runs (not from a console)\n"
#endif
               "Reads FiasLink.ini in the program's (data) folder, connects to the PMS's FIAS interface\n"
               "and passes its key requests to the door-lock interfaces; stop with Ctrl+C or SIGTERM.\n");
}

// The link's whole run: settings, log, link, until the stop signal.
int RunLink(bool toConsole) {
  // Its settings and log live in the data folder: the program folder itself
  // unless a Folders.ini there names another (the package's layout).
  const std::string folder = orv::DataFolder();
  orv::TLogFile log(orv::TDailyLogFolder{folder});  // one file per local day
  auto write = [&log, toConsole](std::string_view line) {
    log.WriteLog(line);
    if (toConsole) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    }
  };
  std::vector<std::string> problems;
  const std::string iniName = folder + "FiasLink.ini";
  if (!orv::FileExists(iniName)) write("FIAS " + iniName + " 不存在或无法读取: 使用默认设置");
  orv::fias::TFiasSettings settings = orv::fias::TFiasSettings::Load(iniName, problems);
  // The file's own bytes may be anything: the log gets UTF-8 only.
  for (const std::string& p : problems) write(orv::ToXmlCharacters(p));
  if (settings.Encoders.empty()) write("FIAS FiasLink.ini 的 [Encoders] 中没有发卡器: 每个发卡请求都将答 UR");
  write("FIAS 链路程序已启动: PMS " + settings.PmsHost + ":" + std::to_string(settings.PmsPort) + ", 编码 " +
        settings.CodePage.Name() + ", " + std::to_string(settings.Encoders.size()) + " 个发卡器");
  // With a shared record store named beside it, a card read is answered
  // with its room and guest too.
  orv::fias::TFiasLink::TCardLookup lookup;
  if (const orv::tools::TFiasCardLookup store(folder); store.HasSharedStore()) {
    write("FIAS 读卡应答附上共享记录库中该卡最新的发卡记录");
    lookup = [store, write](int64_t cardNo) -> std::optional<orv::fias::TCardFacts> {
      try {
        return store.Find(cardNo);
      } catch (const orv::TRecordSourceError& e) {
        write(std::string("FIAS 无法查发卡记录: ") + e.what());
        return std::nullopt;
      }
    };
  }
  {
    orv::fias::TFiasLink link(std::move(settings), write, std::move(lookup));
    link.Start();
    orv::ServiceReady();
    orv::WaitForStopSignal();
    orv::ServiceStopping();
    link.Stop();
  }
  write("FIAS 链路程序已停止");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orv::IgnoreBrokenPipe();
  orv::UseUtf8Console();
  bool service = false, install = false, remove = false;
  for (const std::string& arg : orv::CommandLineArguments(argc, argv)) {
    if (arg == "--headless") continue;  // it has no window anyway
#ifdef _WIN32
    if (arg == "--service") {
      service = true;
      continue;
    }
    if (arg == "--install-service") {
      install = true;
      continue;
    }
    if (arg == "--remove-service") {
      remove = true;
      continue;
    }
#endif
    PrintUsage();
    return 2;
  }
  if (service + install + remove > 1) {
    PrintUsage();
    return 2;
  }
#ifdef _WIN32
  if (install || remove) {
    orv::TServiceIdentity identity{kServiceName, "ORV FIAS 链路", "把 PMS 的 FIAS 发卡请求转给各前台的门锁接口；设置和日志在 " + orv::DataFolder(), "--service"};
    const orv::TServiceChange change = install ? orv::InstallWindowsService(identity) : orv::RemoveWindowsService(kServiceName);
    std::fprintf(change.Succeeded ? stdout : stderr, "%s\n", change.Message.c_str());
    return change.Succeeded ? 0 : 1;
  }
  if (service) {
    const std::optional<int> served = orv::RunAsWindowsService(kServiceName, [] { return RunLink(false); });
    if (!served) {
      std::fprintf(stderr, "orv-fias-link: --service 只能由 Windows 服务管理器启动 (先用 --install-service 安装)\n");
      return 1;
    }
    return *served;
  }
#else
  (void)kServiceName;
#endif
  orv::BlockStopSignals();
  const int status = RunLink(true);
  orv::StopSignalHandled();
  return status;
}
