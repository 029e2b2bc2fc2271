// The built program, started from a program folder of its own, as an operator
// or a service manager would start it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

const std::string kStartLine = "门锁接口监听服务器已经启动...";
const std::string kStopLine = "接口监听服务器已经停止。";

bool PortFree(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

TEST(ProgramTest, WithoutSettingsItListensOn8886UsesDefaultsAndStopsCleanlyOnSigterm) {
  if (!PortFree(8886)) GTEST_SKIP() << "port 8886 is taken on this machine";
  test::TTempFolder folder;
  test::InstallProgram(folder.Path());
  test::TProgramProcess program(folder.Path(), {"--headless"});
  ASSERT_TRUE(program.WaitForOutput(kStartLine)) << program.Errors();

  // The start line comes just before the port is bound: give the bind a moment.
  std::string answer;
  for (int attempt = 0; attempt < 100 && answer.empty(); ++attempt) {
    try {
      answer = test::SendRequest(8886, std::string("<R type=\"ReadCard\"/>") + '\0');
    } catch (const std::runtime_error&) {
      std::this_thread::sleep_for(50ms);
    }
  }
  // The simulated encoder starts with a blank card: a read fails at the driver.
  EXPECT_EQ(answer,
            std::string("<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode><ResultMessage>读卡失败"
                        "</ResultMessage><CardNo>0</CardNo></DoorResponse>") + '\0');

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_EQ(program.Output(), kStartLine + "\n" + kStopLine + "\n");
  EXPECT_FALSE(FileExists(folder.File("Option.ini")));
  EXPECT_FALSE(FileExists(folder.File("Client.mdb")));

  // The log of the run: the database's own message first, then the driver and the request.
  const std::string log = test::ReadFile(test::DailyLogPath(folder.Path()));
  const auto lines = test::LogLinesWithoutStamps(test::DailyLogPath(folder.Path()));
  ASSERT_GE(lines.size(), 3u) << log;
  EXPECT_EQ(lines[0], "unable to open database file");
  EXPECT_EQ(lines[1], "连接门锁软件成功");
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

TEST(ProgramTest, PortInUseIsReportedWithTheSystemsReason) {
  test::TTempFolder folder;
  test::InstallProgram(folder.Path());
  const int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(blocker, reinterpret_cast<sockaddr*>(&addr), &len);
  test::WriteFile(folder.File("Option.ini"),
                  "[SysOption]\r\nDoorlockPortNo=" + std::to_string(ntohs(addr.sin_port)) + "\r\n");

  test::TProgramProcess program(folder.Path(), {"--headless"});
  const int status = program.Wait();
  ::close(blocker);
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1);
  EXPECT_NE(program.Errors().find("Address already in use"), std::string::npos) << program.Errors();
  EXPECT_TRUE(program.WaitForOutput(kStartLine));  // the start line comes before the attempt
}

TEST(ProgramTest, WithoutTheEncoderLibraryTheProgramDoesNotStart) {
  test::TTempFolder folder;
  test::InstallProgram(folder.Path());
  ASSERT_EQ(std::remove(folder.File("libLockDll.so").c_str()), 0);
  test::TProgramProcess program(folder.Path(), {"--headless"});
  EXPECT_NE(program.Wait(), 0);
  EXPECT_NE(program.Errors().find("libLockDll.so"), std::string::npos) << program.Errors();
}

TEST(ProgramTest, UnknownArgumentsShowUsage) {
  test::TTempFolder folder;
  test::InstallProgram(folder.Path());
  test::TProgramProcess program(folder.Path(), {"--bogus"});
  EXPECT_EQ(program.Wait(), 2);
  EXPECT_NE(program.Errors().find("Usage: OrvDoorlock"), std::string::npos);
}

}  // namespace
}  // namespace orv
