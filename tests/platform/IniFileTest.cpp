/*
 * Tests the INI reader and writer on real files in a temporary folder. Section and key names match
 * without regard to case, values are trimmed, and a repeated section reads as one list in file
 * order. Writes patch the text: a value is replaced in place, a new key is appended at the end of
 * its section and a new section at the end of the file, and every other line keeps its exact
 * bytes. SetString changes only memory until UpdateFile saves the file through a sibling ".tmp"
 * file. A failed save raises TIniError naming the path, leaves the file byte for byte unchanged
 * and releases every descriptor it opened.
 */
#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "support/TestSupport.h"

namespace orv {
namespace {

TEST(IniFileTest, NamesMatchWithoutCaseAndValuesAreTrimmed) {
  test::TTempFolder folder;
  test::WriteFile(folder.File("a.ini"), "; comment\r\n[sysoption]\r\n  doorlockportno = 0x22B6 \r\nPassword= secret \r\n");
  const TIniFile ini(folder.File("a.ini"));
  // 0x22B6 is read as 8886, and the spaces before the key and after the value are ignored.
  EXPECT_EQ(ini.ReadInteger("SysOption", "DoorlockPortNo", 1), 8886);
  EXPECT_EQ(ini.ReadString("SYSOPTION", "password", ""), "secret");
  EXPECT_EQ(ini.ReadString("SysOption", "Missing", "def"), "def");
  EXPECT_EQ(ini.ReadInteger("Other", "DoorlockPortNo", 5), 5);
}

TEST(IniFileTest, ASectionIsReadAsAListInTheFilesOrder) {
  test::TTempFolder dir;
  // "[Encoders]" and "[encoders]" merge into one list in file order. The comment and the "not a
  // key" line are skipped, and "4=" yields an empty value rather than the default.
  test::WriteFile(dir.File("a.ini"), "[Encoders]\r\n; desk one\r\n2 = b\r\n1=a\r\nnot a key\r\n[Other]\r\n3=c\r\n"
                                     "[encoders]\r\n4=\r\n");
  const TIniFile ini(dir.File("a.ini"));
  const std::vector<std::pair<std::string, std::string>> expected = {{"2", "b"}, {"1", "a"}, {"4", ""}};
  EXPECT_EQ(ini.ReadSection("ENCODERS"), expected);
  EXPECT_TRUE(ini.ReadSection("Missing").empty());
  EXPECT_EQ(ini.ReadString("Encoders", "4", "default"), "");
}

TEST(IniFileTest, WritesReplaceInPlaceOrAppendAndKeepEveryOtherLine) {
  test::TTempFolder folder;
  const std::string original =
      "; the hotel's settings\r\n[SysOption]\r\nPassword=old\r\nCustom = kept as typed\r\n\r\n[DoorlockOption]\r\n"
      "DelayMinutes=10\r\n\r\n[Other]\r\nX=1\r\n";
  test::WriteFile(folder.File("a.ini"), original);
  TIniFile ini(folder.File("a.ini"));
  // Password keeps its stored spelling while its value changes. DoorlockPortNo lands after
  // "Custom" but before the blank line that ends [SysOption], the bool is written as 1, and
  // [NewSection] goes at the very end.
  ini.WriteString("sysoption", "password", "new");
  ini.WriteInteger("SysOption", "DoorlockPortNo", 8886);
  ini.WriteBool("DoorlockOption", "SaveDoorlockRecord", true);
  ini.WriteString("NewSection", "Key", "v");
  EXPECT_EQ(test::ReadFile(folder.File("a.ini")),
            "; the hotel's settings\r\n[SysOption]\r\nPassword=new\r\nCustom = kept as typed\r\nDoorlockPortNo=8886\r\n"
            "\r\n[DoorlockOption]\r\nDelayMinutes=10\r\nSaveDoorlockRecord=1\r\n\r\n[Other]\r\nX=1\r\n"
            "[NewSection]\r\nKey=v\r\n");
  // The sibling temporary file must not remain after a successful write.
  EXPECT_FALSE(FileExists(folder.File("a.ini.tmp")));
}

TEST(IniFileTest, MissingFileReadsEmptyAndIsCreatedOnlyByAWrite) {
  test::TTempFolder folder;
  const std::string path = folder.File("none.ini");
  {
    // Only reading a missing file must not create it. The write after this is what creates it.
    const TIniFile ini(path);
    EXPECT_FALSE(ini.HasSection("SysOption"));
  }
  EXPECT_FALSE(FileExists(path));
  TIniFile ini(path);
  ini.WriteString("S", "K", "V");
  EXPECT_EQ(test::ReadFile(path), "[S]\r\nK=V\r\n");
}

TEST(IniFileTest, UnwritableFileRaisesNamingItAndStaysUnchanged) {
  test::TTempFolder folder;
  const std::string path = folder.File("ro.ini");
  test::WriteFile(path, "[S]\r\nK=V\r\n");
  // With the file read-only, the write raises an error whose message contains the path, and the
  // content stays as it was.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  TIniFile ini(path);
  try {
    ini.WriteString("S", "K", "W");
    FAIL() << "no error";
  } catch (const TIniError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
  }
  EXPECT_EQ(test::ReadFile(path), "[S]\r\nK=V\r\n");
}

// When the folder refused the sibling file, the save used to rewrite the file
// in place with O_TRUNC: stopped by a size limit, the file lost its other
// lines while the save reported an error. A failed save now leaves the file
// byte for byte as it was, and nothing in place is tried.
TEST(IniFileTest, FailedSaveLeavesTheFileAsItWas) {
  // The backslashes, commas and CRLF line endings must survive a failed save unchanged.
  const std::string original =
      "; the hotel's settings\r\n[SysOption]\r\nPassword=old\r\nDoorlockPortNo=8886\r\n[DoorlockOption]\r\n"
      "PortName=COM1\r\nServer=C:\\Program Files\\ORVANE\\MHA V8.0\r\nCommonDoor=001,002,003\r\n";
  const struct {
    const char* name;
    bool folderRefusesTemp;
    unsigned long sizeLimit;  // 0: none
  } cases[] = {
      {"folder refuses the sibling file", true, 0},
      {"folder refuses the sibling file, size limit", true, 32},
      {"size limit", false, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TTempFolder folder;
    const std::string path = folder.File("Option.ini");
    test::WriteFile(path, original);
    // A directory in the sibling's place: opening it for writing fails even for root.
    if (c.folderRefusesTemp) ASSERT_EQ(::mkdir(folder.File("Option.ini.tmp").c_str(), 0755), 0);
    TIniFile ini(path);
    ini.SetString("SysOption", "Password", "new");
    ini.SetString("DoorlockOption", "LiftFloor", "0001");
    // Descriptors are counted before the save so that a leak on the failure path shows up
    // afterwards.
    const size_t descriptorsBefore = test::OpenDescriptors();
    bool threw = false;
    {
      // The 32-byte limit exists only inside this block, around UpdateFile, so the reads below run
      // without it. The original file is longer than 32 bytes, so a rewrite cannot complete under
      // the limit.
      std::optional<test::TFileSizeLimit> limit;
      if (c.sizeLimit) limit.emplace(c.sizeLimit);
      try {
        ini.UpdateFile();
      } catch (const TIniError& e) {
        threw = true;
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      }
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(test::ReadFile(path), original);
    // Neither the sibling file nor its descriptor outlives the failed save.
    if (!c.folderRefusesTemp) EXPECT_FALSE(FileExists(folder.File("Option.ini.tmp")));
    EXPECT_EQ(test::OpenDescriptors(), descriptorsBefore);
  }
}

TEST(IniFileTest, SetValuesReachTheFileTogetherOnUpdateOnly) {
  test::TTempFolder folder;
  const std::string path = folder.File("state.ini");
  test::WriteFile(path, "[Encoder]\nCardNo=1\nNextCardNo=2\n");
  TIniFile ini(path);
  // These three changes live in memory only. ReadString already sees them, but the file stays as
  // it was until UpdateFile.
  ini.SetString("Encoder", "CardNo", "2");
  ini.SetString("Encoder", "NextCardNo", "3");
  ini.SetString("Card", "Room", "0101");
  EXPECT_EQ(ini.ReadString("Encoder", "NextCardNo", ""), "3");
  EXPECT_EQ(test::ReadFile(path), "[Encoder]\nCardNo=1\nNextCardNo=2\n") << "written before UpdateFile";

  // A read-only file makes UpdateFile throw and leaves it unchanged. After write access is
  // restored, the retry writes all three values at once, keeps the LF line endings and appends
  // [Card].
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_THROW(ini.UpdateFile(), TIniError);
  EXPECT_EQ(test::ReadFile(path), "[Encoder]\nCardNo=1\nNextCardNo=2\n");

  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ini.UpdateFile();
  EXPECT_EQ(test::ReadFile(path), "[Encoder]\nCardNo=2\nNextCardNo=3\n[Card]\nRoom=0101\n");
}

}  // namespace
}  // namespace orv
