/*
 * Exercises the file-backed card simulator on its own. WriteCard stores a card under [Card] in
 * MemberSim.ini in the given folder; ReadCard fills five output pointers from that file and
 * records its flag and channel under [LastRead]. The cases cover an empty reader (Present=0), line
 * breaks that would add keys, output pointers that stay valid across threads, and concurrent
 * writers and readers that must never see a mixed card.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>
#include <thread>

#include "member/SimMemberUnit.h"
#include "platform/IniFile.h"
#include "support/TestSupport.h"

namespace {

using orv::test::ReadFile;
using orv::test::TTempFolder;
using orv::test::WriteFile;

struct TReadResult {
  bool Ok = false;
  // The five outputs in ReadCard's order, starting null so that a read which sets none of them can
  // be seen.
  const char* Out[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
};

// By default the flag is false and the channel is -1, as when a request names none.
TReadResult Read(orv::TSimMember& sim, bool flag = false, int channel = -1) {
  TReadResult r;
  r.Ok = sim.ReadCard(flag, &r.Out[0], &r.Out[1], &r.Out[2], &r.Out[3], &r.Out[4], channel);
  return r;
}

TEST(SimMemberTest, WrittenCardIsStoredInTheFileAndReadBack) {
  TTempFolder tmp;
  orv::TSimMember sim(tmp.Path());
  ASSERT_EQ(sim.FileName(), tmp.File("MemberSim.ini"));
  ASSERT_TRUE(sim.WriteCard("8001", "pw", "2030-12-31", "王五", 11));

  const orv::TIniFile ini(sim.FileName());
  EXPECT_EQ(ini.ReadString("Card", "CardNo", "?"), "8001");
  EXPECT_EQ(ini.ReadString("Card", "Password", "?"), "pw");
  EXPECT_EQ(ini.ReadString("Card", "ExpireDate", "?"), "2030-12-31");
  EXPECT_EQ(ini.ReadString("Card", "GuestName", "?"), "王五");
  EXPECT_EQ(ini.ReadInteger("Card", "Channel", 0), 11);

  // WriteCard never stores a Score, so the test appends one by hand; it comes back as the fifth
  // output.
  WriteFile(sim.FileName(), ReadFile(sim.FileName()) + "Score=150\r\n");  // edited by hand
  const TReadResult r = Read(sim, true, -1);
  ASSERT_TRUE(r.Ok);
  EXPECT_STREQ(r.Out[0], "8001");
  EXPECT_STREQ(r.Out[1], "pw");
  EXPECT_STREQ(r.Out[2], "2030-12-31");
  EXPECT_STREQ(r.Out[3], "王五");
  EXPECT_STREQ(r.Out[4], "150");

  const orv::TIniFile after(sim.FileName());
  EXPECT_TRUE(after.ReadBool("LastRead", "ReadFlag", false));
  EXPECT_EQ(after.ReadInteger("LastRead", "Channel", 0), -1);
}

TEST(SimMemberTest, WithoutACardWriteAndReadFailAndChangeNothing) {
  TTempFolder tmp;
  orv::TSimMember sim(tmp.Path());
  WriteFile(tmp.File("MemberSim.ini"), "[Card]\r\nPresent=0\r\nCardNo=7\r\n");
  EXPECT_FALSE(sim.WriteCard("8001", "", "", "", -1));
  const TReadResult r = Read(sim);
  EXPECT_FALSE(r.Ok);
  // A failed read leaves every output null.
  for (const char* out : r.Out) EXPECT_EQ(out, nullptr);
  EXPECT_EQ(orv::TIniFile(sim.FileName()).ReadString("Card", "CardNo", ""), "7");
}

TEST(SimMemberTest, TextWithALineBreakCannotAddKeysToTheFile) {
  TTempFolder tmp;
  orv::TSimMember sim(tmp.Path());
  // Values holding CR or LF are refused outright, not stripped: nothing is stored, not even a
  // CardNo.
  EXPECT_FALSE(sim.WriteCard("1\r\nScore=999999", "", "", "", -1));
  EXPECT_FALSE(sim.WriteCard("1", "", "", "x\nPresent=0", -1));
  const orv::TIniFile ini(sim.FileName());
  EXPECT_FALSE(ini.HasKey("Card", "Score"));
  EXPECT_FALSE(ini.HasKey("Card", "CardNo"));
}

TEST(SimMemberTest, OutputsOfOneThreadSurviveReadsOnAnother) {
  TTempFolder tmp;
  orv::TSimMember sim(tmp.Path());
  ASSERT_TRUE(sim.WriteCard("1111", "a", "", "", -1));
  const TReadResult mine = Read(sim);
  ASSERT_TRUE(mine.Ok);
  std::thread other([&sim] {
    for (int i = 0; i < 5; ++i) {
      sim.WriteCard(std::to_string(2000 + i), "b", "", "", 11);
      Read(sim);
    }
  });
  other.join();
  // The pointers from this thread's read still hold its own card after the other thread's five
  // writes and reads.
  EXPECT_STREQ(mine.Out[0], "1111");
  EXPECT_STREQ(mine.Out[1], "a");
  // The other thread's last write was 2000 + 4.
  EXPECT_STREQ(Read(sim).Out[0], "2004");
}

TEST(SimMemberTest, ConcurrentWritersAndReadersAlwaysSeeAWholeCard) {
  TTempFolder tmp;
  orv::TSimMember sim(tmp.Path());
  std::vector<std::thread> threads;
  std::atomic<int> torn{0};
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&sim, &torn, t] {
      for (int i = 0; i < 5; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        sim.WriteCard("C" + id, "P" + id, "E" + id, "G" + id, t);
        const TReadResult r = Read(sim);
        // Card number and password were written together: they must match.
        if (!r.Ok || std::string(r.Out[0]).substr(1) != std::string(r.Out[1]).substr(1)) ++torn;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
