// Clients that misbehave - leave early, stay silent, trickle, flood, send too
// much or nonsense - against the real program. None of them may stop the
// service, and none may leave a thread or a descriptor behind.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "reliability/ReliabilitySupport.h"

namespace orv::rel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kLoopback2 = 0x7F000002;  // 127.0.0.2

class ConnectionAbuseTest : public ::testing::Test {
 protected:
  // Starts the program with the given [SysOption] lines and takes the counts
  // to come back to once a first card has opened the database's files.
  void StartWith(const std::string& sysOption) {
    TProgramSetup setup;
    setup.SysOption = sysOption;
    setup.DoorlockOption = "UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n";
    program_ = std::make_unique<TProgramUnderTest>(setup);
    program_->Start();
    ASSERT_TRUE(IssueAnswered("first"));
    program_->WaitUntilSettled();
    threads_ = program_->ThreadCount();
    descriptors_ = program_->DescriptorCount();
  }

  void TearDown() override {
    if (!program_ || !program_->Running()) return;
    // Nothing leaked, the service still answers, and it stops cleanly with
    // nothing to report.
    program_->WaitUntilSettled();
    EXPECT_EQ(program_->ThreadCount(), threads_);
    EXPECT_EQ(program_->DescriptorCount(), descriptors_) << program_->Descriptors();
    EXPECT_TRUE(IssueAnswered("last"));
    EXPECT_EQ(program_->Stop(), 0);
    EXPECT_EQ(program_->Errors(), "");
  }

  bool IssueAnswered(const std::string& id) const {
    const std::string answer = program_->Send(IssueCardRequest(id, "00", "01", "01", "张三", false));
    std::string code, message;
    int64_t card = 0;
    return ParseDoorAnswer(answer, code, message, card) && code == "200";
  }

  size_t Records() const {
    return std::stoul(test::QueryRows(program_->DatabasePath(), "select count(*) from T_IssueCardRecord").at(0));
  }

  std::unique_ptr<TProgramUnderTest> program_;
  size_t threads_ = 0, descriptors_ = 0;
};

TEST_F(ConnectionAbuseTest, ClientsLeavingBeforeDuringOrAfterTheirAnswer) {
  StartWith("");
  const std::string request = IssueCardRequest("gone", "00", "01", "02", "张三", false) + '\0';

  // Before: gone at once, or halfway through the request.
  for (int i = 0; i < 20; ++i) TRawClient(program_->Port()).Close();
  for (int i = 0; i < 20; ++i) {
    TRawClient client(program_->Port());
    client.Send(request.substr(0, request.size() / 2));
  }

  // During: the encoder takes its time, the client does not wait for it. The
  // card is issued all the same, so its record must be there. (The 40 above
  // are let end first: they come from the same address, whose connections
  // being served at once are capped by MaxConnectionsPerClient.)
  program_->WaitUntilSettled();
  const size_t recordsBefore = Records();
  program_->SetEncoder("CardPresent=1\r\nNextCardNo=2000000\r\nDelayMs=300\r\n");
  for (int i = 0; i < 4; ++i) {
    TRawClient client(program_->Port());
    ASSERT_TRUE(client.Send(request));
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(WaitUntil([&] { return Records() == recordsBefore + 4; }, 20s)) << Records() - recordsBefore;
  program_->SetEncoder("CardPresent=1\r\nNextCardNo=3000000\r\n");

  // After: read the answer and go; or keep sending after the zero byte - the
  // answer must not be lost to a reset either way.
  for (int i = 0; i < 10; ++i) {
    TRawClient client(program_->Port());
    ASSERT_TRUE(client.Send(ReadCardRequest() + '\0'));
    EXPECT_EQ(client.ReadUntilClosed(10s).Bytes.substr(0, 14), "<DoorResponse>");
  }
  for (int i = 0; i < 5; ++i) {
    TRawClient client(program_->Port());
    ASSERT_TRUE(client.Send(ReadCardRequest() + '\0' + std::string(64 * 1024, 'x')));
    const TRawClient::TReply reply = client.ReadUntilClosed(10s);
    std::string code, message;
    int64_t card = 0;
    EXPECT_TRUE(ParseDoorAnswer(reply.Bytes, code, message, card)) << reply.Bytes;
    EXPECT_TRUE(reply.Closed);
  }
}

TEST_F(ConnectionAbuseTest, IdleAndTricklingClientsAreClosedAtTheirTimeOutWhileOthersAreServed) {
  StartWith("RequestTimeoutSeconds=2\r\n");
  const auto began = Clock::now();
  std::vector<std::unique_ptr<TRawClient>> idle;
  for (int i = 0; i < 6; ++i) idle.push_back(std::make_unique<TRawClient>(program_->Port()));

  // Tricklers send one byte of a request now and then and never finish it;
  // each notes when the server ended its connection.
  const std::string request = ReadCardRequest();
  std::vector<Clock::duration> trickleEnded(3, Clock::duration::max());
  std::vector<std::thread> tricklers;
  for (size_t t = 0; t < trickleEnded.size(); ++t) {
    tricklers.emplace_back([&, t] {
      TRawClient client(program_->Port());
      for (size_t i = 0; Clock::now() - began < 10s; ++i) {
        if (!client.Send(request.substr(i % request.size(), 1))) break;
        const TRawClient::TReply reply = client.ReadUntilClosed(200ms);
        if (reply.Closed || !reply.Bytes.empty()) break;
      }
      trickleEnded[t] = Clock::now() - began;
    });
  }

  // Meanwhile everyone else is served as usual.
  for (int i = 0; i < 20; ++i) {
    std::string code, message;
    int64_t card = 0;
    EXPECT_TRUE(ParseDoorAnswer(program_->Send(ReadCardRequest()), code, message, card));
  }

  for (auto& client : idle) {
    const TRawClient::TReply reply = client->ReadUntilClosed(10s);
    EXPECT_TRUE(reply.Closed);
    EXPECT_EQ(reply.Bytes, "");
    const auto waited = Clock::now() - began;
    EXPECT_GE(waited, 1500ms);
    EXPECT_LE(waited, 8s);
  }
  for (std::thread& t : tricklers) t.join();
  for (const auto ended : trickleEnded) {
    EXPECT_GE(ended, 1500ms);
    EXPECT_LE(ended, 8s);
  }
}

TEST_F(ConnectionAbuseTest, AFloodPastMaxConnectionsIsTurnedAwayAtOnceAndServiceResumes) {
  StartWith("MaxConnections=16\r\nRequestTimeoutSeconds=20\r\n");
  // Four addresses with four connections each: none reaches the cap per
  // address, together they reach the program's.
  std::vector<std::unique_ptr<TRawClient>> holders;
  for (int i = 0; i < 16; ++i) holders.push_back(std::make_unique<TRawClient>(program_->Port(), kLoopback2 + i % 4));
  ASSERT_TRUE(WaitUntil([&] { return program_->ThreadCount() == threads_ + 16; }, 10s)) << program_->ThreadCount();

  for (int i = 0; i < 24; ++i) {
    TRawClient client(program_->Port());
    client.Send(ReadCardRequest() + '\0');
    const auto began = Clock::now();
    const TRawClient::TReply reply = client.ReadUntilClosed(15s);
    EXPECT_TRUE(reply.Closed);
    EXPECT_EQ(reply.Bytes, "");
    EXPECT_LT(Clock::now() - began, 5s) << "not turned away at once";
  }
  EXPECT_EQ(program_->ThreadCount(), threads_ + 16);
  // The operator can see why: one line at once (the count follows later).
  EXPECT_EQ(CountLinesContaining(ReadLog(program_->LogPath()),
                                 "拒绝来自 127.0.0.1 的连接：同时服务的连接已达 MaxConnections 上限"),
            1u);

  holders.clear();
  EXPECT_TRUE(WaitUntil([&] { return program_->ThreadCount() == threads_; }, 10s));
}

// With the default settings one host could hold all 256 places with idle
// connections and lock the PMS out; now it holds its 16 and no more.
TEST_F(ConnectionAbuseTest, OneHostHoldingIdleConnectionsLeavesThePmsServed) {
  StartWith("RequestTimeoutSeconds=20\r\n");
  std::vector<std::unique_ptr<TRawClient>> holders;
  for (int i = 0; i < 300; ++i) holders.push_back(std::make_unique<TRawClient>(program_->Port(), kLoopback2));
  ASSERT_TRUE(WaitUntil([&] { return program_->ThreadCount() >= threads_ + 16; }, 10s)) << program_->ThreadCount();
  const auto began = Clock::now();
  EXPECT_TRUE(IssueAnswered("pms")) << "the PMS was locked out";
  EXPECT_LT(Clock::now() - began, 5s);
  // All but 16 were closed at once, unread: they were accepted before the
  // PMS's connection, so their ends have come by now.
  size_t closed = 0;
  for (auto& holder : holders) closed += holder->ReadUntilClosed(50ms).Closed ? 1 : 0;
  EXPECT_EQ(closed, 300u - 16u);
  EXPECT_EQ(program_->ThreadCount(), threads_ + 16);
  EXPECT_EQ(CountLinesContaining(ReadLog(program_->LogPath()),
                                 "拒绝来自 127.0.0.2 的连接：来自该地址的连接已达 MaxConnectionsPerClient 上限"),
            1u);
  holders.clear();
  EXPECT_TRUE(WaitUntil([&] { return program_->ThreadCount() == threads_; }, 10s));
}

TEST_F(ConnectionAbuseTest, OversizeAndMalformedRequestsGetNoAnswerAndStopNothing) {
  StartWith("RequestTimeoutSeconds=5\r\n");
  const std::string head = "<DoorRequest type=\"ReadCard\">", tail = "</DoorRequest>";
  const std::string exact = head + std::string(16384 - head.size() - tail.size(), ' ') + tail;
  // A guest name nested as deep as the longest request allows: reading its
  // text descends through every level on the connection thread's stack.
  const std::string plain = IssueCardRequest("deep", "00", "01", "01", "x", false);
  const size_t levels = (16384 - plain.size()) / 7;  // "<a>" and "</a>" per level
  std::string opening, closing;
  for (size_t i = 0; i < levels; ++i) {
    opening += "<a>";
    closing += "</a>";
  }
  std::string deep = plain;
  deep.replace(deep.find(">x<") + 1, 1, opening + "x" + closing);
  // Each entity ten times the one before: 10^9 letters if anything expanded
  // them. The reader refuses any document type declaration, so no answer.
  std::string laughs = "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
  for (char c = 'b'; c <= 'j'; ++c) {
    laughs += std::string("<!ENTITY ") + c + " \"";
    for (int i = 0; i < 10; ++i) laughs += std::string("&") + static_cast<char>(c - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><r type=\"ReadCard\"><x>&j;</x></r>";
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const std::string issue = IssueCardRequest("x", "00", "01", "01", "张三", false);

  const struct {
    const char* Name;
    std::string Bytes;
    bool Answered;
  } kCases[] = {
      {"exactly the longest request", exact + '\0', true},
      {"one byte too long", exact + ' ' + '\0', false},
      {"a megabyte without a zero byte", std::string(1 << 20, 'a'), false},
      {"a lone zero byte", std::string(1, '\0'), false},
      {"malformed UTF-8", "<r type=\"ReadCard\">\xC3\x28</r>" + std::string(1, '\0'), false},
      {"an overlong form", "<r type=\"ReadCard\">\xC0\xAF</r>" + std::string(1, '\0'), false},
      {"not XML", std::string("GET / HTTP/1.0\r\n\r\n") + '\0', false},
      {"no operation", std::string("<r type=\"Format\"/>") + '\0', false},
      {"an issue with ten fields", replaced(issue, "<IsCopy>0</IsCopy>", "") + '\0', false},
      {"an impossible date", replaced(issue, "2008-05-03", "2008-02-30") + '\0', false},
      {"a guest name nested 2,000 levels deep", deep + '\0', true},
      {"entities that would expand to gigabytes", laughs + '\0', false},
  };
  for (const auto& c : kCases) {
    TRawClient client(program_->Port());
    client.Send(c.Bytes);  // may fail once the server has closed
    const TRawClient::TReply reply = client.ReadUntilClosed(15s);
    EXPECT_TRUE(reply.Closed) << c.Name;
    if (c.Answered) {
      std::string code, message;
      int64_t card = 0;
      EXPECT_TRUE(ParseDoorAnswer(reply.Bytes, code, message, card)) << c.Name << ": " << reply.Bytes;
    } else {
      EXPECT_EQ(reply.Bytes, "") << c.Name;
    }
  }
  // Only the deep guest name was a card to issue.
  EXPECT_EQ(test::QueryRows(program_->DatabasePath(), "select RegisterId, GuestName from T_IssueCardRecord"),
            (std::vector<std::string>{"first|张三", "deep|x"}));
}

}  // namespace
}  // namespace orv::rel
