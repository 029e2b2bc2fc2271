#include <gtest/gtest.h>

#include "platform/XmlReader.h"

namespace orv {
namespace {

TEST(XmlReaderTest, ChildrenByPositionWithTheirWholeText) {
  TXmlDocument doc;
  ASSERT_TRUE(doc.Parse("<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<R TYPE=\" IssueCard\t\">\r\n  <a>1</a> <b>x<i>y</i>z</b>"
                        "<c/><d>&amp;&#x5F20;<![CDATA[<raw>]]></d></R>"));
  const TXmlNode& root = doc.Root();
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

// Nothing is declared, expanded or loaded: a document type declaration, with
// an internal subset or naming an external one, makes the text unreadable.
TEST(XmlReaderTest, DocumentTypeDeclarationIsRefused) {
  for (const char* text : {"<!DOCTYPE R [<!ENTITY big \"xxxxxxxx\">]><R><a>&big;</a></R>",
                           "<!DOCTYPE R [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><R>&b;</R>",
                           "<!DOCTYPE R SYSTEM \"http://127.0.0.1:9/r.dtd\"><R/>", "<!DOCTYPE R><R/>"}) {
    TXmlDocument doc;
    EXPECT_FALSE(doc.Parse(text)) << text;
  }
}

// Which nodes count as children: elements, text and CDATA sections (an empty
// one too); not the declaration, comments, processing instructions or
// whitespace-only text. Markup between two runs of text keeps them apart.
TEST(XmlReaderTest, ChildKindsCountedAsTheHandlersExpect) {
  TXmlDocument doc;
  ASSERT_TRUE(doc.Parse("\xEF\xBB\xBF<?xml version='1.0'?><!--c--><R>\n <?pi x?>\n <!-- c -->\n <a> </a>\n"
                        " <![CDATA[ ]]>x<!--c-->y&#32;<![CDATA[]]></R><?after?>"));
  const TXmlNode& root = doc.Root();
  ASSERT_EQ(root.ChildCount(), 5u);
  EXPECT_EQ(root.Child(0)->Kind(), TXmlNode::TKind::Element);
  EXPECT_EQ(ChildText(root, 0), "");  // whitespace-only text inside an element is no node either
  EXPECT_EQ(root.Child(1)->Kind(), TXmlNode::TKind::CData);
  EXPECT_EQ(ChildText(root, 1), " ");
  EXPECT_EQ(root.Child(2)->Kind(), TXmlNode::TKind::Text);
  EXPECT_EQ(ChildText(root, 2), "x");
  EXPECT_EQ(ChildText(root, 3), "y ");
  EXPECT_EQ(root.Child(4)->Kind(), TXmlNode::TKind::CData);
  EXPECT_EQ(ChildText(root, 4), "");
  EXPECT_EQ(root.Child(5), nullptr);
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
