// A program folder of the benchmark's own: the built program and encoder
// library, an empty Client.mdb from the shipped schema, an Option.ini, and a
// separate folder for the simulated encoder's state. Everything is removed
// when the object goes away.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "ChildProcessUnit.h"

namespace orv::bench {

struct TProgramOptions {
  int Port = 0;
  bool UseNativeDoorlockDb = false;
  bool SaveDoorlockRecord = false;
  int MaxConnections = 1000;  // room for the idle-connection measurement
  int MaxConnectionsPerClient = 0;  // none (and none per /24): those connections all come from 127.0.0.1
  long ThreadStackKb = 0;     // started with this stack limit; 0: the caller's
};

class TProgramFolder {
 public:
  // binFolder holds OrvDoorlock, libLockDll.so and Client.sql; the folder is
  // made under baseFolder and the encoder's state under encoderBase. Throws
  // std::runtime_error (or a filesystem error) when anything is missing.
  TProgramFolder(const std::string& binFolder, const std::string& baseFolder, const std::string& encoderBase,
                 const TProgramOptions& options);
  ~TProgramFolder();
  TProgramFolder(const TProgramFolder&) = delete;
  TProgramFolder& operator=(const TProgramFolder&) = delete;

  const std::string& Path() const { return path_; }  // with a trailing "/"
  const std::string& EncoderFolder() const { return encoder_; }
  const TProgramOptions& Options() const { return options_; }
  std::string DatabaseFile() const { return path_ + "Client.mdb"; }
  // The day's log the program writes to when started now.
  std::string TodayLogFile() const;

  // Starts the program headless with the encoder state here. It is not yet
  // listening when this returns.
  std::unique_ptr<TChildProcess> Start() const;

 private:
  std::string path_;
  std::string encoder_;
  TProgramOptions options_;
};

// mkdtemp under base; the result ends with "/". Throws std::runtime_error.
std::string MakeTempFolder(const std::string& base, const std::string& prefix);

}  // namespace orv::bench
