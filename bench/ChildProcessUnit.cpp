/*
 * Starts a program with fork and execve, sends its standard output into a pipe the parent reads,
 * and tracks the child until it exits. The constructor builds argv and the merged environment
 * before forking. WaitForLine keeps bytes it has read but not yet split into lines in pending_ and
 * splits them at newlines. Reap stores the waitpid status once and sets ended_. Stop and the
 * destructor both check ended_, so the child is reaped only once. StatusField reads /proc for pid_
 * while the child is alive.
 */
#include "ChildProcessUnit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace orv::bench {

TChildProcess::TChildProcess(const std::string& program, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env, long stackKb) {
  // Everything the child needs is built before fork: between fork and exec
  // only async-signal-safe calls are allowed.
  std::vector<std::string> argStrings{program};
  // argv[0] is the program path itself, and execve below runs exactly that file with no PATH
  // search, so program must be a path.
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // The name is the text before the first '='. For an entry with no '=', find gives npos and
    // substr keeps the whole entry.
    const std::string name = entry.substr(0, entry.find('='));
    if (env.find(name) == env.end()) envStrings.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (!value.empty()) envStrings.push_back(name + "=" + value);
  }
  std::vector<char*> argv, envp;
  // These pointers point into the strings of argStrings and envStrings, so neither vector may
  // change again before execve.
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipeFds[2];
  // With O_CLOEXEC, neither pipe end survives execve except the copy dup2 places on stdout,
  // because dup2 clears close-on-exec on its target. The child therefore holds no read end, and
  // the parent's read sees 0 once the child's output closes.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  TFileDescriptor readEnd(pipeFds[0]);
  const TFileDescriptor writeEnd(pipeFds[1]);  // the parent's copy closes at the end of this constructor
  // Read before fork so the child can compare it with getppid() after arming the death signal.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A benchmark that is killed must not leave servers behind.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between fork and prctl, no death signal would ever arrive. The child then
    // has a different parent, so it quits with 127.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(writeEnd.Get(), STDOUT_FILENO);
    // The signal mask survives execve. Clearing it lets the program receive SIGTERM from Stop even
    // if the forking thread had signals blocked.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (stackKb > 0) {
      rlimit limit{};
      ::getrlimit(RLIMIT_STACK, &limit);
      // Only the soft limit changes. For example, stackKb 256 gives 262144 bytes. If that is above
      // the hard limit, setrlimit fails and the program keeps its inherited limit.
      limit.rlim_cur = static_cast<rlim_t>(stackKb) * 1024;
      ::setrlimit(RLIMIT_STACK, &limit);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // Only the parent reaches this line. writeEnd closes when the constructor returns, so the
  // child's exit ends the pipe.
  out_ = std::move(readEnd);
}

TChildProcess::~TChildProcess() {
  if (!ended_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    // A blocking wait after SIGKILL, so no zombie outlives the object.
    Reap(0);
  }
}

// flags goes straight to waitpid: 0 blocks and WNOHANG polls. Under WNOHANG, a result of 0 means
// the child is still running and ended_ stays false.
bool TChildProcess::Reap(int flags) {
  if (ended_) return true;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, flags);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    ended_ = true;
    status_ = status;
  }
  return ended_;
}

std::string TChildProcess::WaitForLine(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    size_t newline;
    // Only complete lines are taken. Lines without text are discarded, and a trailing partial line
    // stays in pending_ for the next call.
    while ((newline = pending_.find('\n')) != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      if (line.find(text) != std::string::npos) return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !out_.Valid()) return {};
    pollfd p{out_.Get(), POLLIN, 0};
    // left is truncated to whole milliseconds, so the +1 rounds it up and the wait never ends
    // before the deadline.
    const int n = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    char buffer[4096];
    const ssize_t got = ::read(out_.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // read returns 0 once every copy of the write end is closed, that is, when the child has
    // exited.
    if (got <= 0) return {};  // the program has ended
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

int TChildProcess::Stop(std::chrono::milliseconds timeout) {
  if (ended_) return status_;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!Reap(WNOHANG)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      Reap(0);
      break;
    }
    // Polls every 5 ms, so a child that exits promptly is noticed within about 5 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

long TChildProcess::StatusField(const char* name) const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  const std::string prefix = std::string(name) + ":";
  while (std::getline(in, line)) {
    // strtol skips the tab and spaces after the colon: "VmRSS:\t  1234 kB" gives 1234. The colon
    // in prefix keeps one field name from matching a longer one.
    if (line.compare(0, prefix.size(), prefix) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  // Returned both when the file cannot be opened, for example after the child has been reaped, and
  // when the field is absent.
  return -1;
}

long TChildProcess::ResidentKb() const { return StatusField("VmRSS"); }

long TChildProcess::Threads() const { return StatusField("Threads"); }

}  // namespace orv::bench
