#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <future>
#include <optional>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include "support/FakeBackends.h"
#include "GuiTestSupport.h"
#include "core/SysOptionUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "doorlock/DoorlockTestFormUnit.h"
#include "driver/OrvDoorlockUnit.h"
#include "host/GuiApplication.h"
#include "host/InterfaceModeUnit.h"
#include "platform/IniFile.h"

namespace orv::test {
namespace {

TDateTime At(int y, int mo, int d, int h, int mi, int s = 0) {
  return *TDateTime::FromParts({y, mo, d, h, mi, s, 0});
}

class DoorlockTestFormTest : public GuiTest {
 protected:
  template <class T>
  static T* Child(QWidget* form, const char* name) {
    T* child = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  // Clicks and waits until the driver call has come back to the window.
  static void Click(QWidget* form, const char* button) {
    QTest::mouseClick(Child<QWidget>(form, button), Qt::LeftButton);
    auto* testForm = qobject_cast<TDoorlockTestForm*>(form);
    EXPECT_TRUE(WaitUntil([testForm] { return !testForm->Busy(); }));
  }

  static void SetText(QWidget* form, const char* edit, const QString& text) {
    auto* line = Child<QLineEdit>(form, edit);
    line->selectAll();
    QTest::keyClicks(line, text);
  }

  // Opens the window, lets act drive it, then closes it.
  void WithWindow(const std::function<void(TDoorlockTestForm*)>& act) {
    WhenModal<TDoorlockTestForm>([act](TDoorlockTestForm* form) {
      act(form);
      QTest::keyClick(form, Qt::Key_Escape);
    });
    ShowDoorlockTestForm(Shared().Encoder, Sys());
  }
};

TEST_F(DoorlockTestFormTest, OpensWithTheLastHourAndTwoDaysAhead) {
  StartShared();
  SetNowForTesting(At(2008, 3, 5, 14, 30));
  QStringList texts;
  bool copy = true;
  WithWindow([&](TDoorlockTestForm* form) {
    for (const char* name : {"RoomBuildingCodeTxt", "RoomFloorCodeTxt", "RoomNoTxt", "CheckInDateTimeTxt",
                             "CheckOutDateTimeTxt", "CardNoTxt"})
      texts << Child<QLineEdit>(form, name)->text();
    copy = Child<QCheckBox>(form, "IsCopyCheckBox")->isChecked();
  });
  EXPECT_EQ(texts, QStringList({"00", "01", "01", "2008-03-05 13:30:00", "2008-03-07 14:30:00", ""}));
  EXPECT_FALSE(copy);
}

TEST_F(DoorlockTestFormTest, EachButtonMakesOneDriverCallUnderTheDoorlockLock) {
  StartShared();
  TFakeDoorlock driver;
  SetDoorlock(&driver);
  std::vector<bool> lockHeld;
  TDoorlockRequestLock& lock = Shared().Encoder.Lock();
  driver.DuringCall = [&lockHeld, &lock] {
    // Another thread (a request's worker) must find the lock taken.
    const bool free = std::async(std::launch::async, [&lock] {
                        if (!lock.try_lock()) return false;
                        lock.unlock();
                        return true;
                      }).get();
    lockHeld.push_back(!free);
  };
  WithWindow([](TDoorlockTestForm* form) {
    for (const char* button : {"ClosePortBtn", "OpenPortBtn", "beepBtn", "EraseCardBtn", "ReadCardBtn"})
      Click(form, button);
  });
  EXPECT_EQ(driver.Calls, std::vector<std::string>({"Disconnect", "Connect", "Beep", "EraseCard", "ReadCard"}));
  EXPECT_EQ(lockHeld, std::vector<bool>(5, true));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(DoorlockTestFormTest, ResultLineSaysWhatEachActionReallyDidWithTheDriversMessage) {
  StartShared();
  const struct {
    const char* button;
    bool result;
    const char* message;  // the driver's, for a failure
    QString line;
  } cases[] = {
      {"OpenPortBtn", true, "", QStringLiteral("打开串口成功")},
      {"OpenPortBtn", false, "门锁软件未安装", QStringLiteral("打开串口失败：门锁软件未安装")},
      // The library has no beep: nothing is claimed of the encoder.
      {"beepBtn", true, "", QStringLiteral("Beep：门锁库没有蜂鸣功能，未调用发卡机")},
      {"ClosePortBtn", true, "", QStringLiteral("已关闭串口")},
      {"ClosePortBtn", false, "没有打开的会话", QStringLiteral("关闭串口失败：没有打开的会话")},
      {"ReadCardBtn", true, "", QStringLiteral("读卡成功，卡号 123")},
      {"ReadCardBtn", false, "卡片不存在", QStringLiteral("读卡失败：卡片不存在")},
      {"EraseCardBtn", true, "", QStringLiteral("销卡成功")},
      {"EraseCardBtn", false, "", QStringLiteral("销卡失败")},
      {"WriteCardBtn", true, "", QStringLiteral("写卡成功，房间 000101，卡号 55")},
      {"WriteCardBtn", false, "写卡失败，请重试", QStringLiteral("写卡失败：写卡失败，请重试")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    TFakeDoorlock driver;
    SetDoorlock(&driver);
    driver.Result = c.result;
    driver.FailureMessage = c.message;
    driver.CardToRead = std::make_unique<int64_t>(123);
    driver.CardToIssue = 55;
    bool offWindowThread = false;
    driver.DuringCall = [&offWindowThread] { offWindowThread = QThread::currentThread() != qApp->thread(); };
    QString line;
    WithWindow([&](TDoorlockTestForm* form) {
      Click(form, c.button);
      line = Child<QLabel>(form, "ResultLbl")->text();
    });
    EXPECT_EQ(line, c.line);
    EXPECT_TRUE(offWindowThread);
  }
  EXPECT_TRUE(messages_.empty());
}

// The failure text under the buttons is the card's own: a request waiting
// for the encoder while the card was written, and served the moment the
// lock is let go, must not put its own failure in the window's line. (The
// driver's message was read under a second hold of the lock, behind that
// request.)
TEST_F(DoorlockTestFormTest, WriteCardFailureShowsItsOwnMessageNotThatOfTheRequestServedRightAfter) {
  StartShared();
  TFakeDoorlock driver;
  SetDoorlock(&driver);
  driver.Result = false;
  driver.FailureMessage = "卡片不存在";
  TDoorlockMessageHandler handler(Sys(), Shared().Encoder, nullptr);
  std::thread request;
  driver.DuringCall = [&] {
    if (driver.Calls.back() == "ReadCard") {
      driver.FailureMessage = "找不到发卡机";  // the request's own failure
      return;
    }
    // During the card: a request comes and waits for the encoder.
    request = std::thread([&handler] {
      int64_t cardNo = 0;
      handler.DoReadCard(cardNo);
    });
    ASSERT_TRUE(WaitUntil([this] { return Shared().Encoder.Lock().Waiting() == 1; }));
  };
  QString line;
  WithWindow([&](TDoorlockTestForm* form) {
    Click(form, "WriteCardBtn");
    line = Child<QLabel>(form, "ResultLbl")->text();
  });
  request.join();
  EXPECT_EQ(driver.Calls, std::vector<std::string>({"IssueCard", "ReadCard"}));
  EXPECT_EQ(line, QStringLiteral("写卡失败：卡片不存在"));
}

// An encoder waiting for a card (here 3 s; a real one may wait minutes)
// must not freeze the program: the event loop keeps running, so every window
// repaints and the main window's status bar keeps counting. Meanwhile the
// window says it waits, takes no second call and does not close.
TEST_F(DoorlockTestFormTest, WhileTheEncoderWaitsTheWindowsKeepPaintingAndTheWindowSaysItWaits) {
  StartShared();
  TFakeDoorlock driver;
  SetDoorlock(&driver);
  driver.Result = true;
  driver.CardToRead = std::make_unique<int64_t>(7);
  std::atomic<bool> release{false};
  driver.DuringCall = [&release] {
    for (int i = 0; i < 300 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  qint64 longestGapMs = 0;
  QString waitingLine;
  bool buttonsDisabled = false, closedWhileWaiting = true;
  WithWindow([&](TDoorlockTestForm* form) {
    QTest::mouseClick(Child<QWidget>(form, "ReadCardBtn"), Qt::LeftButton);
    waitingLine = Child<QLabel>(form, "ResultLbl")->text();
    buttonsDisabled = !Child<QPushButton>(form, "WriteCardBtn")->isEnabled();
    QTest::keyClick(form, Qt::Key_Escape);  // refused while the call runs
    closedWhileWaiting = !form->isVisible();
    // A 20 ms timer on the window thread, as a repaint or the status bar's refresh is.
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      longestGapMs = std::max(longestGapMs, sinceTick.restart());
    });
    tick.start(20);
    QElapsedTimer waited;
    waited.start();
    WaitUntil([&] { return waited.elapsed() > 2000; }, 2500);
    release = true;
    EXPECT_TRUE(WaitUntil([form] { return !form->Busy(); }));
  });
  EXPECT_EQ(waitingLine, QStringLiteral("正在等待发卡机…"));
  EXPECT_TRUE(buttonsDisabled);
  EXPECT_FALSE(closedWhileWaiting);
  // A window thread blocked by the call would miss ticks for the whole 2 s.
  ORV_EXPECT_TOOK_LESS(longestGapMs, 200);
  EXPECT_EQ(driver.Calls, std::vector<std::string>{"ReadCard"});
}

TEST_F(DoorlockTestFormTest, ReadShowsTheNumberWhateverTheResult) {
  StartShared();
  const struct {
    std::optional<int64_t> onCard;  // what the driver writes; none: it writes nothing
    bool result;
    QString shown;
  } cases[] = {
      {12345, true, QStringLiteral("12345")},
      {-7, false, QStringLiteral("-7")},
      {std::nullopt, false, QStringLiteral("0")},
  };
  for (const auto& c : cases) {
    TFakeDoorlock driver;
    SetDoorlock(&driver);
    if (c.onCard) driver.CardToRead = std::make_unique<int64_t>(*c.onCard);
    driver.Result = c.result;
    QString shown;
    WithWindow([&](TDoorlockTestForm* form) {
      SetText(form, "CardNoTxt", QStringLiteral("999"));
      Click(form, "ReadCardBtn");
      shown = Child<QLineEdit>(form, "CardNoTxt")->text();
    });
    EXPECT_EQ(shown, c.shown);
  }
}

TEST_F(DoorlockTestFormTest, TimeThatDoesNotReadStopsTheWrite) {
  CreateClientDatabase(folder_.Path());
  StartShared("[DoorlockOption]\r\nSaveDoorlockRecord=1\r\nUseNativeDoorlockDb=1\r\n");
  gui::SetApplicationTitle(gui::ProductTitle(DefaultInterfaceMode()));
  const struct {
    const char* box;
    const char* text;
  } cases[] = {{"CheckInDateTimeTxt", "2008-02-30 10:00:00"}, {"CheckOutDateTimeTxt", "tomorrow"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    messages_.clear();
    TFakeDoorlock driver;
    SetDoorlock(&driver);
    WithWindow([&](TDoorlockTestForm* form) {
      SetText(form, c.box, QString::fromLatin1(c.text));
      Click(form, "WriteCardBtn");
    });
    EXPECT_TRUE(driver.Calls.empty());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].Icon, gui::TMessageIcon::Error);
    EXPECT_EQ(messages_[0].Caption, QStringLiteral("ZarvinQuorla门锁接口"));
    EXPECT_EQ(messages_[0].Text,
              QStringLiteral("“%1”不是有效的日期时间，请按 YYYY-MM-DD HH:MM:SS 填写").arg(QLatin1String(c.text)));
  }
  const std::string db = folder_.File("Client.mdb");
  EXPECT_TRUE(QueryRows(db, "SELECT * FROM T_IssueCardRecord").empty());
  EXPECT_TRUE(QueryRows(db, "SELECT * FROM T_Room").empty());
}

// Year 0 used to be written to the card and the store, as did a start time
// that DelayMinutes moved before year 1; both now stop the write with the
// error box, before the driver or the store is touched.
TEST_F(DoorlockTestFormTest, DateOutsideYearsOneTo9999StopsTheWrite) {
  CreateClientDatabase(folder_.Path());
  StartShared("[DoorlockOption]\r\nSaveDoorlockRecord=1\r\nUseNativeDoorlockDb=1\r\nDelayMinutes=2147483647\r\n");
  gui::SetApplicationTitle(gui::ProductTitle(DefaultInterfaceMode()));
  SetNowForTesting(At(2008, 5, 1, 14, 5));
  const struct {
    const char* name;
    const char* checkIn;
    bool copy;
    QString message;
  } cases[] = {
      {"check-in in year 0", "0000-01-01 00:00:00", false,
       QStringLiteral("“0000-01-01 00:00:00”不是有效的日期时间，请按 YYYY-MM-DD HH:MM:SS 填写")},
      {"new card: now less DelayMinutes", "2008-05-01 12:00:00", false,
       QStringLiteral("当前时间提前 2147483647 分钟（DelayMinutes）后不是有效的日期时间")},
      {"copy of a new room: now less DelayMinutes", "2008-05-01 12:00:00", true,
       QStringLiteral("当前时间提前 2147483647 分钟（DelayMinutes）后不是有效的日期时间")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    TFakeDoorlock driver;
    SetDoorlock(&driver);
    WithWindow([&](TDoorlockTestForm* form) {
      SetText(form, "CheckInDateTimeTxt", QString::fromLatin1(c.checkIn));
      SetText(form, "CheckOutDateTimeTxt", QStringLiteral("2008-05-03 12:30:00"));
      Child<QCheckBox>(form, "IsCopyCheckBox")->setChecked(c.copy);
      Click(form, "WriteCardBtn");
    });
    EXPECT_TRUE(driver.Calls.empty());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].Icon, gui::TMessageIcon::Error);
    EXPECT_EQ(messages_[0].Text, c.message);
  }
  SetNowForTesting(TDateTime());
  const std::string db = folder_.File("Client.mdb");
  EXPECT_TRUE(QueryRows(db, "SELECT * FROM T_IssueCardRecord").empty());
  EXPECT_TRUE(QueryRows(db, "SELECT * FROM T_Room").empty());
}

// Against the simulated encoder and a real Client.mdb: the start time the
// card gets, the room's stored time and the issue records.
TEST_F(DoorlockTestFormTest, WriteCardIssuesThroughTheEncoderAndKeepsRecords) {
  ASSERT_EQ(::setenv("ENCODERSIM_DIR", folder_.Path().c_str(), 1), 0);
  const struct TUnset {
    ~TUnset() { ::unsetenv("ENCODERSIM_DIR"); }
  } unsetLater;
  CreateClientDatabase(folder_.Path());
  StartShared("[DoorlockOption]\r\nSaveDoorlockRecord=1\r\nDelayMinutes=10\r\n");
  TOrvDoorlock driver(Shared().Option);
  SetDoorlock(&driver);
  const std::string db = folder_.File("Client.mdb");
  const std::string sim = folder_.File("EncoderSim.ini");

  const struct {
    const char* name;
    bool native;
    bool copy;
    const char* room;
    TDateTime now;
    const char* validity;     // what the encoder received
    const char* storedRoom;   // the room's stored time afterwards ("" none)
  } steps[] = {
      // Without the native database the typed check-in is the start, unshifted.
      {"typed start", false, false, "01", At(2008, 5, 1, 14, 5), "200805011200200805031230", ""},
      // A new card starts now minus DelayMinutes, and the room keeps that time.
      {"new card", true, false, "01", At(2008, 5, 1, 14, 5), "200805011355200805031230",
       "2008-05-01 13:55:00.000"},
      // A copy starts when the room's current card started.
      {"copy of a known room", true, true, "01", At(2008, 5, 1, 16, 0), "200805011355200805031230",
       "2008-05-01 13:55:00.000"},
      // A copy for a room without a stored time stores now minus DelayMinutes.
      {"copy of a new room", true, true, "02", At(2008, 5, 1, 16, 0), "200805011550200805031230",
       "2008-05-01 15:50:00.000"},
  };
  int64_t expectedCardNo = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    Sys().UseNativeDoorlockDb = s.native;
    SetNowForTesting(s.now);
    WithWindow([&](TDoorlockTestForm* form) {
      Click(form, "OpenPortBtn");
      SetText(form, "RoomNoTxt", QString::fromLatin1(s.room));
      SetText(form, "CheckInDateTimeTxt", QStringLiteral("2008-05-01 12:00:00"));
      SetText(form, "CheckOutDateTimeTxt", QStringLiteral("2008-05-03 12:30:00"));
      Child<QCheckBox>(form, "IsCopyCheckBox")->setChecked(s.copy);
      Click(form, "WriteCardBtn");
    });
    ++expectedCardNo;
    const TIniFile card(sim);
    EXPECT_EQ(card.ReadString("Card", "Validity", ""), s.validity);
    EXPECT_EQ(card.ReadString("Card", "Room", ""), s.room);
    EXPECT_EQ(card.ReadString("Card", "Guest", ""), "Test");
    EXPECT_EQ(card.ReadInteger("Card", "Copy", -1), s.copy ? 1 : 0);
    EXPECT_EQ(card.ReadInteger("Encoder", "CardNo", 0), expectedCardNo);

    const std::string roomKey = std::string("0001") + s.room;
    const auto stored = QueryRows(db, "SELECT LastCheckInTime FROM T_Room WHERE RoomNo = '" + roomKey + "'");
    EXPECT_EQ(stored, *s.storedRoom ? std::vector<std::string>{s.storedRoom} : std::vector<std::string>{});

    const auto records = QueryRows(db,
                                   "SELECT RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, "
                                   "CheckOutTime, IsCopy, GuestName FROM T_IssueCardRecord ORDER BY rowid DESC LIMIT 1");
    ASSERT_EQ(records.size(), 1u);
    const std::string start = std::string(s.validity).substr(0, 4) + "-" + std::string(s.validity).substr(4, 2) + "-" +
                              std::string(s.validity).substr(6, 2) + " " + std::string(s.validity).substr(8, 2) + ":" +
                              std::string(s.validity).substr(10, 2) + ":00.000";
    EXPECT_EQ(records[0], "|" + std::to_string(expectedCardNo) + "|" + roomKey + "|1|" + start +
                              "|2008-05-01 12:00:00.000|2008-05-03 12:30:00.000|" + (s.copy ? "1" : "0") + "|Test");
  }
  EXPECT_EQ(QueryRows(db, "SELECT COUNT(*) FROM T_IssueCardRecord"), std::vector<std::string>({"4"}));
}

}  // namespace
}  // namespace orv::test
