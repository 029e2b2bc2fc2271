// pms-send against the running program and against scripted servers: what it
// sends, what it prints and how it exits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "PmsClientUnit.h"
#include "PmsRequestUnit.h"
#include "ToolTestSupport.h"
#include "support/TestSupport.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// Puts the binary at PMS_SEND_PATH and its --port option ahead of the caller's arguments, e.g.
// PmsSend(5000, {"read"}) gives {path, "--port", "5000", "read"}.
std::vector<std::string> PmsSend(int port, std::vector<std::string> args) {
  std::vector<std::string> argv = {PMS_SEND_PATH, "--port", std::to_string(port)};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Builds an answer in the server's element order with an empty RequestID. It serves both as
// expected output and as a fake server's reply.
std::string DoorAnswer(const std::string& code, const std::string& message, const std::string& cardNo) {
  return "<DoorResponse><RequestID></RequestID><ResultCode>" + code + "</ResultCode><ResultMessage>" + message +
         "</ResultMessage><CardNo>" + cardNo + "</CardNo></DoorResponse>";
}

// A program folder of its own with the simulated encoder holding a card, the
// record store on, and the program serving headless on a free port.
class PmsSendToProgram : public ::testing::Test {
 protected:
  // Order matters: the folder, database and Option.ini naming the port all exist before the
  // program starts. Waiting for the port keeps the first Send from racing the start-up.
  // EncoderSim.ini puts a card in the simulated encoder along with the first card number to issue.
  void SetUp() override {
    ::unsetenv("ENCODERSIM_DIR");  // the encoder's state belongs in this folder
    InstallProgram(folder_.Path());
    CreateClientDatabase(folder_.Path());
    port_ = FreePort();
    WriteFile(folder_.File("Option.ini"), "[SysOption]\nDoorlockPortNo=" + std::to_string(port_) +
                                              "\n[DoorlockOption]\nUseNativeDoorlockDb=1\nSaveDoorlockRecord=1\n");
    WriteFile(folder_.File("EncoderSim.ini"), "[Encoder]\nCardPresent=1\nNextCardNo=305419896\n");
    program_ = std::make_unique<TProgramProcess>(folder_.Path(), std::vector<std::string>{"--headless"});
    // On a failed start, the program's error output is shown.
    ASSERT_TRUE(WaitForPort(port_)) << program_->Errors();
  }

  TProcessResult Send(std::vector<std::string> args, const std::string& input = "") {
    return RunProcess(PmsSend(port_, std::move(args)), input);
  }

  // Issued-card rows in insertion order, each as its columns joined by "|". Building, floor and
  // room appear run together, e.g. "000101".
  std::vector<std::string> Records() {
    return QueryRows(folder_.File("Client.mdb"),
                     "SELECT RegisterId, CardNo, RoomNo, IsCopy, GuestName FROM T_IssueCardRecord ORDER BY rowid");
  }

  const TTempFolder folder_;
  int port_ = 0;
  std::unique_ptr<TProgramProcess> program_;
};

// One card goes through its life in order, and each step depends on the card state the step before
// left in the simulated encoder.
TEST_F(PmsSendToProgram, IssueReadEraseAndFailedRead) {
  const std::string guest = "O'Brien & <Sons> 张三";
  const std::vector<std::string> issue = {"issue", "--room", "00", "01", "01", "--guest", guest, "--in",
                                          "2008-05-01 14:00", "--out", "2008-05-03 12:00", "--register", "R1001"};
  auto r = Send(issue);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  // pms-send prints the server's answer plus a newline and exits 0 for result code 200.
  EXPECT_EQ(r.Out, DoorAnswer("200", "发卡成功", "305419896") + "\n");
  // The markup characters reach the record store as plain text.
  EXPECT_EQ(Records(), std::vector<std::string>{"R1001|305419896|000101|0|" + guest});

  r = Send({"read"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, DoorAnswer("200", "读卡成功", "305419896") + "\n");

  // Issuing again with --copy adds a second record with IsCopy 1 and the next card number, one
  // above the first.
  std::vector<std::string> copy = issue;
  copy.push_back("--copy");
  r = Send(copy);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  ASSERT_EQ(Records().size(), 2u);
  EXPECT_EQ(Records()[1], "R1001|305419897|000101|1|" + guest);

  r = Send({"erase"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  // The erase message ends in a space, and the card number is 0 after erasing.
  EXPECT_EQ(r.Out, DoorAnswer("200", "注销卡成功 ", "0") + "\n");

  // The card is blank now: the read fails and says so on standard error.
  r = Send({"read"});
  // Another result code gives exit 1, yet the answer is still printed on standard output.
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Out, DoorAnswer("500", "读卡失败", "0") + "\n");
  EXPECT_NE(r.Err.find("500"), std::string::npos) << r.Err;
}

TEST_F(PmsSendToProgram, RawFormSendsAFileOrStandardInput) {
  // A dry run prints a request that the raw form can send as it stands.
  const auto dry = Send({"issue", "--room", "00", "01", "02", "--guest", "Li", "--in", "2008-05-01 14:00", "--out",
                         "2008-05-02 12:00", "--dry-run"});
  ASSERT_EQ(dry.ExitCode, 0) << dry.Err;
  WriteFile(folder_.File("request.xml"), dry.Out);
  auto r = Send({"raw", folder_.File("request.xml")});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, DoorAnswer("200", "发卡成功", "305419896") + "\n");

  // With no file named, the request comes from standard input; its CR/LF and trailing newline are
  // accepted.
  r = Send({"raw"}, "<DoorRequest type=\"ReadCard\">\r\n</DoorRequest>\n");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, DoorAnswer("200", "读卡成功", "305419896") + "\n");

  // The server answers no request type it does not know; it closes at once.
  r = Send({"raw", "-"}, "<DoorRequest type=\"issuecard\"/>");
  // No answer means exit 2 with nothing on standard output. The time bound shows that pms-send
  // notices the close instead of waiting out its time-out.
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Out, "");
  EXPECT_NE(r.Err.find("without answering"), std::string::npos) << r.Err;
  ORV_EXPECT_TOOK_LESS(r.Elapsed, 5s);
}

TEST(PmsSend, NoServerIsExitTwo) {
  // FreePort gives a port nothing listens on, so connecting fails.
  const auto r = RunProcess(PmsSend(FreePort(), {"read"}));
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_NE(r.Err.find("cannot connect to 127.0.0.1:"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Out, "");
}

// With --timeout 0.5 the tool must give up after at least 450 ms and well before 5 s. The recorded
// request shows the read request, ended by one zero byte, was sent in full before the wait.
TEST(PmsSend, ServerThatNeverAnswersTimesOut) {
  const TFakeServer server(TFakeServer::TBehaviour::Silent);
  const auto r = RunProcess(PmsSend(server.Port(), {"--timeout", "0.5", "read"}));
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_NE(r.Err.find("no answer from 127.0.0.1:" + std::to_string(server.Port()) + " within 0.5 s"),
            std::string::npos)
      << r.Err;
  EXPECT_GE(r.Elapsed, 450ms);
  ORV_EXPECT_TOOK_LESS(r.Elapsed, 5s);
  EXPECT_EQ(server.Requests(), std::vector<std::string>{tools::BuildReadCard() + std::string(1, '\0')});
}

// Exit 0 is for 200, 1 for another code and 3 for a reply without a result code. Exit 2 is for a
// reply cut off before any zero byte or no reply at all. Only the bytes before the zero byte are
// printed, and a cut-off reply is printed as received.
TEST(PmsSend, ExitStatusFollowsTheAnswer) {
  const std::string zero(1, '\0');
  const struct {
    const char* name;
    TFakeServer::TBehaviour behaviour;
    std::string reply;
    int exitCode;
    std::string out;
  } cases[] = {
      {"success", TFakeServer::TBehaviour::Answer, DoorAnswer("200", "读卡成功", "7") + zero, 0,
       DoorAnswer("200", "读卡成功", "7") + "\n"},
      {"failure", TFakeServer::TBehaviour::Answer, DoorAnswer("500", "读卡失败", "0") + zero, 1,
       DoorAnswer("500", "读卡失败", "0") + "\n"},
      // Anything after the zero byte is not part of the answer.
      {"bytes after the zero", TFakeServer::TBehaviour::Answer, DoorAnswer("200", "读卡成功", "7") + zero + "junk", 0,
       DoorAnswer("200", "读卡成功", "7") + "\n"},
      {"no result code", TFakeServer::TBehaviour::Answer, "<PoliceResponse></PoliceResponse>" + zero, 3,
       "<PoliceResponse></PoliceResponse>\n"},
      {"cut off", TFakeServer::TBehaviour::Answer, "<DoorResponse><ResultCode>200", 2,
       "<DoorResponse><ResultCode>200\n"},
      {"closed without answer", TFakeServer::TBehaviour::CloseAtOnce, "", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server per case, so Requests holds only this case's connection.
    const TFakeServer server(c.behaviour, c.reply);
    const auto r = RunProcess(PmsSend(server.Port(), {"--timeout", "5", "erase"}));
    EXPECT_EQ(r.ExitCode, c.exitCode) << r.Err;
    EXPECT_EQ(r.Out, c.out);
    // Every non-zero exit must explain itself on standard error.
    if (c.exitCode != 0) {
      EXPECT_FALSE(r.Err.empty());
    }
    // One request: the text and exactly one zero byte.
    EXPECT_EQ(server.Requests(), std::vector<std::string>{tools::BuildEraseCard() + zero});
  }
}

// Each line is invalid: none, an unknown command, issue without --guest, day 32, a short --room,
// --copy on read, a zero or missing time-out, or an unreadable raw file. The fake server records
// every accepted connection, even an empty one, so the empty Requests at the end proves none of
// them connected.
TEST(PmsSend, WrongCommandLinesSendNothing) {
  const TFakeServer server(TFakeServer::TBehaviour::Answer, DoorAnswer("200", "", "0") + std::string(1, '\0'));
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"fetch"},
      {"issue", "--room", "00", "01", "01", "--in", "2008-05-01 14:00", "--out", "2008-05-03 12:00"},
      {"issue", "--room", "00", "01", "01", "--guest", "Li", "--in", "2008-05-01 14:00", "--out", "2008-05-32 12:00"},
      {"issue", "--room", "00", "01"},
      {"read", "--copy"},
      {"read", "--timeout", "0"},
      {"read", "--timeout"},
      {"raw", "/nonexistent/request.xml"},
  };
  for (const auto& args : wrong) {
    const auto r = RunProcess(PmsSend(server.Port(), args));
    EXPECT_EQ(r.ExitCode, 64) << JoinArgs(args);
    EXPECT_NE(r.Err.find("Usage:"), std::string::npos) << JoinArgs(args);
  }
  // 65536 is one above the largest TCP port.
  const auto badPort = RunProcess({PMS_SEND_PATH, "--port", "65536", "read"});
  EXPECT_EQ(badPort.ExitCode, 64);
  EXPECT_TRUE(server.Requests().empty());
}

// A client that stops at the zero byte must not lose what follows it: the
// benchmark reads on to see that nothing does.
TEST(PmsClient, ReadsToTheZeroByteAndKeepsWhatFollowsForTheNextRead) {
  // The explicit length 10 keeps the zero byte and the five bytes after it, which the C-string
  // constructor would cut off.
  const TFakeServer server(TFakeServer::TBehaviour::Answer, std::string("<A/>\0extra", 10));
  std::string error;
  tools::TPmsConnection connection = tools::TPmsConnection::Connect("127.0.0.1", server.Port(), 5s, error);
  ASSERT_TRUE(connection.Connected()) << error;
  const auto deadline = tools::TPmsClock::now() + 5s;
  ASSERT_TRUE(connection.SendRequest("<R/>", deadline));
  // ReadAnswer stops at the zero byte and leaves it out of Bytes. ReadUntilClosed then returns the
  // bytes already received past it, ending with Closed once the server closes after its reply.
  const tools::TPmsConnection::TReply answer = connection.ReadAnswer(deadline);
  EXPECT_EQ(answer.End, tools::TPmsConnection::TEnd::ZeroByte);
  EXPECT_EQ(answer.Bytes, "<A/>");
  const tools::TPmsConnection::TReply rest = connection.ReadUntilClosed(deadline);
  EXPECT_EQ(rest.End, tools::TPmsConnection::TEnd::Closed);
  EXPECT_EQ(rest.Bytes, "extra");
  // SendRequest adds the single zero byte after the request text.
  EXPECT_EQ(server.Requests(), std::vector<std::string>{std::string("<R/>\0", 5)});
}

}  // namespace
}  // namespace orv::test
