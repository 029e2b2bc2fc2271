// The link end to end: real door-lock interfaces with simulated encoders,
// orv-fias-link as built, and a PMS, all on loopback.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "FiasRigUnit.h"
#include "LoopbackUnit.h"
#include "PmsClientUnit.h"
#include "fias/FiasKeyMappingUnit.h"
#include "fias/FiasRecordUnit.h"
#include "support/TestSupport.h"

namespace orv::fias {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// Builds rig options: the link binaries are looked up under ORV_BIN_DIR with a trailing slash, and
// the tests below rely on DelayMs as the time each simulated card takes, so 600 gives gaps of at
// least 500 ms.
bench::TFiasRigOptions Options(int encoders, int delayMs) {
  bench::TFiasRigOptions o;
  o.BinFolder = std::string(ORV_BIN_DIR) + "/";
  o.Encoders = encoders;
  o.DelayMs = delayMs;
  return o;
}

// Dereferences the parse result without checking it, so each text passed here must parse; any
// warnings are dropped.
TFiasRecord Record(const std::string& text) {
  std::vector<std::string> warnings;
  return *TFiasRecord::Parse(text, warnings);
}

// Every request built here uses room 101, workstation 1, guest name Guest and departure 301231;
// only the key count, reservation and key type change, and the type defaults to N.
std::string KeyRequest(const std::string& kc, const std::string& reservation, const std::string& type = "N") {
  return "KR|KC" + kc + "|KT" + type + "|RN101|WS1|G#" + reservation + "|GNGuest|GD301231|DA261213|TI101500|";
}

// Counts non-overlapping matches, because each search resumes after the end of the last match:
// "aaaa" with "aa" gives 2, not 3.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(FiasLinkEndToEnd, LinkStartAndEveryKindOfKeyRequest) {
  bench::TFiasRig rig(Options(2, 0));
  ASSERT_TRUE(rig.StartLink());
  auto& pms = rig.Pms();
  std::vector<std::string> starts;
  // Keeps the first nine characters of each link record, enough to tell "LR|RIKR|F" from
  // "LR|RIKD|F".
  for (const TFiasRecord& r : pms.Received())
    if (r.Type == "LD" || r.Type == "LR") starts.push_back(r.ToText().substr(0, 9));
  ASSERT_GE(starts.size(), 5u);
  EXPECT_EQ(starts[0].substr(0, 3), "LD|");
  const TFiasRecord ld = pms.Received().front();
  EXPECT_EQ(ld.Value("IF"), "DL");
  EXPECT_EQ(ld.Value("RT"), "128");
  EXPECT_FALSE(ld.Value("V#").empty());
  // The LD comes first, then one LR each for KR, KD, KZ and KA, in exactly that order.
  EXPECT_EQ(std::vector<std::string>(starts.begin() + 1, starts.begin() + 5),
            (std::vector<std::string>{"LR|RIKR|F", "LR|RIKD|F", "LR|RIKZ|F", "LR|RIKA|F"}));

  // Card says whether the answer carries a non-empty $2. A KZ is answered with a KZ. Key type O,
  // key count 7 (only two encoders exist) and room SUITE-1 are each answered UR.
  const struct {
    std::string Send;
    std::string Type;
    std::string Status;
    bool Card;
  } cases[] = {
      {KeyRequest("1", "100"), "KA", "OK", true},
      {KeyRequest("2", "101", "D"), "KA", "OK", true},
      {"KD|KC1|RN101|WS1|G#100|DA261213|TI101500|", "KA", "OK", false},
      {"KZ|KC2|WSFO-PC1|DA261213|TI101500|", "KZ", "OK", true},
      {KeyRequest("1", "102", "O"), "KA", "UR", false},
      {KeyRequest("7", "103"), "KA", "UR", false},
      {"KR|KC1|KTN|RNSUITE-1|WS1|G#104|GD301231|", "KA", "UR", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(pms.Send(Record(c.Send)));
    const auto answer = pms.WaitFor(c.Type, 10s);
    ASSERT_TRUE(answer) << c.Send;
    EXPECT_EQ(answer->Value("AS"), c.Status) << c.Send << " -> " << answer->ToText();
    EXPECT_EQ(answer->Value("KC"), Record(c.Send).Value("KC")) << answer->ToText();
    EXPECT_EQ(answer->Value("WS"), Record(c.Send).Value("WS")) << answer->ToText();
    EXPECT_EQ(!answer->Value("$2").empty(), c.Card) << answer->ToText();
    // Only KA answers are checked for the echoed reservation and date.
    if (c.Type == "KA") {
      EXPECT_EQ(answer->Value("G#"), Record(c.Send).Value("G#"));
      EXPECT_EQ(answer->Value("DA"), Record(c.Send).Value("DA"));
    }
    EXPECT_FALSE(answer->Value("CT").empty()) << answer->ToText();
  }
  // The card number of a KZ is the card on the encoder.
  const std::string log = rig.LinkLog();
  // The log shows the records in both directions, the IssueCard request sent to the interface and
  // the interface's ResultCode 200.
  EXPECT_NE(log.find("FIAS 收到: KR|KC1|KTN|RN101"), std::string::npos);
  EXPECT_NE(log.find("FIAS 发出: KA|ASOK|CT发卡成功|KC1|"), std::string::npos);
  EXPECT_NE(log.find("type=\"IssueCard\""), std::string::npos);
  EXPECT_NE(log.find("<ResultCode>200</ResultCode>"), std::string::npos);
  EXPECT_NE(log.find("FIAS 链路已建立"), std::string::npos);
  // A stopped link exits with 0 and sends the PMS an LE first.
  EXPECT_EQ(rig.StopLink(), 0);
  EXPECT_TRUE(pms.WaitFor("LE", 5s));
}

TEST(FiasLinkEndToEnd, APmsWithoutLinkStartItsLinkTestAndLinkEnd) {
  bench::TFiasRig rig(Options(1, 0));
  rig.StartLink(0ms);  // the link program runs; the PMS below takes its connection
  auto& pms = rig.Pms();
  // The PMS accepts the connection but sends no LS, so any link start must come from the link
  // program.
  ASSERT_TRUE(pms.AcceptSilently(10s));
  const auto accepted = TClock::now();
  // No LS from the PMS: the link begins by itself after about 3 s.
  ASSERT_TRUE(pms.WaitFor("LD", 6s));
  // The lower bound is 2.5 s, not 3 s, to leave slack in the link's timer.
  EXPECT_GE(TClock::now() - accepted, 2500ms);
  pms.Pump(300ms);  // the link's LA arrives and the PMS answers it: the link is active
  const size_t before = pms.Received().size();
  ASSERT_TRUE(pms.Send(Record("LA|DA261213|TI101500|")));  // the PMS tests the link
  pms.Pump(500ms);
  size_t answers = 0;
  // Counts only LA records that arrived after the PMS sent its own LA.
  for (size_t i = before; i < pms.Received().size(); ++i) answers += pms.Received()[i].Type == "LA";
  EXPECT_EQ(answers, 1u) << "one LA for the PMS's test, and no more";
  // LE, then LS again: a new link start on the same connection.
  ASSERT_TRUE(pms.Send(Record("LE|")));
  pms.Pump(200ms);
  EXPECT_TRUE(pms.WaitForLink(5s));
  // A count of 2 shows the second start ran on the same connection without a reconnect.
  EXPECT_EQ(pms.LinkStarts(), 2);
  pms.Send(Record(KeyRequest("1", "80")));
  const auto answer = pms.WaitFor("KA", 5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Value("AS"), "OK");
  EXPECT_NE(rig.LinkLog().find("PMS 结束链路 (LE)"), std::string::npos);
}

TEST(FiasLinkEndToEnd, EncodersWorkInParallelEachInArrivalOrder) {
  bench::TFiasRig rig(Options(3, 600));
  ASSERT_TRUE(rig.StartLink());
  auto& pms = rig.Pms();
  // One request for each encoder: all three cards are made at once.
  auto start = TClock::now();
  // Each of key counts 1 to 3 goes to its own encoder; with 600 ms per card, working one after
  // another would take at least 1800 ms.
  for (int kc = 1; kc <= 3; ++kc) pms.Send(Record(KeyRequest(std::to_string(kc), "20" + std::to_string(kc))));
  for (int i = 0; i < 3; ++i) {
    const auto answer = pms.WaitFor("KA", 5s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Value("AS"), "OK");
  }
  // The 1500 ms limit only holds if the three cards overlap.
  ORV_EXPECT_TOOK_LESS(TClock::now() - start, 1500ms);
  // Three for one encoder: one after another, in the order they came.
  start = TClock::now();
  for (int i = 1; i <= 3; ++i) pms.Send(Record(KeyRequest("2", "30" + std::to_string(i))));
  std::vector<std::chrono::milliseconds> at;
  for (int i = 1; i <= 3; ++i) {
    const auto answer = pms.WaitFor("KA", 5s);
    ASSERT_TRUE(answer);
    at.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start));
    // Answers come back in the order the requests were sent: 301, 302, 303.
    EXPECT_EQ(answer->Value("G#"), "30" + std::to_string(i));
    EXPECT_EQ(answer->Value("AS"), "OK");
  }
  // Each gap must be at least 500 ms, 100 ms under the 600 ms card delay, which shows the cards
  // were made one at a time.
  EXPECT_GE(at[1] - at[0], 500ms);
  EXPECT_GE(at[2] - at[1], 500ms);
}

TEST(FiasLinkEndToEnd, QueuedTooLongIsBusyAndNeverReachesTheEncoder) {
  bench::TFiasRig rig(Options(1, 1000));
  rig.Pms().SetKeyTimeout(3);  // LC A0: the PMS waits 3 s, not the 10 of FiasLink.ini
  ASSERT_TRUE(rig.StartLink());
  auto& pms = rig.Pms();
  pms.Pump(300ms);  // the LC arrives
  const auto start = TClock::now();
  // Five requests go to one encoder that takes 1000 ms per card, which is more than fit within the
  // PMS's 3 s wait.
  for (int i = 1; i <= 5; ++i) pms.Send(Record(KeyRequest("1", "40" + std::to_string(i))));
  int ok = 0, busy = 0;
  for (int i = 1; i <= 5; ++i) {
    const auto answer = pms.WaitFor("KA", 5s);
    ASSERT_TRUE(answer);
    // Every answer, OK or BY, must come before the PMS's 3 s wait runs out.
    ORV_EXPECT_TOOK_LESS(TClock::now() - start, 3s) << "answered after the PMS stopped waiting: " << answer->ToText();
    if (answer->Value("AS") == "OK") ++ok;
    if (answer->Value("AS") == "BY") ++busy;
  }
  // 3 s less the margin of 1.5 s leaves room to start two cards of a second.
  EXPECT_EQ(ok, 2);
  EXPECT_EQ(busy, 3);
  // Gives the link time to write its log before the log is read.
  pms.Pump(200ms);
  // Only two IssueCard calls appear, so the three BY requests never reached the interface.
  EXPECT_EQ(Count(rig.LinkLog(), "type=\"IssueCard\""), 2u);
}

TEST(FiasLinkEndToEnd, UnreachableInterfaceIsRetryWithTheReason) {
  auto options = Options(1, 0);
  // Adds encoder 9 at a loopback port the rig does not serve, so connecting to it fails.
  options.ExtraEncoders = "9=127.0.0.1:" + std::to_string(bench::FreeLoopbackPort()) + "\r\n";
  bench::TFiasRig rig(options);
  ASSERT_TRUE(rig.StartLink());
  rig.Pms().Send(Record(KeyRequest("9", "500")));
  const auto answer = rig.Pms().WaitFor("KA", 10s);
  ASSERT_TRUE(answer);
  // A failed connection is answered RY, with the reason as the CT text.
  EXPECT_EQ(answer->Value("AS"), "RY");
  EXPECT_EQ(answer->Value("CT"), "门锁接口无法连接");
  EXPECT_NE(rig.LinkLog().find("cannot connect to 127.0.0.1:"), std::string::npos);
}

TEST(FiasLinkEndToEnd, HungInterfaceIsAnsweredInTimeAndHoldsOnlyItsOwnEncoder) {
  auto options = Options(2, 0);
  // The link gets 3 s to wait for an interface answer.
  options.AnswerSeconds = 3;
  bench::TFiasRig rig(options);
  ASSERT_TRUE(rig.StartLink());
  auto& pms = rig.Pms();
  const pid_t frozen = rig.InterfacePid(1);
  ASSERT_EQ(::kill(frozen, SIGSTOP), 0);  // it accepts, but never answers
  const auto start = TClock::now();
  // Two requests go to the frozen encoder 1 and one goes to encoder 2.
  pms.Send(Record(KeyRequest("1", "71")));
  pms.Send(Record(KeyRequest("1", "72")));
  pms.Send(Record(KeyRequest("2", "73")));
  std::map<std::string, std::string> status;
  for (int i = 0; i < 3; ++i) {
    const auto answer = pms.WaitFor("KA", 5s);
    ASSERT_TRUE(answer);
    // Answers are keyed by reservation because their order is not fixed.
    status[answer->Value("G#")] = answer->Value("AS") + " " + answer->Value("CT");
    if (answer->Value("G#") == "73") {
      // Encoder 2's answer must not wait behind the frozen encoder.
      ORV_EXPECT_TOOK_LESS(TClock::now() - start, 1s) << "the other encoder did not wait";
    }
  }
  ORV_EXPECT_TOOK_LESS(TClock::now() - start, 3s) << "answered after the PMS stopped waiting";
  ::kill(frozen, SIGCONT);
  // The request at the frozen interface times out as RY, and the one queued behind it is answered
  // BY.
  EXPECT_EQ(status["71"], "RY 门锁接口应答超时");
  EXPECT_EQ(status["72"].substr(0, 2), "BY");
  EXPECT_EQ(status["73"].substr(0, 2), "OK");
}

TEST(FiasLinkEndToEnd, BadInputIsLoggedAndTheLinkGoesOn) {
  auto options = Options(1, 0);
  // The PMS's text is GBK, so names are converted to and from UTF-8.
  options.CodePage = "GBK";
  bench::TFiasRig rig(options);
  ASSERT_TRUE(rig.StartLink());
  auto& pms = rig.Pms();
  pms.SendRaw("KR|KC1|KTN|\r\n");                                   // no framing
  pms.SendRaw("\x02" + std::string(20000, 'Z') + "\x03");           // far too long
  pms.SendRaw("\x02XX|AB1|\x03\x02??\x03");                         // unknown, not a record
  pms.SendRaw("\x02KR|KC1|KTN|RN101|GD301231|GN\xFF|G#1|\x03");      // no GBK character
  // Of the four sends, only the record with the bad GBK name reaches key handling, and it is
  // answered UR.
  auto answer = pms.WaitFor("KA", 5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Value("AS"), "UR");
  // A GBK name, split over two sends: a card with the name.
  pms.SendRaw("\x02KR|KC1|KTN|RN101|GD301231|GN\xD5");
  // The pause keeps the two sends in separate reads.
  pms.Pump(50ms);
  pms.SendRaw("\xC5\xC8\xFD|G#2|\x03");
  answer = pms.WaitFor("KA", 5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Value("AS"), "OK");
  EXPECT_EQ(answer->Value("G#"), "2");
  const std::string log = rig.LinkLog();
  EXPECT_NE(log.find("帧外字节"), std::string::npos);
  EXPECT_NE(log.find("记录过长"), std::string::npos);
  EXPECT_NE(log.find("未知记录类型 XX"), std::string::npos);
  EXPECT_NE(log.find("无法识别的记录"), std::string::npos);
  EXPECT_NE(log.find("<GuestName>张三</GuestName>"), std::string::npos) << "the name reached the interface as UTF-8";
  // The undecodable byte shows up in the log as the text \xFF.
  EXPECT_NE(log.find("GN\\xFF"), std::string::npos) << "undecodable bytes are escaped in the log";
}

TEST(FiasLinkEndToEnd, PmsRestartLinkActiveAgainQueuedRequestsDropped) {
  // Each card takes 800 ms, so the first request is still at the encoder when the PMS drops.
  bench::TFiasRig rig(Options(1, 800));
  ASSERT_TRUE(rig.StartLink());
  auto& pms = rig.Pms();
  for (int i = 1; i <= 3; ++i) pms.Send(Record(KeyRequest("1", "60" + std::to_string(i))));
  pms.Pump(200ms);  // the first is at the encoder, two wait
  pms.Drop();       // the PMS restarts: the connection is gone
  const auto dropped = TClock::now();
  ASSERT_TRUE(pms.WaitForLink(5s));
  // The link must be active again within 5 s of the drop.
  ORV_EXPECT_TOOK_LESS(TClock::now() - dropped, 5s);
  pms.Send(Record(KeyRequest("1", "699")));
  const auto answer = pms.WaitFor("KA", 5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Value("G#"), "699");
  EXPECT_EQ(answer->Value("AS"), "OK");
  const std::string log = rig.LinkLog();
  // Only the request at the encoder when the PMS went, and the new one, made cards.
  EXPECT_EQ(Count(log, "type=\"IssueCard\""), 2u);
  // Each of the two queued requests is logged once as not sent to the encoder.
  EXPECT_EQ(Count(log, "请求未送发卡器"), 2u);
  EXPECT_NE(log.find("FIAS 链路断开"), std::string::npos);
}

}  // namespace
}  // namespace orv::fias
