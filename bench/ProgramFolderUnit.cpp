/*
 * Builds a throwaway copy of the program to run under test, and starts it. The constructor makes
 * two temporary folders and copies in the program, its library and its schema. It then creates the
 * database from the schema and writes Option.ini and the simulated encoder's state. The destructor
 * removes both folders. Start launches the copied program with its environment pointed at the
 * encoder folder.
 */
#include "ProgramFolderUnit.h"

#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "SqliteFileUnit.h"

namespace orv::bench {
namespace {

namespace fs = std::filesystem;

void WriteText(const std::string& path, const std::string& text) {
  // Throws when opening or writing fails; trunc replaces any earlier content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string MakeTempFolder(const std::string& base, const std::string& prefix) {
  // mkdtemp needs the pattern to end in six X, which it replaces in place. A slash is added only
  // when base lacks one, and an empty base puts the folder under the working folder.
  std::string pattern = base + (base.empty() || base.back() == '/' ? "" : "/") + prefix + "XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder under " + base);
  return pattern + "/";
}

TProgramFolder::TProgramFolder(const std::string& binFolder, const std::string& baseFolder,
                               const std::string& encoderBase, const TProgramOptions& options)
    : options_(options) {
  // path_ ends in '/', and binFolder must too, since the file names are appended to both directly.
  path_ = MakeTempFolder(baseFolder, "orv-bench-");
  try {
    encoder_ = MakeTempFolder(encoderBase, "orv-bench-encoder-");
    for (const char* name : {"OrvDoorlock", "libLockDll.so", "Client.sql"}) {
      fs::copy_file(binFolder + name, path_ + name, fs::copy_options::overwrite_existing);
    }
    {
      // The database handle lives only for this block.
      TSqliteFile db(DatabaseFile());
      db.Execute(ReadText(path_ + "Client.sql"));
    }
    // Lines end in CR LF; MaxConnectionsPerNetwork is given the per-client value too.
    WriteText(path_ + "Option.ini",
              "[SysOption]\r\nDoorlockPortNo=" + std::to_string(options.Port) +
                  "\r\nMaxConnections=" + std::to_string(options.MaxConnections) +
                  "\r\nMaxConnectionsPerClient=" + std::to_string(options.MaxConnectionsPerClient) +
                  "\r\nMaxConnectionsPerNetwork=" + std::to_string(options.MaxConnectionsPerClient) +
                  "\r\n[DoorlockOption]\r\nDelayMinutes=10\r\nDelayMinutes2=30\r\nUseNativeDoorlockDb=" +
                  (options.UseNativeDoorlockDb ? "1" : "0") +
                  "\r\nSaveDoorlockRecord=" + (options.SaveDoorlockRecord ? "1" : "0") + "\r\n");
    // A card lies on the encoder, so every ReadCard succeeds.
    WriteText(encoder_ + "EncoderSim.ini", "[Encoder]\nCardPresent=1\nCardNo=305419896\nNextCardNo=305419896\n");
  } catch (...) {
    // The destructor does not run when the constructor throws, so the folders made so far are
    // removed here; encoder_ is still empty if its own mkdtemp failed.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    if (!encoder_.empty()) fs::remove_all(encoder_, ignored);
    throw;
  }
}

TProgramFolder::~TProgramFolder() {
  // The error_code overloads keep removal failures from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  fs::remove_all(encoder_, ignored);
}

std::string TProgramFolder::TodayLogFile() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char name[32];
  // The name is the local date as eight digits, year then month then day, followed by .LOG.
  std::strftime(name, sizeof name, "%Y%m%d.LOG", &local);
  return path_ + name;
}

std::unique_ptr<TChildProcess> TProgramFolder::Start() const {
  // No display: the program must serve headless whatever the caller's session has.
  return std::make_unique<TChildProcess>(path_ + "OrvDoorlock", std::vector<std::string>{"--headless"},
                                         std::map<std::string, std::string>{{"ENCODERSIM_DIR", encoder_},
                                                                            {"DISPLAY", ""},
                                                                            {"WAYLAND_DISPLAY", ""},
                                                                            {"QT_QPA_PLATFORM", ""}},
                                         options_.ThreadStackKb);
}

}  // namespace orv::bench
