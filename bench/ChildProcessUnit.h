// A program the benchmark starts: its standard output is captured line by
// line, it dies with the benchmark, and it is killed if still running when
// the object goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace orv::bench {

class TChildProcess {
 public:
  // Starts program with args; env adds or replaces variables (an empty value
  // removes one). stackKb, when positive, is the program's stack limit, which
  // glibc also takes as the size of every thread's stack. Throws
  // std::runtime_error when it cannot fork.
  TChildProcess(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env, long stackKb = 0);
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // Waits for a line of standard output holding text and returns it; empty
  // when the time-out passes or the program ends first.
  std::string WaitForLine(const std::string& text, std::chrono::milliseconds timeout);

  // SIGTERM, then waits; SIGKILL when it has not ended within the time-out.
  // The exit status as waitpid() gives it, -1 when unknown.
  int Stop(std::chrono::milliseconds timeout);

  // From /proc/PID/status: resident memory in KiB and the thread count; -1 when unreadable.
  long ResidentKb() const;
  long Threads() const;

 private:
  long StatusField(const char* name) const;
  bool Reap(int flags);

  pid_t pid_ = -1;
  TFileDescriptor out_;  // the read end of the child's standard output
  std::string pending_;  // output read but not yet returned as a line
  bool ended_ = false;
  int status_ = -1;
};

}  // namespace orv::bench
