// Clients that misbehave - leave early, stay silent, trickle, flood, send too
// much or nonsense - against the real program. None of them may stop the
// service, and none may leave a thread or a descriptor behind.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <sstream>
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

  // During: the encoder takes its time, the client does not wait for it. A
  // card already at the encoder is issued all the same, so its record must
  // be there; the requests still waiting behind it are not carried out (see
  // AClientThatGivesUpWhileItsCardWaitsGetsNoCard). (The 40 above are let
  // end first: they come from the same address, whose requests not yet
  // answered are capped by MaxConnectionsPerClient.)
  program_->WaitUntilSettled();
  const size_t recordsBefore = Records();
  program_->SetEncoder("CardPresent=1\r\nNextCardNo=2000000\r\nDelayMs=1500\r\n");
  {
    TRawClient atEncoder(program_->Port());
    ASSERT_TRUE(atEncoder.Send(request));
    std::this_thread::sleep_for(400ms);
  }
  EXPECT_TRUE(WaitUntil([&] { return Records() == recordsBefore + 1; }, 20s)) << Records() - recordsBefore;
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
    ORV_EXPECT_TOOK_LESS(waited, 8s);
  }
  for (std::thread& t : tricklers) t.join();
  for (const auto ended : trickleEnded) {
    EXPECT_GE(ended, 1500ms);
    ORV_EXPECT_TOOK_LESS(ended, 8s);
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
    ORV_EXPECT_TOOK_LESS(Clock::now() - began, 5s) << "not turned away at once";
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
  ORV_EXPECT_TOOK_LESS(Clock::now() - began, 5s);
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

// A PMS gives up on a slow card (the clerk sees a failure) and the clerk
// tries again: the card of the request it gave up on used to be written all
// the same, seconds later - a card nobody has, and a record of it.
TEST_F(ConnectionAbuseTest, AClientThatGivesUpWhileItsCardWaitsGetsNoCard) {
  StartWith("");
  program_->WaitUntilSettled();
  const size_t recordsBefore = Records();
  const std::string journal = program_->EncoderFolder() + "EncoderSim.log";
  // The journal's lines carry milliseconds: counted as they stand.
  const auto calls = [&](const std::string& name) {
    std::stringstream lines(test::ReadFile(journal));
    size_t count = 0;
    for (std::string line; std::getline(lines, line);) count += line.find(" " + name + "(") != std::string::npos;
    return count;
  };
  const auto newKeys = [&] { return calls("NewKey"); };
  const auto eraseKeys = [&] { return calls("EraseKeyCard"); };
  const size_t newKeysBefore = newKeys(), erasesBefore = eraseKeys();
  program_->SetEncoder("CardPresent=1\r\nNextCardNo=5000000\r\nDelayMs=3000\r\n");

  // The first card is at the encoder for three seconds; its PMS waits.
  std::string first;
  std::thread waiting([&] { first = program_->Send(IssueCardRequest("slow", "00", "01", "05", "张三", false)); });
  ASSERT_TRUE(WaitUntil([&] { return CountLinesContaining(ReadLog(program_->LogPath()), "执行操作->") >= 2; }, 10s));
  std::this_thread::sleep_for(200ms);
  // Two more wait behind it, and give up after a second: a new card, and an
  // erase (also not to be done for a PMS that has gone). A third sends bytes
  // after its zero byte and stays: it has not gone.
  {
    TRawClient issue(program_->Port()), erase(program_->Port());
    ASSERT_TRUE(issue.Send(IssueCardRequest("gave-up", "00", "01", "06", "李四", false) + '\0'));
    ASSERT_TRUE(erase.Send(EraseCardRequest() + '\0'));
    std::this_thread::sleep_for(1s);
  }
  TRawClient stays(program_->Port());
  ASSERT_TRUE(stays.Send(IssueCardRequest("stays", "00", "01", "07", "王五", false) + '\0' + "extra"));
  const TRawClient::TReply stayed = stays.ReadUntilClosed(30s);
  waiting.join();

  std::string code, message;
  int64_t card = 0;
  ASSERT_TRUE(ParseDoorAnswer(first, code, message, card)) << first;
  EXPECT_EQ(code, "200");
  ASSERT_TRUE(ParseDoorAnswer(stayed.Bytes, code, message, card)) << stayed.Bytes;
  EXPECT_EQ(code, "200");
  // Two cards made, for the PMSs that waited; nothing for those that left.
  EXPECT_EQ(newKeys(), newKeysBefore + 2) << test::ReadFile(journal);
  EXPECT_EQ(test::ReadFile(journal).find("\"06\""), std::string::npos);
  EXPECT_EQ(eraseKeys(), erasesBefore);
  EXPECT_EQ(Records(), recordsBefore + 2);
  EXPECT_EQ(test::QueryRows(program_->DatabasePath(), "select count(*) from T_IssueCardRecord where RegisterId = 'gave-up'"),
            (std::vector<std::string>{"0"}));
  const auto log = ReadLog(program_->LogPath());
  EXPECT_EQ(CountLinesContaining(log, "PMS 已断开连接，房间(06)的发卡请求未执行"), 1u);
  EXPECT_EQ(CountLinesContaining(log, "PMS 已断开连接，注销卡请求未执行"), 1u);
  // The lines of the requests carried out are as they always were.
  EXPECT_EQ(CountLinesContaining(log, "房间(05)发卡成功"), 1u);
  EXPECT_EQ(CountLinesContaining(log, "房间(07)发卡成功"), 1u);
  EXPECT_EQ(CountLinesContaining(log, "房间(06)发卡"), 0u);
  program_->SetEncoder("CardPresent=1\r\nNextCardNo=6000000\r\n");
}

// Goal: 8 workstations behind one address (NAT), each sending ReadCard after
// ReadCard on a connection of its own, on a busy machine, with the default
// settings. The cap used to count connections answered and only closing,
// and refused a hundred of them in three seconds.
TEST_F(ConnectionAbuseTest, EightBusyClientsBehindOneAddressAreNeverRefused) {
  StartWith("");
  std::atomic<bool> over{false};
  // Keep both cores busy, as other work on the server would.
  std::vector<std::thread> burners;
  for (int i = 0; i < 2; ++i) {
    burners.emplace_back([&] {
      volatile uint64_t x = 0;
      while (!over.load(std::memory_order_relaxed)) x = x + 1;
    });
  }
  std::atomic<int> answered{0}, refused{0};
  std::vector<std::thread> clients;
  const auto end = Clock::now() + std::chrono::seconds(Scaled(10, 5));
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&] {
      while (Clock::now() < end) {
        TRawClient client(program_->Port(), kLoopback2);
        if (!client.Send(ReadCardRequest() + '\0')) {
          ++refused;
          continue;
        }
        const TRawClient::TReply reply = client.ReadUntilClosed(30s);
        ++(reply.Bytes.empty() ? refused : answered);
      }
    });
  }
  for (auto& t : clients) t.join();
  over = true;
  for (auto& t : burners) t.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_GT(answered.load(), 100);
  EXPECT_EQ(CountLinesContaining(ReadLog(program_->LogPath()), "拒绝来自"), 0u);
}

// Goal: one host holding 16 idle connections from each of 16 addresses of
// its /24 (127.0.1.1-16), re-opening each as soon as it is closed, with the
// default settings. The PMS at 127.0.0.1 used to get no answer at all.
TEST_F(ConnectionAbuseTest, ManyAddressesOfOneNetworkLeaveThePmsServed) {
  StartWith("");
  std::atomic<bool> over{false};
  std::thread holder([&] {
    std::vector<std::unique_ptr<TRawClient>> held(256);
    while (!over.load()) {
      for (size_t i = 0; i < held.size() && !over.load(); ++i) {
        // A closed one (refused, or ended at its time-out) is opened again.
        if (held[i] && !held[i]->ReadUntilClosed(0ms).Closed) continue;
        held[i].reset();
        try {
          held[i] = std::make_unique<TRawClient>(program_->Port(), 0x7F000101 + static_cast<uint32_t>(i / 16));
        } catch (const std::exception&) {
        }
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return program_->ThreadCount() >= threads_ + 64; }, 10s)) << program_->ThreadCount();
  int answered = 0;
  for (int i = 0; i < 20; ++i) {
    if (IssueAnswered("pms-" + std::to_string(i))) ++answered;
  }
  over = true;
  holder.join();
  EXPECT_GE(answered, 19);
  const auto log = ReadLog(program_->LogPath());
  EXPECT_GE(CountLinesContaining(log, "的连接：来自该地址所在网段（/24）的连接已达 MaxConnectionsPerNetwork 上限"), 1u);
  EXPECT_EQ(CountLinesContaining(log, "拒绝来自 127.0.0.1 "), 0u);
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
