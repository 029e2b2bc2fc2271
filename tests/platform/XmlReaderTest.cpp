#include <gtest/gtest.h>

#include "platform/XmlReader.h"

namespace orv {
namespace {

TEST(XmlReaderTest, ChildrenByPositionWithTheirWholeText) {
  TXmlDocument doc;
  ASSERT_TRUE(doc.Parse("<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<R TYPE=\" IssueCard\t\">\r\n  <a>1</a> <b>x<i>y</i>z</b>"
                        "<c/><d>&amp;&#x5F20;<![CDATA[<raw>]]></d></R>"));
  const pugi::xml_node root = doc.Root();
  EXPECT_EQ(AttributeIgnoreCase(root, "type"), "IssueCard");
  EXPECT_EQ(AttributeIgnoreCase(root, "missing"), "");
  EXPECT_EQ(ChildText(root, 0), "1");
  EXPECT_EQ(ChildText(root, 1), "xyz");
  EXPECT_EQ(ChildText(root, 2), "");
  EXPECT_EQ(ChildText(root, 3), "&张<raw>");
  EXPECT_EQ(ChildText(root, 4), std::nullopt);
}

TEST(XmlReaderTest, MalformedOrRootlessTextIsRefused) {
  for (const char* text : {"", "   ", "<R>", "<R></S>", "text only", "<?xml version=\"1.0\"?>"}) {
    TXmlDocument doc;
    EXPECT_FALSE(doc.Parse(text)) << text;
  }
}

TEST(XmlReaderTest, DoctypeEntitiesAreNeverExpanded) {
  TXmlDocument doc;
  ASSERT_TRUE(doc.Parse("<!DOCTYPE R [<!ENTITY big \"xxxxxxxx\">]><R><a>&big;</a></R>"));
  EXPECT_EQ(ChildText(doc.Root(), 0), "&big;");
}

// A request nested thousands deep must not exhaust a connection thread's stack.
TEST(XmlReaderTest, DeepNestingIsReadWithoutRecursion) {
  std::string text = "<R><a>";
  for (int i = 0; i < 5000; ++i) text += "<n>";
  text += "deep";
  for (int i = 0; i < 5000; ++i) text += "</n>";
  text += "</a><b>after</b></R>";
  TXmlDocument doc;
  ASSERT_TRUE(doc.Parse(text));
  EXPECT_EQ(ChildText(doc.Root(), 0), "deep");
  EXPECT_EQ(ChildText(doc.Root(), 1), "after");
}

}  // namespace
}  // namespace orv
