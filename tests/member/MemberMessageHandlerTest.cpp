/*
 * Drives the member-card message handler directly, with no socket. An in-memory connection
 * collects whatever the handler writes, and a recording backend keeps every WriteCard and ReadCard
 * call and answers with a settable result and card fields. Each Handle call builds a new handler
 * over backend_ and returns the bytes written. A test may set backend_ to null to reach the path
 * without a backend. The cases check how request children, ReadFlag and Channel are parsed, how
 * answers are built and escaped, what is logged, and which malformed requests throw
 * TMemberRequestError or get no answer at all.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <optional>
#include <string>
#include <vector>

#include "core/LogFileUnit.h"
#include "core/SharedObjectsUnit.h"
#include "host/SharedObjectsOwnerUnit.h"
#include "member/BaseMemberUnit.h"
#include "member/MemberMessageHandlerUnit.h"
#include "support/TestSupport.h"

namespace {

using orv::test::ReadFile;

// Keeps every write in order; because Write returns false, as it would for a client that has gone,
// the tests also show the handler still finishes and logs when its answer cannot be delivered.
class TMemoryConnection : public orv::TConnection {
 public:
  bool Write(std::string_view bytes) override {
    Writes.emplace_back(bytes);
    return false;  // the client has gone: the handler must not care
  }
  std::vector<std::string> Writes;
};

// Records what the handler passed and answers as told.
class TRecordingMember : public orv::TBaseMember {
 public:
  // One WriteCard call as received; Text2 to Text4 carry the password, expiry and guest name in
  // request order, as the write test checks.
  struct TWrite {
    std::string CardNo, Text2, Text3, Text4;
    int Channel;
  };
  // OutputsWereNull is true only when all five output pointers arrived null, which every read case
  // expects.
  struct TRead {
    bool ReadFlag;
    int Channel;
    bool OutputsWereNull;
  };

  void ShowOptions() override {}
  void OpenPort() override {}
  void ClosePort() override {}
  void Beep() override {}
  bool WriteCard(const std::string& CardNo, const std::string& Text2, const std::string& Text3,
                 const std::string& Text4, int Channel) override {
    Writes.push_back({CardNo, Text2, Text3, Text4, Channel});
    return Result;
  }
  // Records the call, then, if SetOutputs is set, points the outputs into Card, which outlives the
  // handler's call so the handler may read them afterwards; it returns Result whether or not the
  // outputs were set.
  bool ReadCard(bool ReadFlag, const char** CardNo, const char** Password, const char** ExpireDate,
                const char** GuestName, const char** Score, int Channel) override {
    Reads.push_back({ReadFlag, Channel, !*CardNo && !*Password && !*ExpireDate && !*GuestName && !*Score});
    if (SetOutputs) {
      *CardNo = Card[0].c_str();
      *Password = Card[1].c_str();
      *ExpireDate = Card[2].c_str();
      *GuestName = Card[3].c_str();
      *Score = Card[4].c_str();
    }
    return Result;
  }

  // Result is used by both calls, so one flag turns both writes and reads into failures.
  bool Result = true;
  bool SetOutputs = true;
  // The card fields in output order: card number, password, expiry, guest name, score; the hyphen
  // and space in the number make its reduction visible in the answer.
  std::string Card[5] = {"12-34 AB", "pw1", "2030-12-31", "李四", "150"};
  std::vector<TWrite> Writes;
  std::vector<TRead> Reads;
};

// The same expected-answer builder as the interface test: empty RequestID, fixed element order,
// trailing zero byte.
std::string Answer(const std::string& code, const std::string& message, const std::string& cardNo,
                   const std::string& expire = "", const std::string& guest = "", const std::string& score = "",
                   const std::string& password = "") {
  return "<DoorResponse><RequestID></RequestID><ResultCode>" + code + "</ResultCode><ResultMessage>" + message +
         "</ResultMessage><CardNo>" + cardNo + "</CardNo><ExpireDate>" + expire + "</ExpireDate><GuestName>" +
         guest + "</GuestName><Score>" + score + "</Score><Password>" + password + "</Password></DoorResponse>" +
         std::string(1, '\0');
}

std::string WriteRequest(const std::string& type, const std::string& cardNo,
                         std::optional<std::string> channel = std::nullopt) {
  std::string r = "<MemberRequest type=\"" + type + "\"><RequestID>R1</RequestID><CardNo>" + cardNo +
                  "</CardNo><Password>pw</Password><ExpireDate>2030-12-31</ExpireDate><GuestName>王五</GuestName>";
  if (channel) r += "<Channel>" + *channel + "</Channel>";
  return r + "</MemberRequest>";
}

// The flag is inserted verbatim, so tests can send empty, padded or non-numeric ReadFlag values.
std::string ReadRequest(const std::string& flag, std::optional<std::string> channel = std::nullopt) {
  std::string r = "<MemberRequest type=\"ReadMemberCard\"><RequestID>R2</RequestID><ReadFlag>" + flag + "</ReadFlag>";
  if (channel) r += "<Channel>" + *channel + "</Channel>";
  return r + "</MemberRequest>";
}

class MemberHandlerTest : public ::testing::Test {
 protected:
  MemberHandlerTest() : shared_(tmp_.Path()) {}
  std::string Log() const { return ReadFile(shared_.Objects().LogFile.FileName()); }
  // A new connection and handler for every call, so no state carries over between requests;
  // backend_ is read at each call, so setting it to null affects only later calls.
  std::vector<std::string> Handle(const std::string& request) {
    TMemoryConnection connection;
    orv::TMemberMessageHandler handler(backend_, nullptr);
    handler.HandleMessage(connection, request);
    return connection.Writes;
  }

  orv::test::TTempFolder tmp_;
  orv::TSharedObjectsOwner shared_;
  TRecordingMember member_;
  // Held as a pointer so a test can set it to null and have later handlers built with no backend.
  orv::TBaseMember* backend_ = &member_;  // what the handlers are given
};

TEST_F(MemberHandlerTest, WritePassesChildrenAndChannelAndEchoesTheCardNumberUnreduced) {
  struct Case {
    std::string request;
    int channel;
  };
  // Channel is read as a trimmed decimal: " 11 " gives 11, while "", "abc" and "0xB" fall back to
  // -1 like an absent element; whitespace around the type attribute is ignored.
  const Case cases[] = {
      {WriteRequest("WriteMemberCard", "12-34 AB"), -1},
      {WriteRequest("WriteMemberCard", "12-34 AB", "11"), 11},
      {WriteRequest("WriteMemberCard", "12-34 AB", " 11 "), 11},
      {WriteRequest("WriteMemberCard", "12-34 AB", "abc"), -1},
      {WriteRequest("WriteMemberCard", "12-34 AB", ""), -1},
      {WriteRequest("WriteMemberCard", "12-34 AB", "0xB"), -1},
      {WriteRequest(" \tWriteMemberCard\r\n ", "12-34 AB", "11"), 11},
  };
  for (const Case& c : cases) {
    member_.Writes.clear();
    const auto writes = Handle(c.request);
    ASSERT_EQ(member_.Writes.size(), 1u) << c.request;
    const auto& w = member_.Writes[0];
    EXPECT_EQ(w.CardNo, "12-34 AB");
    EXPECT_EQ(w.Text2, "pw");
    EXPECT_EQ(w.Text3, "2030-12-31");
    EXPECT_EQ(w.Text4, "王五");
    EXPECT_EQ(w.Channel, c.channel) << c.request;
    ASSERT_EQ(writes.size(), 1u);
    // A write echoes the card number exactly as sent, with no reduction.
    EXPECT_EQ(writes[0], Answer("200", "写卡成功", "12-34 AB")) << c.request;
  }
  EXPECT_NE(Log().find(" 写卡成功,卡号为:12-34 AB\r\n"), std::string::npos);
  // The log gets one line with the card number, never the answer XML.
  EXPECT_EQ(Log().find("<DoorResponse>"), std::string::npos);  // the answer is not logged
}

TEST_F(MemberHandlerTest, WriteFailureAnswers500WithTheCardNumber) {
  member_.Result = false;
  // A backend that fails and a null backend give the same 500 answer, both echoing the requested
  // number and both logging a failure line.
  EXPECT_EQ(Handle(WriteRequest("WriteMemberCard", "8001")), std::vector{Answer("500", "写卡失败", "8001")});
  backend_ = nullptr;
  EXPECT_EQ(Handle(WriteRequest("WriteMemberCard", "8002")), std::vector{Answer("500", "写卡失败", "8002")});
  EXPECT_NE(Log().find(" 写卡失败,卡号为:8001\r\n"), std::string::npos);
  EXPECT_NE(Log().find(" 写卡失败,卡号为:8002\r\n"), std::string::npos);
}

TEST_F(MemberHandlerTest, ReadPassesFlagAndChannel) {
  struct Case {
    std::string request;
    bool flag;
    int channel;
  };
  // ReadFlag is trimmed and only 1 gives true; 0, 2 and -1 give false; Channel "x" falls back to
  // -1, while an explicit "-1" stays -1.
  const Case cases[] = {
      {ReadRequest("1"), true, -1},         {ReadRequest("0", "11"), false, 11},
      {ReadRequest("2", "x"), false, -1},   {ReadRequest(" 1 ", "-1"), true, -1},
      {ReadRequest("-1", "11"), false, 11},
  };
  for (const Case& c : cases) {
    member_.Reads.clear();
    Handle(c.request);
    ASSERT_EQ(member_.Reads.size(), 1u) << c.request;
    EXPECT_EQ(member_.Reads[0].ReadFlag, c.flag) << c.request;
    EXPECT_EQ(member_.Reads[0].Channel, c.channel) << c.request;
    // The handler must hand ReadCard null output pointers on every read.
    EXPECT_TRUE(member_.Reads[0].OutputsWereNull);
  }
}

TEST_F(MemberHandlerTest, ReadAnswersTheReducedCardNumberAndTheOutputsInElementOrder) {
  // The answer's element order differs from the output order: the password, the second output,
  // comes last.
  EXPECT_EQ(Handle(ReadRequest("1")),
            std::vector{Answer("200", "读卡成功", "1234AB", "2030-12-31", "李四", "150", "pw1")});
  EXPECT_NE(Log().find(" 读卡成功，卡号为：1234AB\r\n"), std::string::npos);

  member_.Card[0] = "卡 No.7-x";  // non-ASCII bytes and punctuation are dropped
  // Of the bytes in the card number only N, o, 7 and x are kept, giving No7x.
  EXPECT_EQ(Handle(ReadRequest("1")),
            std::vector{Answer("200", "读卡成功", "No7x", "2030-12-31", "李四", "150", "pw1")});
}

TEST_F(MemberHandlerTest, ReadThatLeavesOutputsNullAnswersEmptyElements) {
  member_.SetOutputs = false;
  // A successful read that sets no outputs still answers 200, with every field as an empty element
  // and none left out.
  EXPECT_EQ(Handle(ReadRequest("0")), std::vector{Answer("200", "读卡成功", "")});
}

TEST_F(MemberHandlerTest, ReadFailureAnswers500WithEverythingElseEmpty) {
  member_.Result = false;  // outputs set all the same: they must not leak into the answer
  EXPECT_EQ(Handle(ReadRequest("1")), std::vector{Answer("500", "读卡失败", "")});
  backend_ = nullptr;
  EXPECT_EQ(Handle(ReadRequest("1")), std::vector{Answer("500", "读卡失败", "")});
  EXPECT_NE(Log().find(" 读卡失败\r\n"), std::string::npos);
}

TEST_F(MemberHandlerTest, RequestsThatGetNoAnswer) {
  struct Case {
    std::string request;
    bool throws;
  };
  // Four children are too few for a write, so this throws, while five children with no type are
  // ignored quietly.
  const std::string fourChildren =
      "<R type=\"WriteMemberCard\"><A>0</A><B>8001</B><C>pw</C><D>2030</D></R>";
  // A missing, unknown, miscased or spaced type gets no answer and no exception; empty text,
  // non-XML, cut-off XML, a write with fewer than five children, a read without a second child and
  // a non-numeric ReadFlag all throw.
  const Case cases[] = {
      {WriteRequest("writemembercard", "8001"), false},
      {WriteRequest("Write MemberCard", "8001"), false},
      {"<R><A>0</A><B>8001</B><C/><D/><E/></R>", false},  // no type
      {"<R type=\"IssueCard\"><A>0</A><B>1</B></R>", false},
      {"", true},
      {"not xml", true},
      {"<R type=\"WriteMemberCard\"><A>0</A>", true},
      {fourChildren, true},
      {"<R type=\"ReadMemberCard\"><A>0</A></R>", true},
      {ReadRequest(""), true},
      {ReadRequest("yes"), true},
      {ReadRequest("$1"), true},
  };
  for (const Case& c : cases) {
    TMemoryConnection connection;
    orv::TMemberMessageHandler handler(backend_, nullptr);
    if (c.throws) {
      EXPECT_THROW(handler.HandleMessage(connection, c.request), orv::TMemberRequestError) << c.request;
    } else {
      EXPECT_NO_THROW(handler.HandleMessage(connection, c.request)) << c.request;
    }
    // No case writes any answer, whether it throws or not, and none reaches the backend.
    EXPECT_TRUE(connection.Writes.empty()) << c.request;
  }
  EXPECT_TRUE(member_.Writes.empty());
  EXPECT_TRUE(member_.Reads.empty());
}

TEST_F(MemberHandlerTest, TypeAttributeNameIgnoresCaseAndEntitiesAreResolved) {
  // Children are taken by position, not by name, and the root's name is free: the second child is
  // the card number and the third the password; the uppercase TYPE attribute name is accepted, and
  // both named and numeric entities are resolved.
  Handle("<R TYPE=\"WriteMemberCard\"><A/><B>A&amp;1</B><C>&#x41;</C><D/><E/></R>");
  ASSERT_EQ(member_.Writes.size(), 1u);
  EXPECT_EQ(member_.Writes[0].CardNo, "A&1");
  EXPECT_EQ(member_.Writes[0].Text2, "A");
}

TEST_F(MemberHandlerTest, ValuesWithMarkupAreEscapedSoTheAnswerStaysWellFormed) {
  member_.Card[3] = "A&B<C>";
  // A value that tries to close its element early and inject a new one must come back as plain
  // text.
  member_.Card[1] = "</Password><Injected/>";
  const auto writes = Handle(ReadRequest("1"));
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_NE(writes[0].find("<GuestName>A&amp;B&lt;C&gt;</GuestName>"), std::string::npos) << writes[0];

  pugi::xml_document doc;
  // load_string stops at the trailing zero byte, so the whole answer string can be parsed as it
  // is.
  ASSERT_TRUE(doc.load_string(writes[0].c_str()));  // up to the zero byte
  const pugi::xml_node root = doc.child("DoorResponse");
  EXPECT_STREQ(root.child_value("GuestName"), "A&B<C>");
  EXPECT_STREQ(root.child_value("Password"), "</Password><Injected/>");
  EXPECT_FALSE(root.child("Injected"));

  // A card number echoed from the request is escaped too.
  const auto echoed = Handle(WriteRequest("WriteMemberCard", "1&lt;2"));
  ASSERT_EQ(echoed.size(), 1u);
  // The request's entity is resolved to 1<2 and must be escaped again in the echoed CardNo.
  EXPECT_NE(echoed[0].find("<CardNo>1&lt;2</CardNo>"), std::string::npos) << echoed[0];
}

}  // namespace
