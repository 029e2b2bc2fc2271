// Windows only: texts cross the encoder library's edge in the vendor's code
// page (GBK) and are UTF-8 everywhere else.
#include <cstring>

#include "driver/EncoderSimFixture.h"
#include "driver/LockDll.h"
#include "driver/OrvDoorlockUnit.h"
#include "core/SharedObjectsUnit.h"
#include "host/SharedObjectsOwnerUnit.h"
#include "platform/Text.h"

namespace orv::test {
namespace {

constexpr char kZhangSanUtf8[] = "\xE5\xBC\xA0\xE4\xB8\x89";  // 张三
constexpr char kZhangSanGbk[] = "\xD5\xC5\xC8\xFD";

TEST(CodePageTest, ChineseTextConvertsToGbkAndBack) {
  struct Case {
    const char* utf8;
    const char* gbk;
  };
  const Case cases[] = {
      {kZhangSanUtf8, kZhangSanGbk},
      {"Room 0301", "Room 0301"},
      {"\xE6\x9D\x8E\xE5\x9B\x9B-01", "\xC0\xEE\xCB\xC4-01"},  // 李四-01
      {"", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.utf8);
    EXPECT_EQ(ToLockDllText(k.utf8), k.gbk);
    EXPECT_EQ(FromLockDllText(k.gbk), k.utf8);
  }
  // A character GBK lacks reaches the library as "?" (Windows writes one for
  // each UTF-16 unit of it), never as bytes the library would misread.
  const std::string lacking = ToLockDllText("A\xF0\x9F\x98\x80" "B");
  EXPECT_TRUE(lacking == "A?B" || lacking == "A??B") << lacking;
}

class CodePageThroughLibraryTest : public TEncoderSimFixture {
 protected:
  TDateTime At(int y, int mo, int d, int h, int mi) { return *TDateTime::FromParts({y, mo, d, h, mi, 0, 0}); }

  TSharedObjectsOwner shared_{folder_.Path()};
  TOrvDoorlock driver_{shared_.Objects().Option};
};

TEST_F(CodePageThroughLibraryTest, GuestNameReachesTheLibraryAsGbkAndReadsBackAsUtf8) {
  ASSERT_TRUE(driver_.Connect());
  int64_t cardNo = 0;
  ASSERT_TRUE(driver_.IssueCard("", "00", "01", "01", kZhangSanUtf8, At(2008, 3, 5, 14, 30), At(2008, 3, 5, 14, 30),
                                At(2008, 3, 7, 12, 0), At(2008, 3, 7, 12, 0), false, cardNo));
  // The simulator, like a vendor library, decodes what it is given as GBK:
  // the name arrives whole only if the program sent GBK.
  EXPECT_EQ(Card("Guest"), kZhangSanUtf8);

  // What the library gives back is GBK; the program's side makes it UTF-8.
  char buffers[6][128] = {};
  int64_t readNo = 0;
  int32_t value1 = 0, value2 = 0;
  ASSERT_EQ(::ReadKeyCard(0, buffers[0], buffers[1], buffers[2], buffers[3], buffers[4], buffers[5], &readNo, &value1,
                          &value2),
            0);
  EXPECT_EQ(readNo, cardNo);
  EXPECT_STREQ(buffers[2], kZhangSanGbk);
  EXPECT_EQ(FromLockDllText(buffers[2]), kZhangSanUtf8);
}

}  // namespace
}  // namespace orv::test
