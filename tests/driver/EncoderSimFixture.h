// A scratch state folder for the simulated encoder, shared by the driver tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "driver/LockDll.h"
#include "platform/IniFile.h"
#include "support/TestSupport.h"

namespace orv::test {

// Sets an environment variable for its lifetime and restores the old value.
class TScopedEnv {
 public:
  TScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~TScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Points the simulator at a fresh folder. The session lives in the process,
// so each test ends it again to leave none open for the next.
class TEncoderSimFixture : public ::testing::Test {
 protected:
  void TearDown() override { ::EndSession(); }

  std::string IniPath() const { return folder_.File("EncoderSim.ini"); }

  void SetEncoder(const std::string& key, const std::string& value) {
    TIniFile(IniPath()).WriteString("Encoder", key, value);
  }
  std::string Encoder(const std::string& key) const { return TIniFile(IniPath()).ReadString("Encoder", key, "<none>"); }
  std::string Card(const std::string& key) const { return TIniFile(IniPath()).ReadString("Card", key, "<none>"); }

  // EncoderSim.log without the "yyyy-mm-dd hh:nn:ss.zzz " stamps.
  std::vector<std::string> SimLog() const {
    std::vector<std::string> lines;
    const std::string content = ReadFile(folder_.File("EncoderSim.log"));
    size_t start = 0;
    while (start < content.size()) {
      size_t end = content.find('\n', start);
      if (end == std::string::npos) end = content.size();
      const std::string line = content.substr(start, end - start);
      lines.push_back(line.size() > 24 ? line.substr(24) : line);
      start = end + 1;
    }
    return lines;
  }
  std::string LastSimLine() const {
    const auto lines = SimLog();
    return lines.empty() ? std::string() : lines.back();
  }

  TTempFolder folder_;
  TScopedEnv env_{"ENCODERSIM_DIR", folder_.Path()};
};

}  // namespace orv::test
