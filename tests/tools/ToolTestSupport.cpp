/*
 * Runs a child program with piped standard streams under a deadline, and serves scripted replies
 * on a loopback port from a background thread. RunProcess writes all input first, then polls
 * standard output and error until both end or the deadline passes, then reaps or kills the child.
 * TFakeServer binds port 0 so the system picks a free port, and its thread handles one connection
 * at a time. Each request is recorded under mutex_ so the test thread can read Requests, and
 * stop_, checked every 20 ms, lets the destructor end the thread.
 */
#include "ToolTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "PmsClientUnit.h"

namespace orv::test {

namespace {

using TClock = std::chrono::steady_clock;

int MillisLeft(TClock::time_point deadline) {
  // Rounds up, so a deadline 0.3 ms away still gives poll 1 ms instead of 0 and a busy loop; a
  // passed deadline gives 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

std::string JoinArgs(const std::vector<std::string>& argv) {
  std::string s;
  // E.g. {"a", "b"} gives "a b", and an empty vector gives "".
  for (const auto& a : argv) s += (s.empty() ? "" : " ") + a;
  return s;
}

TProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                          std::chrono::milliseconds timeout) {
  // Each end is owned from the moment it exists: a failure on the way closes
  // what was made before it.
  const auto makePipe = [](TFileDescriptor& readEnd, TFileDescriptor& writeEnd) {
    int ends[2];
    // O_CLOEXEC keeps these ends out of the executed program; dup2 leaves the flag off the copies
    // on 0, 1 and 2, so only those survive execv.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    readEnd = TFileDescriptor(ends[0]);
    writeEnd = TFileDescriptor(ends[1]);
  };
  TFileDescriptor inRead, inWrite, outRead, outWrite, errRead, errWrite;
  makePipe(inRead, inWrite);
  makePipe(outRead, outWrite);
  makePipe(errRead, errWrite);
  // Timing starts before fork, so Elapsed includes the child's start-up.
  const auto start = TClock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(inRead.Get(), 0);
    ::dup2(outWrite.Get(), 1);
    ::dup2(errWrite.Get(), 2);
    std::vector<char*> cargv;
    // execv needs non-const char*, so a copy supplies writable strings that live until execv.
    std::vector<std::string> copy = argv;
    for (auto& a : copy) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    ::execv(cargv[0], cargv.data());
    ::_exit(127);
  }
  // The parent's copies of the child's ends must close, or the read ends would never see end of
  // file while a write end stays open here.
  inRead.Close();
  outWrite.Close();
  errWrite.Close();
  // Small inputs only: they fit the pipe, so writing cannot block.
  if (!input.empty() && ::write(inWrite.Get(), input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("writing the input failed");
  // Closing gives the child end of file on standard input, even when no input was written.
  inWrite.Close();

  TProcessResult result;
  const auto deadline = start + timeout;
  TFileDescriptor* const ends[2] = {&outRead, &errRead};
  char buf[4096];
  while ((outRead.Valid() || errRead.Valid()) && MillisLeft(deadline) > 0) {
    pollfd fds[2] = {{outRead.Get(), POLLIN, 0}, {errRead.Get(), POLLIN, 0}};
    // On a time-out or an interrupted poll, the loop re-checks the deadline.
    if (::poll(fds, 2, MillisLeft(deadline)) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A negative descriptor is ignored by poll and skipped here.
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      // End of file or a read error, including the read after a hang-up, closes that end, and the
      // loop ends once both are closed.
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.Out : result.Err).append(buf, static_cast<size_t>(n));
      } else {
        ends[i]->Close();
      }
    }
  }
  outRead.Close();
  errRead.Close();
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    // Still running once the output is closed or the time is up: wait out the rest.
    while (MillisLeft(deadline) > 0 && ::waitpid(pid, &status, WNOHANG) == 0) ::usleep(5000);
    // A killed child gets status -1, so ExitCode is -1 even though waitpid filled status.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      status = -1;
    }
  }
  result.Elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
  // A child ended by a signal also gives -1.
  result.ExitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool WaitForPort(int port, std::chrono::milliseconds timeout) { return tools::WaitAccepting(port, timeout); }

TFakeServer::TFakeServer(TBehaviour behaviour, std::string reply) : behaviour_(behaviour), reply_(std::move(reply)) {
  listenFd_ = TFileDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int fd = listenFd_.Get();
  sockaddr_in addr = Loopback(0);
  socklen_t len = sizeof addr;
  // The chain stops at the first failing step, and a failed socket shows as a negative fd.
  // getsockname reads back the port the system chose.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("fake server cannot listen");
  }
  // port_ is set before the thread starts and never changes, so Port needs no lock.
  port_ = ntohs(addr.sin_port);
  // The thread starts last, once every member it reads is set.
  thread_ = std::thread([this] { Serve(); });
}

TFakeServer::~TFakeServer() {
  stop_ = true;
  // The join is short, since every wait in Serve lasts at most 20 ms before it checks stop_ again.
  thread_.join();
}

std::vector<std::string> TFakeServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void TFakeServer::Serve() {
  // Every wait is short so the destructor is never kept waiting for long.
  while (!stop_) {
    pollfd p{listenFd_.Get(), POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    // The connection closes when it leaves scope at the end of each pass. That is how Answer and
    // CloseAtOnce close; Silent only gets there after stop_.
    const TFileDescriptor connection(::accept4(listenFd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.Valid()) continue;
    const int fd = connection.Get();
    std::string request;
    const auto deadline = TClock::now() + std::chrono::seconds(5);
    char buf[4096];
    // Reading stops at the first zero byte, the peer's close, an error, the 5 s deadline or stop_.
    // Whatever arrived is recorded, even nothing, including bytes after the zero in the same recv.
    while (!stop_ && request.find('\0') == std::string::npos && MillisLeft(deadline) > 0) {
      pollfd c{fd, POLLIN, 0};
      if (::poll(&c, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    if (behaviour_ == TBehaviour::Answer) {
      ::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    } else if (behaviour_ == TBehaviour::Silent) {
      while (!stop_) ::usleep(20000);
    }
  }
}

}  // namespace orv::test
