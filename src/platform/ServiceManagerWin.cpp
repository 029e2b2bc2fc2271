// The Windows side of ServiceManager.h, and WindowsService.h: the service
// control manager's dispatcher, the service's main function and its control
// handler, and installing and removing the service. The manager calls the
// service main and the control handler with no room for a context, so they
// meet the headless run in one process-wide state, as the stop signal does.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/ServiceManager.h"
#include "platform/Signals.h"
#include "platform/WinSupport.h"
#include "platform/WindowsService.h"

namespace orv {

namespace {

// How long the manager is to wait for the next report while the service
// starts (the record store is opened and the encoder's session started first)
// and while it stops (a request at the encoder finishes first).
constexpr DWORD kStartWaitHintMs = 30000;
constexpr DWORD kStopWaitHintMs = 30000;
// After a failure the manager restarts the service after this delay, every
// time; a day without failure starts the count again.
constexpr DWORD kRestartDelayMs = 10000;
constexpr DWORD kFailureCountResetSeconds = 24 * 60 * 60;

struct TServiceState {
  std::mutex Mutex;
  std::wstring Name;
  const std::function<int()>* Run = nullptr;
  SERVICE_STATUS_HANDLE Handle = nullptr;  // null: not running as a service
  SERVICE_STATUS Status{};
  int ExitStatus = 0;
};

TServiceState& State() {
  static TServiceState state;
  return state;
}

// The reason of a failed call, in Chinese, for the operator.
std::string ReasonText(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return "没有权限，请以管理员身份运行";
    case ERROR_SERVICE_EXISTS:
      return "同名的服务已经存在（先用 --remove-service 删除）";
    case ERROR_DUPLICATE_SERVICE_NAME:
      return "另一个服务已经使用了这个显示名称";
    case ERROR_SERVICE_DOES_NOT_EXIST:
      return "没有这个服务";
    case ERROR_SERVICE_MARKED_FOR_DELETE:
      return "服务已标记为删除，关闭仍打开它的程序（如“服务”窗口）后才会删除";
    case ERROR_SERVICE_CANNOT_ACCEPT_CTRL:
      return "服务正在启动或停止，暂时不能停止";
    default: {
      wchar_t* text = nullptr;
      const DWORD n = ::FormatMessageW(
          FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
          0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
      const std::unique_ptr<wchar_t, decltype(&::LocalFree)> owned(text, &::LocalFree);
      std::string words = n ? win::Narrow(std::wstring_view(text, n)) : std::string();
      while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
      return "Windows 错误 " + std::to_string(error) + (words.empty() ? "" : "：" + words);
    }
  }
}

// Tells the manager the new state; a pending state counts its check point on.
void Report(DWORD currentState, DWORD waitHintMs = 0, int exitStatus = 0) {
  TServiceState& state = State();
  std::unique_lock lock(state.Mutex);
  if (!state.Handle) return;
  SERVICE_STATUS& s = state.Status;
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.dwCurrentState = currentState;
  // Stop only once the listener is up: a stop in the middle of starting would
  // find the encoder's session half open.
  s.dwControlsAccepted = currentState == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  s.dwWin32ExitCode = exitStatus == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
  s.dwServiceSpecificExitCode = static_cast<DWORD>(exitStatus);
  const bool pending = currentState == SERVICE_START_PENDING || currentState == SERVICE_STOP_PENDING;
  s.dwCheckPoint = pending ? s.dwCheckPoint + 1 : 0;
  s.dwWaitHint = waitHintMs;
  const bool told = ::SetServiceStatus(state.Handle, &s);
  const DWORD error = told ? NO_ERROR : ::GetLastError();
  // After STOPPED the manager may end the process at any moment; the handle
  // is not used again.
  if (currentState == SERVICE_STOPPED) state.Handle = nullptr;
  lock.unlock();
  if (!told) ReportServiceFailure("无法向 Windows 服务管理器报告服务状态：" + ReasonText(error));
}

DWORD WINAPI OnServiceControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      // The headless run wakes, reports STOP_PENDING and stops in order.
      RaiseStopSignal();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
  TServiceState& state = State();
  const SERVICE_STATUS_HANDLE handle = ::RegisterServiceCtrlHandlerExW(state.Name.c_str(), &OnServiceControl, nullptr);
  if (!handle) return;
  {
    const std::lock_guard lock(state.Mutex);
    state.Handle = handle;
  }
  Report(SERVICE_START_PENDING, kStartWaitHintMs);
  int status = 1;
  try {
    status = (*state.Run)();
  } catch (...) {
    status = 1;
  }
  {
    const std::lock_guard lock(state.Mutex);
    state.ExitStatus = status;
  }
  Report(SERVICE_STOPPED, 0, status);
}

// An owned handle of the service control manager or of a service.
using TScHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, decltype(&::CloseServiceHandle)>;
TScHandle OwnSc(SC_HANDLE h) { return TScHandle(h, &::CloseServiceHandle); }

std::wstring QuotedProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  // Quoted: the manager would otherwise try "C:\Program.exe" first for a
  // folder with a space in its name.
  return L"\"" + path + L"\"";
}

TServiceChange Failed(const std::string& what, DWORD error) { return {false, what + "：" + ReasonText(error)}; }

}  // namespace

void ServiceReady() { Report(SERVICE_RUNNING); }

void ServiceStopping() { Report(SERVICE_STOP_PENDING, kStopWaitHintMs); }

// The service control manager watches for a process that ends, not for one
// that hangs.
std::chrono::milliseconds ServiceWatchdogInterval() { return std::chrono::milliseconds(0); }

void ServiceAlive() {}

std::optional<int> RunAsWindowsService(const std::string& name, const std::function<int()>& run) {
  TServiceState& state = State();
  {
    const std::lock_guard lock(state.Mutex);
    state.Name = win::Widen(name);
    state.Run = &run;
  }
  std::wstring tableName = state.Name;
  const SERVICE_TABLE_ENTRYW table[] = {{tableName.data(), &ServiceMain}, {nullptr, nullptr}};
  // Returns once the service has reported STOPPED.
  const bool dispatched = ::StartServiceCtrlDispatcherW(table);
  const std::lock_guard lock(state.Mutex);
  state.Run = nullptr;
  if (!dispatched) return std::nullopt;
  return state.ExitStatus;
}

TServiceChange InstallWindowsService(const TServiceIdentity& service) {
  const std::string failed = "服务 " + service.Name + " 安装失败";
  const std::wstring program = QuotedProgramPath();
  if (program.empty()) return Failed(failed, ::GetLastError());
  const std::wstring command = program + L" " + win::Widen(service.Arguments);

  const TScHandle manager = OwnSc(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (!manager) return Failed(failed, ::GetLastError());
  const std::wstring name = win::Widen(service.Name);
  const std::wstring display = win::Widen(service.DisplayName);
  const TScHandle created =
      OwnSc(::CreateServiceW(manager.get(), name.c_str(), display.c_str(), SERVICE_ALL_ACCESS,
                             SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command.c_str(),
                             nullptr, nullptr, nullptr, nullptr /* LocalSystem */, nullptr));
  if (!created) return Failed(failed, ::GetLastError());

  // A service that cannot be told to restart after a failure is not what was
  // asked for: it is removed again, and the reason given.
  const auto undo = [&](DWORD error) {
    ::DeleteService(created.get());
    return Failed(failed, error);
  };
  std::wstring description = win::Widen(service.Description);
  SERVICE_DESCRIPTIONW describe{description.data()};
  if (!::ChangeServiceConfig2W(created.get(), SERVICE_CONFIG_DESCRIPTION, &describe)) return undo(::GetLastError());

  SC_ACTION restart[3] = {{SC_ACTION_RESTART, kRestartDelayMs},
                          {SC_ACTION_RESTART, kRestartDelayMs},
                          {SC_ACTION_RESTART, kRestartDelayMs}};
  SERVICE_FAILURE_ACTIONSW actions{};
  actions.dwResetPeriod = kFailureCountResetSeconds;
  actions.cActions = 3;
  actions.lpsaActions = restart;
  if (!::ChangeServiceConfig2W(created.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &actions)) return undo(::GetLastError());
  // A stop with a non-zero status (the port taken, say) is a failure too,
  // not only a process that ends without stopping. A manager that does not
  // know the setting (Wine's) still restarts a process that ends.
  SERVICE_FAILURE_ACTIONS_FLAG onStatus{TRUE};
  std::string note;
  if (!::ChangeServiceConfig2W(created.get(), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onStatus)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_INVALID_LEVEL) return undo(error);
    note = "；本系统的服务管理器不支持“以错误状态停止时也重启”这一设置";
  }
  return {true, "已安装服务 " + service.Name + "（开机自动启动，出错后自动重启）：" + win::Narrow(command) + note};
}

TServiceChange RemoveWindowsService(const std::string& name, int stopWaitSeconds) {
  const std::string failed = "服务 " + name + " 删除失败";
  const TScHandle manager = OwnSc(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return Failed(failed, ::GetLastError());
  const std::wstring wide = win::Widen(name);
  const TScHandle service = OwnSc(::OpenServiceW(manager.get(), wide.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (!service) return Failed(failed, ::GetLastError());

  SERVICE_STATUS status{};
  if (!::QueryServiceStatus(service.get(), &status)) return Failed(failed, ::GetLastError());
  bool stopped = false;
  if (status.dwCurrentState != SERVICE_STOPPED) {
    // Stopped first, in order, so that no request is cut off and the encoder's
    // session is closed; deleting a running service only marks it.
    if (status.dwCurrentState != SERVICE_STOP_PENDING && !::ControlService(service.get(), SERVICE_CONTROL_STOP, &status))
      return Failed(failed, ::GetLastError());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(stopWaitSeconds);
    while (status.dwCurrentState != SERVICE_STOPPED) {
      if (std::chrono::steady_clock::now() >= deadline)
        return {false, failed + "：服务在 " + std::to_string(stopWaitSeconds) + " 秒内没有停止"};
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (!::QueryServiceStatus(service.get(), &status)) return Failed(failed, ::GetLastError());
    }
    stopped = true;
  }
  if (!::DeleteService(service.get())) return Failed(failed, ::GetLastError());
  return {true, std::string(stopped ? "已停止并删除服务 " : "已删除服务 ") + name};
}

}  // namespace orv
