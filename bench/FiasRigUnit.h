// A FIAS key system on loopback, for the link's end-to-end tests and its
// benchmark: real door-lock interfaces (headless, each with its simulated
// encoder), orv-fias-link in a folder of its own with a FiasLink.ini naming
// them as KC 1, 2, ..., and a PMS (TFiasPms) the link connects to.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcessUnit.h"
#include "FiasPmsUnit.h"
#include "ProgramFolderUnit.h"
#include "platform/Mutex.h"

namespace orv::bench {

struct TFiasRigOptions {
  std::string BinFolder;  // OrvDoorlock, libLockDll.so, Client.sql, orv-fias-link
  std::string BaseFolder = "/tmp";
  int Encoders = 4;
  int DelayMs = 0;          // each encoder's time per card
  int AnswerSeconds = 10;
  std::string CodePage = "UTF-8";
  std::string ExtraEncoders;  // more [Encoders] lines ("9=127.0.0.1:1\n")
  std::string Rooms;          // [Rooms] lines
};

class TFiasRig {
 public:
  // Starts the interfaces and the PMS's listener; the link is started by StartLink.
  explicit TFiasRig(const TFiasRigOptions& options);
  ~TFiasRig();
  TFiasRig(const TFiasRig&) = delete;
  TFiasRig& operator=(const TFiasRig&) = delete;

  // Starts orv-fias-link and waits (at most the time) for its link start.
  // True when the link is active.
  bool StartLink(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // SIGTERM; the exit status.
  int StopLink();

  tools::TFiasPms& Pms() { return pms_; }
  int InterfacePort(int encoder) const { return ports_.at(encoder - 1); }  // KC 1, 2, ...
  // Replaces the encoder's state file: its delay per card, a card present.
  void SetEncoder(int encoder, int delayMs, bool cardPresent = true);
  // Stops one interface, as when a desk's computer is off.
  void StopInterface(int encoder);
  // The interface's process, for freezing it (SIGSTOP) as a hung server.
  pid_t InterfacePid(int encoder);
  const std::string& LinkFolder() const { return linkFolder_; }
  std::string LinkLog() const;  // the link's daily log as it stands

 private:
  void Drain();

  TFiasRigOptions options_;
  std::vector<std::unique_ptr<TProgramFolder>> folders_;
  std::vector<int> ports_;
  tools::TFiasPms pms_;
  std::string linkFolder_;
  // The programs' standard output is read all the time (a full pipe would
  // stop a program at its next line); only the drain thread reads it.
  TMutex mutex_;
  std::vector<std::unique_ptr<TChildProcess>> interfaces_ GUARDED_BY(mutex_);
  std::unique_ptr<TChildProcess> link_ GUARDED_BY(mutex_);
  std::atomic<bool> stopping_{false};
  std::thread drainer_;
};

}  // namespace orv::bench
