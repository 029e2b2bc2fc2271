#include <cstdlib>
#include <future>
#include <optional>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include "GuiFakes.h"
#include "GuiTestSupport.h"
#include "core/SysOptionUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "doorlock/DoorlockTestFormUnit.h"
#include "driver/OrvDoorlockUnit.h"
#include "host/GuiApplication.h"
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

  static void Click(QWidget* form, const char* button) {
    QTest::mouseClick(Child<QWidget>(form, button), Qt::LeftButton);
  }

  static void SetText(QWidget* form, const char* edit, const QString& text) {
    auto* line = Child<QLineEdit>(form, edit);
    line->selectAll();
    QTest::keyClicks(line, text);
  }

  // Opens the window, lets act drive it, then closes it.
  static void WithWindow(const std::function<void(TDoorlockTestForm*)>& act) {
    WhenModal<TDoorlockTestForm>([act](TDoorlockTestForm* form) {
      act(form);
      QTest::keyClick(form, Qt::Key_Escape);
    });
    ShowDoorlockTestForm();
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
  Doorlock = &driver;
  std::vector<bool> lockHeld;
  driver.DuringCall = [&lockHeld] {
    // Another thread (a request's worker) must find the lock taken.
    const bool free = std::async(std::launch::async, [] {
                        if (!DoorlockRequestLock().try_lock()) return false;
                        DoorlockRequestLock().unlock();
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
    Doorlock = &driver;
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
  gui::SetApplicationTitle(gui::ProductTitle(1));
  const struct {
    const char* box;
    const char* text;
  } cases[] = {{"CheckInDateTimeTxt", "2008-02-30 10:00:00"}, {"CheckOutDateTimeTxt", "tomorrow"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    messages_.clear();
    TFakeDoorlock driver;
    Doorlock = &driver;
    WithWindow([&](TDoorlockTestForm* form) {
      SetText(form, c.box, QString::fromLatin1(c.text));
      Click(form, "WriteCardBtn");
    });
    EXPECT_TRUE(driver.Calls.empty());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].Icon, gui::TMessageIcon::Error);
    EXPECT_EQ(messages_[0].Caption, QStringLiteral("ZarvinQuorla门锁接口"));
    EXPECT_EQ(messages_[0].Text, QStringLiteral("'%1' is not a valid date and time").arg(QLatin1String(c.text)));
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
  gui::SetApplicationTitle(gui::ProductTitle(1));
  SetNowForTesting(At(2008, 5, 1, 14, 5));
  const struct {
    const char* name;
    const char* checkIn;
    bool copy;
    QString message;
  } cases[] = {
      {"check-in in year 0", "0000-01-01 00:00:00", false,
       QStringLiteral("'0000-01-01 00:00:00' is not a valid date and time")},
      {"new card: now less DelayMinutes", "2008-05-01 12:00:00", false,
       QStringLiteral("now moved back by 2147483647 minutes is not a valid date and time")},
      {"copy of a new room: now less DelayMinutes", "2008-05-01 12:00:00", true,
       QStringLiteral("now moved back by 2147483647 minutes is not a valid date and time")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    TFakeDoorlock driver;
    Doorlock = &driver;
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
  TOrvDoorlock driver;
  Doorlock = &driver;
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
    SysOption->UseNativeDoorlockDb = s.native;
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
