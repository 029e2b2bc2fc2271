#include <gtest/gtest.h>

#include "platform/Text.h"

namespace orv {
namespace {

TEST(TextTest, RequestDecodingIsStrictUtf8) {
  const std::pair<std::string, bool> cases[] = {
      {"plain ASCII\r\n", true},
      {"\xE5\x8F\x91\xE5\x8D\xA1", true},        // 发卡
      {"\xF0\x9F\x98\x80", true},                // a four-byte character
      {"\xC2\x80", true},
      {"\x80", false},                           // stray continuation byte
      {"\xE5\x8F", false},                       // cut off at the end
      {"\xE5\x41\x91", false},                   // continuation out of range
      {"\xC0\xAF", false},                       // overlong "/"
      {"\xE0\x80\xAF", false},                   // overlong, three bytes
      {"\xED\xA0\x80", false},                   // surrogate
      {"\xF4\x90\x80\x80", false},               // above U+10FFFF
      {"\xFF", false},
      {std::string("a\0b", 3), true},            // a NUL inside is still valid UTF-8
  };
  for (const auto& [bytes, valid] : cases) {
    EXPECT_EQ(DecodeUtf8Request(bytes), valid ? bytes : std::string()) << testing::PrintToString(bytes);
  }
}

TEST(TextTest, IntegersInEveryAcceptedForm) {
  const std::pair<const char*, std::optional<int32_t>> cases[] = {
      {"8886", 8886},        {"0x22B6", 8886},  {"0X22b6", 8886},      {"$22B6", 8886},  {"-5", -5},
      {"+7", 7},             {" 12 ", 12},      {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
      {"2147483648", {}},    {"abc", {}},       {"", {}},             {"0x", {}},       {"12abc", {}},
      {"$FFFFFFFF", -1},     {"0x100000000", {}}, {"1.5", {}},        {"- 5", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseInt32(text), expected) << text;
}

// What an answer may carry of a back-end's text: each maximal ill-formed
// sequence, and each character XML 1.0 forbids, becomes one U+FFFD.
TEST(TextTest, TextForAnAnswerReplacesWhatIsNotUtf8OrNotAnXmlCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"A&B \xE5\x8F\x91\xF0\x9F\x98\x80\t\r\n\x7F", "A&B \xE5\x8F\x91\xF0\x9F\x98\x80\t\r\n\x7F"},  // kept
      {"\xD5\xC5\xC8\xFD", r + r + r + r},        // 张三 in GBK
      {"\xE5\x8F", r},                            // cut off: one replacement for the sequence
      {"\xE5\x8Fz", r + "z"},
      {"\xC0\xAF", r + r},                        // overlong
      {"\xED\xA0\x80", r + r + r},                // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},        // above U+10FFFF
      {"\xEF\xBF\xBE\xEF\xBF\xBF", r + r},        // U+FFFE, U+FFFF
      {std::string("a\0b\x01\x1F", 5), "a" + r + "b" + r + r},
  };
  for (const auto& [in, out] : cases) {
    bool replaced = false;
    EXPECT_EQ(ToXmlCharacters(in, &replaced), out) << testing::PrintToString(in);
    EXPECT_EQ(replaced, in != out) << testing::PrintToString(in);
  }
}

TEST(TextTest, TrimAndEscape) {
  EXPECT_EQ(TrimCopy("\t\r\n IssueCard \x01"), "IssueCard");
  EXPECT_EQ(EscapeXmlText("A&B<C>\"'"), "A&amp;B&lt;C&gt;\"'");
  std::string xml = "<R>";
  AppendXmlElement(xml, "GuestName", "O'Brien & <b>Sons</b>");
  AppendXmlElement(xml, "Score", "");
  EXPECT_EQ(xml, "<R><GuestName>O'Brien &amp; &lt;b&gt;Sons&lt;/b&gt;</GuestName><Score></Score>");
  EXPECT_TRUE(EqualsIgnoreCase("TYPE", "type"));
  EXPECT_FALSE(EqualsIgnoreCase("types", "type"));
}

}  // namespace
}  // namespace orv
