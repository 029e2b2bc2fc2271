// "cmake --install" into a scratch root: the program folder it lays out runs
// where it lands, and the service unit points at it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "ToolTestSupport.h"
#include "support/TestSupport.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kProgramDir[] = "opt/orvdoorlock/";
constexpr char kUnit[] = "lib/systemd/system/orvdoorlock.service";

TProcessResult Install(const std::string& root, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv = {CMAKE_COMMAND_PATH, "--install", ORV_BUILD_DIR, "--prefix", root};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return RunProcess(argv, "", 120s);
}

bool IsExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

TEST(Install, ProgramFolderStartsAnswersAndStops) {
  const TTempFolder root;
  const auto installed = Install(root.Path());
  ASSERT_EQ(installed.ExitCode, 0) << installed.Out << installed.Err;

  const std::string folder = root.Path() + kProgramDir;
  for (const char* name : {"OrvDoorlock", "pms-send", "orv-initdb"}) EXPECT_TRUE(IsExecutable(folder + name)) << name;
  for (const char* name : {"libLockDll.so", "Client.sql", "Option.ini.sample"})
    EXPECT_TRUE(fs::is_regular_file(folder + name)) << name;
  // What belongs to the hotel is made on the machine, never installed over.
  for (const char* name : {"Option.ini", "Client.mdb"}) EXPECT_FALSE(fs::exists(folder + name)) << name;
  // A plain install is a self-contained folder: only the package's layout
  // (the component Layout) names a data folder elsewhere.
  EXPECT_FALSE(fs::exists(folder + "Folders.ini"));
  EXPECT_EQ(fs::read_symlink(root.Path() + "usr/bin/pms-send"), fs::path("/") / kProgramDir / "pms-send");

  // The unit starts the installed program headless.
  std::smatch m;
  const std::string unit = ReadFile(root.Path() + kUnit);
  ASSERT_TRUE(std::regex_search(unit, m, std::regex("\nExecStart=(\\S+) --headless\n"))) << unit;
  EXPECT_EQ(m[1].str(), "/" + std::string(kProgramDir) + "OrvDoorlock");

  const auto db = RunProcess({folder + "orv-initdb"});
  ASSERT_EQ(db.ExitCode, 0) << db.Err;
  const int port = FreePort();
  std::string settings = ReadFile(folder + "Option.ini.sample");
  settings = std::regex_replace(settings, std::regex("\nDoorlockPortNo=8886\n"), "\nDoorlockPortNo=" + std::to_string(port) + "\n");
  ASSERT_NE(settings.find("\nDoorlockPortNo=" + std::to_string(port) + "\n"), std::string::npos);
  WriteFile(folder + "Option.ini", settings);  // the shipped sample on a free port

  TProgramProcess program(folder, {"--headless"});
  ASSERT_TRUE(WaitForPort(port)) << program.Errors();
  const auto answer = RunProcess({folder + "pms-send", "--port", std::to_string(port), "issue", "--room", "00", "01",
                                  "01", "--guest", "Li", "--in", "2008-05-01 14:00", "--out", "2008-05-03 12:00"});
  EXPECT_EQ(answer.ExitCode, 0) << answer.Err;
  EXPECT_NE(answer.Out.find("<ResultCode>200</ResultCode>"), std::string::npos) << answer.Out;

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(10s), 0) << program.Errors();
  EXPECT_NE(program.Output().find("接口监听服务器已经停止。"), std::string::npos) << program.Output();
  // Log, database and encoder state live in the installed folder.
  EXPECT_TRUE(fs::exists(DailyLogPath(folder)));
  EXPECT_TRUE(fs::exists(folder + "EncoderSim.ini"));
  // The sample keeps records (the program's own defaults, without the file, do not).
  EXPECT_EQ(QueryRows(folder + "Client.mdb", "SELECT GuestName FROM T_IssueCardRecord"), std::vector<std::string>{"Li"});
  EXPECT_EQ(QueryRows(folder + "Client.mdb", "SELECT RoomNo FROM T_Room"), std::vector<std::string>{"000101"});
}

// Folders.ini in the program folder names where the data is kept, as the
// package's does (/var/lib/orvdoorlock): the program, orv-initdb and
// orv-records all keep to it, and nothing is written into the program folder.
TEST(Install, FoldersIniPutsEveryFileThatIsWrittenInTheDataFolder) {
  const TTempFolder root, data;
  ASSERT_EQ(Install(root.Path()).ExitCode, 0);
  const std::string folder = root.Path() + kProgramDir;
  const auto layout = Install(root.Path(), {"--component", "Layout"});
  ASSERT_EQ(layout.ExitCode, 0) << layout.Err;
  EXPECT_NE(ReadFile(folder + "Folders.ini").find("\nData=/var/lib/orvdoorlock\n"), std::string::npos);
  WriteFile(folder + "Folders.ini", "[Folders]\r\nData=" + data.Path() + "\r\n");
  const auto listing = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  };
  const std::set<std::string> installed = listing();

  const auto db = RunProcess({folder + "orv-initdb"});  // the schema comes from the program folder
  ASSERT_EQ(db.ExitCode, 0) << db.Err;
  EXPECT_TRUE(fs::exists(data.File("Client.mdb")));
  const int port = FreePort();
  WriteFile(data.File("Option.ini"), "[SysOption]\r\nDoorlockPortNo=" + std::to_string(port) +
                                         "\r\n[DoorlockOption]\r\nSaveDoorlockRecord=1\r\n");
  ::setenv("ENCODERSIM_DIR", data.Path().c_str(), 1);  // as the service unit sets it
  {
    TProgramProcess program(folder, {"--headless"});
    ASSERT_TRUE(WaitForPort(port)) << program.Errors();
    const auto answer = RunProcess({folder + "pms-send", "--port", std::to_string(port), "issue", "--room", "00", "01",
                                    "01", "--guest", "Li", "--in", "2008-05-01 14:00", "--out", "2008-05-03 12:00"});
    EXPECT_EQ(answer.ExitCode, 0) << answer.Err;
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(10s), 0) << program.Errors();
  }
  ::unsetenv("ENCODERSIM_DIR");
  EXPECT_TRUE(fs::exists(DailyLogPath(data.Path())));
  const auto records = RunProcess({folder + "orv-records"});
  EXPECT_EQ(records.ExitCode, 0) << records.Err;
  EXPECT_NE(records.Out.find("\t000101\tLi\t"), std::string::npos) << records.Out;
  EXPECT_EQ(listing(), installed);
}

TEST(Install, SimulatedEncoderIsOptional) {
  const TTempFolder root;
  const auto installed = Install(root.Path(), {"--component", "Program"});
  ASSERT_EQ(installed.ExitCode, 0) << installed.Err;
  EXPECT_TRUE(fs::exists(root.Path() + kProgramDir + "OrvDoorlock"));
  EXPECT_FALSE(fs::exists(root.Path() + kProgramDir + "libLockDll.so"));
}

// Installed, the program still looks for the encoder library in its own
// folder only: without one there it does not start, even when started from a
// folder that holds one.
TEST(Install, InstalledProgramLoadsTheEncoderLibraryOnlyFromItsOwnFolder) {
  const TTempFolder root;
  ASSERT_EQ(Install(root.Path(), {"--component", "Program"}).ExitCode, 0);
  const std::string folder = root.Path() + kProgramDir;
  EXPECT_EQ(ReadDynamicSection(folder + "OrvDoorlock").Runpath.value_or("<none>"), "$ORIGIN");

  TProgramProcess program(folder, {"--headless"}, BinFolder());  // bin/ holds a libLockDll.so
  EXPECT_NE(program.Wait(), 0);
  EXPECT_NE(program.Errors().find("libLockDll.so: cannot open shared object file"), std::string::npos)
      << program.Errors();
}

TEST(Install, ServiceUnitPassesSystemdChecks) {
  if (::access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  const TTempFolder root;
  ASSERT_EQ(Install(root.Path()).ExitCode, 0);
  // Checks every directive and that ExecStart names an executable in the root.
  const auto verified = RunProcess({"/usr/bin/systemd-analyze", "verify", "--recursive-errors=no",
                                    "--root=" + root.Path(), std::string("/") + kUnit});
  EXPECT_EQ(verified.ExitCode, 0) << verified.Out << verified.Err;
  EXPECT_EQ(verified.Err, "");
}

}  // namespace
}  // namespace orv::test
