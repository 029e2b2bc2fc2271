// The built program, started from a program folder of its own, as an operator
// or a service manager would start it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "driver/LockDll.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

const std::string kStartLine = "门锁接口监听服务器已经启动...";
const std::string kStopLine = "接口监听服务器已经停止。";

bool PortFree(int port) {
  const TFileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int one = 1;
  ::setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return ::bind(socket.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

// The start line comes just before the port is bound: a ReadCard sent as soon
// as the bind has happened, its answer (empty when nothing listened in time).
std::string ReadCardOnceListening(int port) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    try {
      return test::SendRequest(port, std::string("<R type=\"ReadCard\"/>") + '\0');
    } catch (const std::runtime_error&) {
      std::this_thread::sleep_for(50ms);
    }
  }
  return {};
}

TEST(ProgramTest, WithoutSettingsItListensOn8886UsesDefaultsAndStopsCleanlyOnSigterm) {
  if (!PortFree(8886)) GTEST_SKIP() << "port 8886 is taken on this machine";
  test::TTempFolder folder;
  test::InstallProgram(folder.Path());
  test::TProgramProcess program(folder.Path(), {"--headless"});
  ASSERT_TRUE(program.WaitForOutput(kStartLine)) << program.Errors();

  const std::string answer = ReadCardOnceListening(8886);
  // The simulated encoder starts with a blank card: a read fails at the driver.
  EXPECT_EQ(answer,
            std::string("<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode><ResultMessage>读卡失败"
                        "</ResultMessage><CardNo>0</CardNo></DoorResponse>") + '\0');

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_EQ(program.Output(), kStartLine + "\n" + kStopLine + "\n");
  EXPECT_FALSE(FileExists(folder.File("Option.ini")));
  EXPECT_FALSE(FileExists(folder.File("Client.mdb")));

  // The log of the run: what the program is set to, the database's own
  // message, then the driver and the request.
  const std::string log = test::ReadFile(test::DailyLogPath(folder.Path()));
  const auto lines = test::LogLinesWithoutStamps(test::DailyLogPath(folder.Path()));
  ASSERT_GE(lines.size(), 4u) << log;
  EXPECT_EQ(lines[0],
            "程序设置：版本 1.0.0.0，ZarvinQuorla门锁接口，端口 8886，记录库 Client.mdb，UseNativeDoorlockDb=0，"
            "SaveDoorlockRecord=0");
  EXPECT_EQ(lines[1], "unable to open database file");
  EXPECT_EQ(lines[2], "连接门锁软件成功");
  EXPECT_NE(log.find("读卡失败:空白卡"), std::string::npos) << log;
}

TEST(ProgramTest, SigintStopsAsSigtermDoes) {
  test::TTempFolder folder;
  test::InstallProgram(folder.Path());
  const int port = test::FreePort();
  test::WriteFile(folder.File("Option.ini"), "[SysOption]\r\nDoorlockPortNo=" + std::to_string(port) + "\r\n");
  test::TProgramProcess program(folder.Path(), {"--headless"});
  ASSERT_TRUE(program.WaitForOutput(kStartLine)) << program.Errors();
  program.Signal(SIGINT);
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_TRUE(program.WaitForOutput(kStopLine));
}

// Headless, the activity view is standard output. When whoever read it has
// gone (a closed pipe), the stop line cannot be written - and the stop must
// still end the encoder session and close the record store.
TEST(ProgramTest, StandardOutputWithoutAReaderDoesNotEndTheStopHalfWay) {
  test::TTempFolder folder;
  test::InstallProgram(folder.Path());
  test::CreateClientDatabase(folder.Path());
  const int port = test::FreePort();
  test::WriteFile(folder.File("Option.ini"), "[SysOption]\r\nDoorlockPortNo=" + std::to_string(port) +
                                                 "\r\n[DoorlockOption]\r\nSaveDoorlockRecord=1\r\n");
  test::TProgramProcess program(folder.Path(), {"--headless"});
  ASSERT_TRUE(program.WaitForOutput(kStartLine)) << program.Errors();
  ASSERT_FALSE(ReadCardOnceListening(port).empty()) << program.Errors();
  // A record in the store's write-ahead log, which only a clean close takes back into the file.
  test::SendRequest(port, std::string("<R type=\"IssueCard\"><r>1</r><a>1</a><b>00</b><c>01</c><d>01</d><e>Li</e>"
                                      "<f>2008-05-01</f><g>14:00</g><h>2008-05-03</h><i>12:00</i><j>0</j></R>") + '\0');
  ASSERT_TRUE(FileExists(folder.File("Client.mdb-wal")));

  program.CloseOutput();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << program.Errors();
  const std::string journal = test::ReadFile(folder.File("EncoderSim.log"));
  EXPECT_NE(journal.find("EndSession() = 00000000"), std::string::npos) << journal;
  // The store's last connection closed: it took its log back into the file.
  EXPECT_FALSE(FileExists(folder.File("Client.mdb-wal")));
}

TEST(ProgramTest, PortInUseIsReportedWithThePortAndNeverSaysItStarted) {
  test::TTempFolder folder;
  test::InstallProgram(folder.Path());
  TFileDescriptor blocker(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(blocker.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(blocker.Get(), 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(blocker.Get(), reinterpret_cast<sockaddr*>(&addr), &len);
  test::WriteFile(folder.File("Option.ini"),
                  "[SysOption]\r\nDoorlockPortNo=" + std::to_string(ntohs(addr.sin_port)) + "\r\n");

  test::TProgramProcess program(folder.Path(), {"--headless"});
  const int status = program.Wait();
  blocker.Close();
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1);
  const std::string reason = "无法在端口 " + std::to_string(ntohs(addr.sin_port)) + " 上监听：端口已被其他程序占用";
  EXPECT_NE(program.Errors().find(reason), std::string::npos) << program.Errors();
  EXPECT_FALSE(program.WaitForOutput(kStartLine, std::chrono::milliseconds(0))) << program.Output();
}

TEST(ProgramTest, WithoutTheEncoderLibraryTheProgramDoesNotStart) {
  test::TTempFolder folder;
  test::InstallProgram(folder.Path());
  ASSERT_EQ(std::remove(folder.File("libLockDll.so").c_str()), 0);
  test::TProgramProcess program(folder.Path(), {"--headless"});
  EXPECT_NE(program.Wait(), 0);
  EXPECT_NE(program.Errors().find("libLockDll.so"), std::string::npos) << program.Errors();
}

// The loader must look for the program's libraries in the program folder and
// the system's folders only: an empty entry in the library path would make it
// take them from whatever folder the program was started in.
TEST(ProgramTest, LibrariesInTheWorkingFolderAreNeverLoaded) {
  // A working folder holding an encoder library, and a file posing as the
  // system's SQLite library (the encoder library again, under its name).
  test::TTempFolder working;
  namespace fs = std::filesystem;
  fs::copy_file(test::BinFolder() + "libLockDll.so", working.File("libLockDll.so"));
  fs::copy_file(test::BinFolder() + "libLockDll.so", working.File("libsqlite3.so.0"));

  for (const std::string& cwd : {working.Path(), test::BinFolder()}) {
    SCOPED_TRACE(cwd);
    test::TTempFolder folder;
    test::InstallProgram(folder.Path());
    ASSERT_EQ(std::remove(folder.File("libLockDll.so").c_str()), 0);
    test::TProgramProcess program(folder.Path(), {"--headless"}, cwd);
    EXPECT_NE(program.Wait(), 0);
    EXPECT_NE(program.Errors().find("libLockDll.so: cannot open shared object file"), std::string::npos)
        << program.Errors();
    EXPECT_FALSE(program.WaitForOutput(kStartLine, 0ms));
  }

  // A whole program folder started there runs on the system's SQLite.
  test::TTempFolder folder;
  test::InstallProgram(folder.Path());
  test::CreateClientDatabase(folder.Path());
  const int port = test::FreePort();
  test::WriteFile(folder.File("Option.ini"), "[SysOption]\r\nDoorlockPortNo=" + std::to_string(port) +
                                                 "\r\n[DoorlockOption]\r\nSaveDoorlockRecord=1\r\n");
  test::TProgramProcess program(folder.Path(), {"--headless"}, working.Path());
  ASSERT_TRUE(program.WaitForOutput(kStartLine)) << program.Errors();
  const std::string answer = ReadCardOnceListening(port);
  EXPECT_NE(answer.find("<ResultCode>500</ResultCode>"), std::string::npos) << answer << program.Errors();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << program.Errors();
}

// The same holds for every binary the build makes that loads the encoder
// library: the test programs, the benchmark and the program alike.
TEST(ProgramTest, EveryBinaryLoadingTheEncoderLibrarySearchesOnlyItsOwnFolder) {
  namespace fs = std::filesystem;
  size_t checked = 0;
  for (const auto& entry : fs::directory_iterator(test::BinFolder())) {
    if (!entry.is_regular_file()) continue;
    char head[4] = {};
    std::ifstream(entry.path(), std::ios::binary).read(head, sizeof head);
    if (std::string(head, sizeof head) != "\x7f" "ELF") continue;
    const test::TDynamicSection section = test::ReadDynamicSection(entry.path().string());
    if (std::find(section.Needed.begin(), section.Needed.end(), "libLockDll.so") == section.Needed.end()) continue;
    ++checked;
    EXPECT_EQ(section.Runpath.value_or("<none>"), "$ORIGIN") << entry.path();
    EXPECT_FALSE(section.Rpath) << entry.path();
  }
  EXPECT_GE(checked, 2u);  // the program and this test at least
}

// A vendor library that lacks one of the six functions is refused at start,
// with the function's name, before the shared objects or the encoder are
// touched - instead of starting and being ended by the loader at that
// function's first call, with every open connection.
TEST(ProgramTest, EncoderLibraryLackingAnExportIsRefusedAtStartByName) {
  namespace fs = std::filesystem;
  for (const char* missing : kLockDllExports) {
    SCOPED_TRACE(missing);
    test::TTempFolder folder;
    test::InstallProgram(folder.Path());
    fs::copy_file(std::string(ORV_LOCKDLL_WITHOUT_DIR) + "/" + missing + "/libLockDll.so", folder.File("libLockDll.so"),
                  fs::copy_options::overwrite_existing);
    test::CreateClientDatabase(folder.Path());
    test::WriteFile(folder.File("Option.ini"), "[SysOption]\r\nDoorlockPortNo=" + std::to_string(test::FreePort()) + "\r\n");

    test::TProgramProcess program(folder.Path(), {"--headless"});
    EXPECT_EQ(program.Wait(), 1);
    const std::string errors = program.Errors();
    const std::string line = "缺少函数: " + std::string(missing) + "，程序不能启动";
    EXPECT_NE(errors.find("OrvDoorlock: 门锁库 " + folder.File("libLockDll.so") + " " + line), std::string::npos)
        << errors;
    EXPECT_EQ(program.Output(), "");  // never listened
    // The log holds the refusal and nothing else; no call reached the encoder.
    const auto lines = test::LogLinesWithoutStamps(test::DailyLogPath(folder.Path()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(line), std::string::npos) << lines[0];
    EXPECT_FALSE(FileExists(folder.File("EncoderSim.log")));
  }
}

TEST(ProgramTest, UnknownArgumentsShowUsage) {
  test::TTempFolder folder;
  test::InstallProgram(folder.Path());
  const std::vector<std::vector<std::string>> cases = {{"--bogus"}, {"--mode", "door"}, {"--mode", "2"}, {"--mode"}};
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args.back());
    test::TProgramProcess program(folder.Path(), args);
    EXPECT_EQ(program.Wait(), 2);
    EXPECT_NE(program.Errors().find("Usage: OrvDoorlock"), std::string::npos);
  }
}

// --mode picks the interface the program serves: the mode's port, start line
// and log header, its back-end on the data folder, and its handler.
TEST(ProgramTest, TheModeOnTheCommandLineIsServedWithItsPortBackEndAndAnswers) {
  const struct {
    const char* Mode;
    const char* PortKey;
    const char* StartLine;
    const char* Title;
    const char* Request;
    const char* Answer;
    const char* WrittenFile;  // in the data folder, by the back-end; null: none
    const char* WrittenText;
  } cases[] = {
      {"police", "PolicePortNo", "公安接口监听服务器已经启动...", "ZarvinQuorla公安接口", "<PoliceRequest/>",
       "<PoliceResponse></PoliceResponse>", nullptr, nullptr},
      {"member", "MemberPortNo", "会员卡接口监听服务器已经启动...", "ZarvinQuorla会员卡接口",
       "<MemberRequest type=\"WriteMemberCard\"><RequestID>R1</RequestID><CardNo>M1</CardNo>"
       "<Password>pw</Password><ExpireDate>2030-12-31</ExpireDate><GuestName>Li Si</GuestName></MemberRequest>",
       "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>写卡成功</ResultMessage>"
       "<CardNo>M1</CardNo><ExpireDate></ExpireDate><GuestName></GuestName><Score></Score><Password></Password>"
       "</DoorResponse>",
       "MemberSim.ini", "CardNo=M1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    test::TTempFolder folder;
    test::InstallProgram(folder.Path());
    const int port = test::FreePort();
    test::WriteFile(folder.File("Option.ini"),
                    std::string("[SysOption]\r\n") + c.PortKey + "=" + std::to_string(port) + "\r\n");
    test::TProgramProcess program(folder.Path(), {"--headless", "--mode", c.Mode});
    ASSERT_TRUE(program.WaitForOutput(c.StartLine)) << program.Errors();
    EXPECT_EQ(test::SendRequest(port, std::string(c.Request) + '\0'), std::string(c.Answer) + '\0');
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_EQ(program.Output(), std::string(c.StartLine) + "\n" + kStopLine + "\n");
    const auto lines = test::LogLinesWithoutStamps(test::DailyLogPath(folder.Path()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], std::string("程序设置：版本 1.0.0.0，") + c.Title + "，端口 " + std::to_string(port) +
                            "，记录库 Client.mdb，UseNativeDoorlockDb=0，SaveDoorlockRecord=0");
    if (c.WrittenFile) {
      EXPECT_NE(test::ReadFile(folder.File(c.WrittenFile)).find(c.WrittenText), std::string::npos) << c.WrittenFile;
    }
  }
}

}  // namespace
}  // namespace orv
