/*
 * Drives the member-card test window through its buttons and channel combo box against a recording
 * back-end. The checks cover which back-end calls are made, with which arguments and channel, and
 * what the window then shows. TRecordingMember appends each overridden call to Calls and keeps its
 * arguments, and Fill decides whether reads and writes succeed. The fixture builds the form over
 * that member and shows it. Click presses a button by object name and then waits until the form no
 * longer reports Busy, so results are checked only after the back-end call has returned.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/GuiSupport.h"
#include "member/BaseMemberUnit.h"
#include "member/MemberTestFormUnit.h"
#include "GuiTestSupport.h"

namespace {

// Chinese text arrives through the input method, not as key presses.
void Type(QWidget* widget, const QString& text) {
  // The commit string goes into the widget's text as a finished input-method composition, which
  // QTest::keyClicks cannot produce. sendEvent delivers it synchronously, so the text is there
  // when Type returns.
  QInputMethodEvent event;
  event.setCommitString(text);
  QApplication::sendEvent(widget, &event);
}

// Channels gets one entry per ReadCard and per WriteCard, in call order, so a test can compare the
// read and write channels together.
class TRecordingMember : public orv::TBaseMember {
 public:
  void ShowOptions() override { Calls.push_back("ShowOptions"); }
  void OpenPort() override { Calls.push_back("OpenPort"); }
  void ClosePort() override {
    Calls.push_back("ClosePort");
    // The throw comes after the call is recorded, so Calls shows ClosePort even when it fails.
    if (ThrowOnClose) throw std::runtime_error("端口未打开");
  }
  void Beep() override { Calls.push_back("Beep"); }
  bool WriteCard(const std::string& CardNo, const std::string& Text2, const std::string& Text3,
                 const std::string& Text4, int Channel) override {
    Calls.push_back("WriteCard");
    // The four texts are joined with '|', so a write with every edit empty records "|||".
    Written.push_back(CardNo + "|" + Text2 + "|" + Text3 + "|" + Text4);
    Channels.push_back(Channel);
    return Fill;
  }
  // The form appends this reason to its failure lines, for example "读卡失败：没有卡片".
  std::string LastMessage() const override { return Fill ? "" : "没有卡片"; }
  bool ReadCard(bool ReadFlag, const char** CardNo, const char** Password, const char** ExpireDate,
                const char** GuestName, const char** Score, int Channel) override {
    Calls.push_back("ReadCard");
    // True when the read runs on a thread other than the application's main thread.
    BusyDuringRead = QThread::currentThread() != qApp->thread();
    ReadFlags.push_back(ReadFlag);
    Channels.push_back(Channel);
    // On failure the output pointers stay unset, and the form is expected to empty both edits
    // rather than show old text.
    if (!Fill) return false;
    *CardNo = "12-34 AB";
    *Password = "pw1";
    *ExpireDate = "2030-12-31";
    *GuestName = "李四";
    *Score = "150";
    return true;
  }

  bool Fill = true;
  bool ThrowOnClose = false;
  bool BusyDuringRead = false;
  std::vector<std::string> Calls;
  std::vector<std::string> Written;
  std::vector<bool> ReadFlags;
  std::vector<int> Channels;
};

class MemberTestFormTest : public ::testing::Test {
 protected:
  // member_ is declared before form_, so it is built first and destroyed last, outliving the form
  // that refers to it.
  MemberTestFormTest() : form_(member_) { form_.show(); }
  template <class T>
  T* Find(const char* name) {
    // EXPECT rather than ASSERT is used because ASSERT can only appear in functions returning
    // void.
    T* w = form_.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Clicks and waits until the back-end's call has come back.
  void Click(const char* button) {
    QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton);
    // The wait fails the test if Busy never turns false.
    EXPECT_TRUE(orv::test::WaitUntil([this] { return !form_.Busy(); }));
  }

  TRecordingMember member_;
  orv::TMemberTestForm form_;
};

// Channel -1 is sent only when the combo's edit text equals the first item exactly. Any other
// text, including empty text, a prefix or the item plus a trailing blank, sends 11.
TEST_F(MemberTestFormTest, ChannelIsHotelCardOnlyForItsExactText) {
  QComboBox* channel = Find<QComboBox>("ChannelCmb");
  ASSERT_EQ(channel->count(), 2);
  EXPECT_EQ(channel->itemText(0), QStringLiteral("酒店会员卡"));
  EXPECT_EQ(channel->itemText(1), QStringLiteral("Zarvin联盟卡"));

  struct Case {
    const char* name;
    std::function<void()> select;
    int expected;
  };
  // Cases run in order on the same combo. For example, the last case appends a space to the
  // exactly typed "酒店会员卡", which turns -1 into 11.
  const Case cases[] = {
      {"as opened", [] {}, -1},
      {"second item", [&] { channel->setCurrentIndex(1); }, 11},
      {"first item again", [&] { channel->setCurrentIndex(0); }, -1},
      {"cleared", [&] { channel->lineEdit()->clear(); }, 11},
      {"typed part of it",
       [&] {
         channel->lineEdit()->clear();
         Type(channel->lineEdit(), QStringLiteral("酒店会员"));
       },
       11},
      {"typed exactly",
       [&] {
         channel->lineEdit()->clear();
         Type(channel->lineEdit(), QStringLiteral("酒店会员卡"));
       },
       -1},
      {"typed with a blank", [&] { QTest::keyClicks(channel->lineEdit(), QStringLiteral(" ")); }, 11},
  };
  for (const Case& c : cases) {
    c.select();
    // Clearing here leaves just this case's read channel and then its write channel.
    member_.Channels.clear();
    Click("ReadCardBtn");
    Click("WriteCardBtn");
    EXPECT_EQ(member_.Channels, (std::vector<int>{c.expected, c.expected})) << c.name;
  }
}

TEST_F(MemberTestFormTest, ReadShowsCardNumberUnreducedAndPassword) {
  Click("ReadCardBtn");
  // The Read button always passes ReadFlag false.
  EXPECT_EQ(member_.ReadFlags, std::vector<bool>{false});
  // The number shows as "12-34 AB", with its dash and space kept.
  EXPECT_EQ(Find<QLineEdit>("CardNoEdit")->text(), QStringLiteral("12-34 AB"));
  EXPECT_EQ(Find<QLineEdit>("PasswordEdit")->text(), QStringLiteral("pw1"));
}

TEST_F(MemberTestFormTest, FailedReadWithoutOutputsEmptiesBothEdits) {
  Find<QLineEdit>("CardNoEdit")->setText("old");
  Find<QLineEdit>("PasswordEdit")->setText("old");
  member_.Fill = false;
  Click("ReadCardBtn");
  // A failed read makes no other back-end call.
  EXPECT_EQ(member_.Calls, std::vector<std::string>{"ReadCard"});
  EXPECT_TRUE(Find<QLineEdit>("CardNoEdit")->text().isEmpty());
  EXPECT_TRUE(Find<QLineEdit>("PasswordEdit")->text().isEmpty());
}

TEST_F(MemberTestFormTest, WritePassesTheEditTextAndEmptyTextsEvenWhenEmpty) {
  // The first write, with empty edits, still calls WriteCard and records "|||". Key presses "8001"
  // plus a committed "卡" then give "8001卡".
  Click("WriteCardBtn");
  QTest::keyClicks(Find<QLineEdit>("CardNoEdit"), QStringLiteral("8001"));
  Type(Find<QLineEdit>("CardNoEdit"), QStringLiteral("卡"));
  Click("WriteCardBtn");
  EXPECT_EQ(member_.Written, (std::vector<std::string>{"|||", "8001卡|||"}));
}

TEST_F(MemberTestFormTest, PortAndBeepButtonsCallTheBackEnd) {
  Click("OpenPortBtn");
  Click("beepBtn");
  Click("ClosePortBtn");
  EXPECT_EQ(member_.Calls, (std::vector<std::string>{"OpenPort", "Beep", "ClosePort"}));
}

TEST_F(MemberTestFormTest, ResultLineSaysWhatTheLastActionDidWithTheBackEndsReasonAndTheCallRunsOffTheWindow) {
  struct Case {
    const char* button;
    bool fill;
    QString line;
  };
  const Case cases[] = {{"OpenPortBtn", true, QStringLiteral("已打开串口")},
                        {"ReadCardBtn", true, QStringLiteral("读卡成功")},
                        {"ReadCardBtn", false, QStringLiteral("读卡失败：没有卡片")},
                        {"WriteCardBtn", true, QStringLiteral("写卡成功")},
                        {"WriteCardBtn", false, QStringLiteral("写卡失败：没有卡片")},
                        {"beepBtn", true, QStringLiteral("已发出 Beep")},
                        {"ClosePortBtn", true, QStringLiteral("已关闭串口")}};
  for (const Case& c : cases) {
    // A failure line is the action's failure text, a full-width colon, and then LastMessage.
    member_.Fill = c.fill;
    Click(c.button);
    EXPECT_EQ(Find<QLabel>("ResultLbl")->text(), c.line) << c.button;
  }
  // This flag is set by the ReadCard cases in the loop above.
  EXPECT_TRUE(member_.BusyDuringRead);
}

TEST_F(MemberTestFormTest, BackEndErrorGoesToTheErrorBoxAndTheWindowCarriesOn) {
  std::vector<orv::gui::TMessage> shown;
  // The hook collects message boxes instead of showing them. It is removed before the assertions,
  // so a failing ASSERT cannot leave it writing into this local vector.
  orv::gui::SetMessageHookForTesting([&](const orv::gui::TMessage& m) { shown.push_back(m); });
  member_.ThrowOnClose = true;
  Click("ClosePortBtn");
  Click("beepBtn");
  orv::gui::SetMessageHookForTesting({});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, QStringLiteral("端口未打开"));
  EXPECT_EQ(shown[0].Icon, orv::gui::TMessageIcon::Error);
  // The Beep after the failed close still reaches the back-end, so the form carried on after the
  // exception.
  EXPECT_EQ(member_.Calls.back(), "Beep");
  EXPECT_TRUE(form_.isVisible());
}

}  // namespace
