// The program serves only the PMS machines its AllowedClients list names.
#include <gtest/gtest.h>

#include "reliability/ReliabilitySupport.h"

namespace orv::rel {
namespace {

using namespace std::chrono_literals;

TEST(AllowListTest, LoopbackOnTheListIsServed) {
  // Three lists that let loopback in: the address named alone, loopback's /8 second in a list, and
  // an empty list; each must be answered.
  for (const char* list : {"127.0.0.1", "10.0.0.0/8, 127.0.0.0/8", ""}) {
    TProgramSetup setup;
    setup.SysOption = std::string("AllowedClients=") + list + "\r\n";
    TProgramUnderTest program(setup);
    program.Start();
    std::string code, message;
    int64_t card = 0;
    // ParseDoorAnswer succeeding is the proof that the request was served rather than closed.
    EXPECT_TRUE(ParseDoorAnswer(program.Send(ReadCardRequest()), code, message, card)) << list;
    EXPECT_EQ(program.Stop(), 0) << program.Errors();
  }
}

TEST(AllowListTest, ClientNotOnTheListIsClosedUnreadAndLoggedWithTheCount) {
  TProgramSetup setup;
  setup.SysOption = "AllowedClients=10.0.0.0/8, 192.168.1.5\r\n";
  TProgramUnderTest program(setup);
  program.Start();
  // Taken before the refusals, so that any thread a refused client left behind shows as a higher
  // count later.
  const size_t threads = program.ThreadCount();
  for (int i = 0; i < 3; ++i) {
    TRawClient client(program.Port());
    client.Send(ReadCardRequest() + '\0');
    const TRawClient::TReply reply = client.ReadUntilClosed(10s);
    EXPECT_TRUE(reply.Closed);
    EXPECT_EQ(reply.Bytes, "");
  }
  // Refused connections may still be ending; counting threads before they settle would be uneven.
  program.WaitUntilSettled();
  EXPECT_EQ(program.ThreadCount(), threads);
  EXPECT_EQ(program.Stop(), 0) << program.Errors();

  // Nothing reached a handler or the encoder; the first refusal is logged at
  // once, the other two by their number at the stop.
  const auto log = ReadLog(program.LogPath());
  // Two lines name the address: the refusal logged at once and the count line written at the stop.
  EXPECT_EQ(CountLinesContaining(log, "127.0.0.1"), 2u) << test::ReadFile(program.LogPath());
  const std::string line = "拒绝来自 127.0.0.1 的连接：地址不在 AllowedClients 之列";
  const auto texts = CountLogTexts(log);
  EXPECT_EQ(texts.count(line) ? texts.at(line) : 0, 1) << test::ReadFile(program.LogPath());
  EXPECT_EQ(CountLinesContaining(log, line + "（过去 60 秒内又拒绝 2 次）"), 1u);
  EXPECT_EQ(CountLinesContaining(log, "收到消息"), 0u);
  EXPECT_EQ(test::ReadFile(program.EncoderFolder() + "EncoderSim.log").find("ReadKeyCard"), std::string::npos);
}

}  // namespace
}  // namespace orv::rel
