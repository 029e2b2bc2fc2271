// The lock options in [DoorlockOption] of Option.ini.
#include "driver/OptionUnit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "support/TestSupport.h"

namespace orv::test {
namespace {

// Fixture giving each test a fresh temporary folder, so Option.ini starts absent and no test sees
// another test's file.
class OptionTest : public ::testing::Test {
 protected:
  // IniPath only names the file inside the folder; a test that wants the file present writes it
  // itself.
  std::string IniPath() const { return folder_.File("Option.ini"); }

  TTempFolder folder_;
};

// With no file, LoadFromIni keeps the built-in texts, and the expected numbers follow from the
// conversions: "USB" gives port 0, "MHS" gives software 1 and "ACCESS" gives database flag 0.
TEST_F(OptionTest, DefaultsWithoutAFile) {
  TOption option(IniPath());
  option.LoadFromIni();
  EXPECT_EQ("USB", option.PortName());
  EXPECT_EQ("MHS", option.SoftwareName());
  EXPECT_EQ("C:\\Program Files\\ORVANE\\MHA V8.0", option.Server());
  EXPECT_EQ("ACCESS", option.DBFlagName());
  EXPECT_EQ("", option.CommonDoor());
  EXPECT_EQ("", option.LiftFloor());
  EXPECT_EQ(0, option.GetPortNo());
  EXPECT_EQ(1, option.GetSoftwareNo());
  EXPECT_EQ(0, option.GetDBFlag());
  EXPECT_FALSE(FileExists(IniPath()));  // loading creates nothing
}

TEST_F(OptionTest, LoadReadsTheSixKeys) {
  // The section and the first key are written in lower case, so the test expects section and key
  // names to be matched without regard to case.
  WriteFile(IniPath(),
            "[doorlockoption]\r\nportname=COM3\r\nSoftwareName=THS\r\nServer=(local)\r\nDBFlagName=MSSQL\r\n"
            "CommonDoor=001,002,003\r\nLiftFloor=0001,0002\r\n");
  TOption option(IniPath());
  option.LoadFromIni();
  EXPECT_EQ("COM3", option.PortName());
  EXPECT_EQ("THS", option.SoftwareName());
  EXPECT_EQ("(local)", option.Server());
  EXPECT_EQ("MSSQL", option.DBFlagName());
  EXPECT_EQ("001,002,003", option.CommonDoor());
  EXPECT_EQ("0001,0002", option.LiftFloor());
}

// The getters are expected to accept only exact upper-case names: COM1 to COM9 give their digit,
// while COM0, COM10, "com7", "USB" and an empty name all give port 0.
TEST_F(OptionTest, ConversionsCompareExactly) {
  TOption option(IniPath());
  struct PortCase {
    const char* name;
    int number;
  };
  for (const PortCase& c : {PortCase{"USB", 0}, PortCase{"COM1", 1}, PortCase{"COM7", 7}, PortCase{"COM9", 9},
                            PortCase{"COM0", 0}, PortCase{"COM10", 0}, PortCase{"com7", 0}, PortCase{"", 0}}) {
    // No load or save happens here, so the setters alone drive what the getters return.
    option.SetPortName(c.name);
    EXPECT_EQ(c.number, option.GetPortNo()) << c.name;
  }
  struct NameCase {
    const char* name;
    int software, dbFlag;
  };
  // Each name is set as both the software name and the database flag name, so one list checks both
  // conversions. "MSSQL" is not "THS", so software is 1, and it matches exactly, so the flag is 1.
  // The lower-case forms fall back to 1 and 0.
  for (const NameCase& c : {NameCase{"MHS", 1, 0}, NameCase{"THS", 2, 0}, NameCase{"ths", 1, 0},
                            NameCase{"ACCESS", 1, 0}, NameCase{"MSSQL", 1, 1}, NameCase{"mssql", 1, 0}}) {
    option.SetSoftwareName(c.name);
    option.SetDBFlagName(c.name);
    EXPECT_EQ(c.software, option.GetSoftwareNo()) << c.name;
    EXPECT_EQ(c.dbFlag, option.GetDBFlag()) << c.name;
  }
}

// The save is expected to change only the six lock keys. PortName is replaced where it stands
// among the other keys. The five absent keys are appended at the end of [DoorlockOption], before
// its blank line. The comment, the other sections and the unknown keys come back byte for byte.
TEST_F(OptionTest, SaveWritesTheSixKeysAndKeepsEverythingElse) {
  const std::string before =
      "; hotel settings\r\n"
      "[SysOption]\r\n"
      "DoorlockPortNo=8886\r\n"
      "Password=secret\r\n"
      "\r\n"
      "[DoorlockOption]\r\n"
      "DelayMinutes=30\r\n"
      "PortName=USB\r\n"
      "DelayMinutes2=15\r\n"
      "UseNativeDoorlockDb=1\r\n"
      "SaveDoorlockRecord=0\r\n"
      "\r\n"
      "[Other]\r\n"
      "Key=Value\r\n";
  WriteFile(IniPath(), before);
  TOption option(IniPath());
  option.LoadFromIni();
  // Only two values change, yet all six keys appear after the save, because the loaded defaults
  // are written too.
  option.SetPortName("COM2");
  option.SetServer("(local)");
  option.SaveToIni();

  const std::string after = ReadFile(IniPath());
  EXPECT_EQ(
      "; hotel settings\r\n"
      "[SysOption]\r\n"
      "DoorlockPortNo=8886\r\n"
      "Password=secret\r\n"
      "\r\n"
      "[DoorlockOption]\r\n"
      "DelayMinutes=30\r\n"
      "PortName=COM2\r\n"
      "DelayMinutes2=15\r\n"
      "UseNativeDoorlockDb=1\r\n"
      "SaveDoorlockRecord=0\r\n"
      "SoftwareName=MHS\r\n"
      "Server=(local)\r\n"
      "DBFlagName=ACCESS\r\n"
      "CommonDoor=\r\n"
      "LiftFloor=\r\n"
      "\r\n"
      "[Other]\r\n"
      "Key=Value\r\n",
      after);

  // A fresh object reading the saved file shows that the written text parses back to the same
  // values.
  TOption reloaded(IniPath());
  reloaded.LoadFromIni();
  EXPECT_EQ("COM2", reloaded.PortName());
  EXPECT_EQ("(local)", reloaded.Server());
}

// With no file present, the save creates one holding only the section header and the six keys in
// their fixed order.
TEST_F(OptionTest, SaveCreatesAnAbsentFile) {
  TOption option(IniPath());
  option.LoadFromIni();
  option.SaveToIni();  // unchanged defaults are still written, all six
  EXPECT_EQ(
      "[DoorlockOption]\r\nPortName=USB\r\nSoftwareName=MHS\r\nServer=C:\\Program Files\\ORVANE\\MHA V8.0\r\n"
      "DBFlagName=ACCESS\r\nCommonDoor=\r\nLiftFloor=\r\n",
      ReadFile(IniPath()));
}

// Workers read the texts while the options dialog replaces them: a reader
// must see the old text or the new one, never a mix. Run it under
// ThreadSanitizer (ORV_TSAN) to check the locking as well.
TEST_F(OptionTest, ReadersNeverSeeAHalfReplacedText) {
  // The object is never loaded: the test needs only its in-memory texts and its locking.
  TOption option(IniPath());
  // The two texts differ in length, 200 characters against 7. A reader that caught a half-replaced
  // string would therefore match neither whole value, and the read counts as torn.
  const std::string a(200, 'a');
  const std::string b = "(local)";
  option.SetServer(a);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  // A jthread joins when it is destroyed, so clearing the vector after done is set waits for every
  // reader to stop.
  std::vector<std::jthread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        ++reads;
        const std::string server = option.Server();
        const std::string common = option.CommonDoor();
        if (server != a && server != b) ++torn;
        // CommonDoor is empty until the first SetCommonDoor, so an empty read is accepted as well.
        if (common != a && common != b && !common.empty()) ++torn;
        option.GetPortNo();
      }
    });
  }
  // Replace only once the readers run, so the two sides really overlap.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (reads.load() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // Each pass swaps Server and CommonDoor in opposite directions and toggles PortName, so readers
  // meet every field while it changes; 20000 passes give the race many chances.
  for (int i = 0; i < 20000; ++i) {
    option.SetServer(i % 2 ? a : b);
    option.SetCommonDoor(i % 2 ? b : a);
    option.SetPortName(i % 2 ? "COM7" : "USB");
  }
  done = true;
  readers.clear();
  EXPECT_EQ(0, torn.load());
  // More than three reads shows that the readers kept looping while the writes went on, not just
  // once each.
  EXPECT_GT(reads.load(), 3);
}

// The save used to write the file once per key: stopped half-way (here by a
// size limit, as by a full disk) it left some new keys beside old ones.
TEST_F(OptionTest, SaveWritesTheSixKeysWholeOrNotAtAll) {
  const std::string original = "[DoorlockOption]\r\nPortName=USB\r\nDelayMinutes=15\r\n";
  WriteFile(IniPath(), original);
  TOption option(IniPath());
  option.LoadFromIni();
  option.SetPortName("COM2");
  {
    // The limit lets the file grow by only one byte. "COM2" is one byte longer than "USB", but
    // appending the five missing keys needs far more, so the save must throw.
    const TFileSizeLimit limit(original.size() + 1);  // room for COM2, not for the keys to add
    EXPECT_THROW(option.SaveToIni(), TIniError);
  }
  // After the failed save, the file must be exactly as before and no ".tmp" file may be left
  // beside it.
  EXPECT_EQ(ReadFile(IniPath()), original);
  EXPECT_FALSE(FileExists(IniPath() + ".tmp"));
}

// Values given to the save are in force only once the file holds them.
TEST_F(OptionTest, ValuesGoIntoForceOnlyOnceSaved) {
  const std::string original = "[DoorlockOption]\r\nPortName=USB\r\nCommonDoor=001\r\n";
  WriteFile(IniPath(), original);
  TOption option(IniPath());
  option.LoadFromIni();
  // Values() returns values the test edits freely; the object keeps reporting its loaded texts
  // until SaveToIni(values) succeeds.
  TOptionValues values = option.Values();
  values.PortName = "COM3";
  values.CommonDoor = "001,002,003,004,005";
  {
    // The limit equals the current size, so the file cannot grow at all and the longer values
    // cannot be written.
    const TFileSizeLimit limit(original.size());
    EXPECT_THROW(option.SaveToIni(values), TIniError);
  }
  EXPECT_EQ(ReadFile(IniPath()), original);
  // After the failed save, the object still reports the old values, which matches the untouched
  // file.
  EXPECT_EQ(option.PortName(), "USB");
  EXPECT_EQ(option.CommonDoor(), "001");
  option.SaveToIni(values);
  // Once the save succeeds the new values are in force: "COM3" converts to port 3, and the longer
  // CommonDoor is returned.
  EXPECT_EQ(option.GetPortNo(), 3);
  EXPECT_EQ(option.CommonDoor(), "001,002,003,004,005");
  TOption reread(IniPath());
  reread.LoadFromIni();
  EXPECT_EQ(reread.PortName(), "COM3");
}

}  // namespace
}  // namespace orv::test
