// The program serves only the PMS machines its AllowedClients list names.
#include <gtest/gtest.h>

#include "reliability/ReliabilitySupport.h"

namespace orv::rel {
namespace {

using namespace std::chrono_literals;

TEST(AllowListTest, LoopbackOnTheListIsServed) {
  for (const char* list : {"127.0.0.1", "10.0.0.0/8, 127.0.0.0/8", ""}) {
    TProgramSetup setup;
    setup.SysOption = std::string("AllowedClients=") + list + "\r\n";
    TProgramUnderTest program(setup);
    program.Start();
    std::string code, message;
    int64_t card = 0;
    EXPECT_TRUE(ParseDoorAnswer(program.Send(ReadCardRequest()), code, message, card)) << list;
    EXPECT_EQ(program.Stop(), 0) << program.Errors();
  }
}

TEST(AllowListTest, ClientNotOnTheListIsClosedUnreadAndLoggedOncePerConnection) {
  TProgramSetup setup;
  setup.SysOption = "AllowedClients=10.0.0.0/8, 192.168.1.5\r\n";
  TProgramUnderTest program(setup);
  program.Start();
  const size_t threads = program.ThreadCount();
  for (int i = 0; i < 3; ++i) {
    TRawClient client(program.Port());
    client.Send(ReadCardRequest() + '\0');
    const TRawClient::TReply reply = client.ReadUntilClosed(10s);
    EXPECT_TRUE(reply.Closed);
    EXPECT_EQ(reply.Bytes, "");
  }
  program.WaitUntilSettled();
  EXPECT_EQ(program.ThreadCount(), threads);
  EXPECT_EQ(program.Stop(), 0) << program.Errors();

  // Nothing reached a handler or the encoder; each refusal names the address once.
  const auto log = ReadLog(program.LogPath());
  EXPECT_EQ(CountLinesContaining(log, "127.0.0.1"), 3u) << test::ReadFile(program.LogPath());
  EXPECT_EQ(CountLinesContaining(log, "收到消息"), 0u);
  EXPECT_EQ(test::ReadFile(program.EncoderFolder() + "EncoderSim.log").find("ReadKeyCard"), std::string::npos);
}

}  // namespace
}  // namespace orv::rel
