// Every text of every window must be readable with the platform's CJK font:
// nothing clipped, nothing running into its neighbour. With ORV_SCREENSHOT_DIR
// set, the windows are also saved there as PNG pictures.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "support/FakeBackends.h"
#include "GuiTestSupport.h"
#include "core/SysOptionUnit.h"
#include "doorlock/DoorlockTestFormUnit.h"
#include "listing/IssueRecordFormUnit.h"
#include "driver/OptionFormUnit.h"
#include "gui/ChangePasswordFormUnit.h"
#include "gui/CheckPasswordFormUnit.h"
#include "host/AboutFormUnit.h"
#include "host/GuiApplication.h"
#include "host/InterfaceModeUnit.h"
#include "host/MainFormUnit.h"

namespace orv::test {
namespace {

QString Describe(const QWidget* w) {
  return QStringLiteral("%1 '%2'").arg(w->objectName(), w->property("text").toString());
}

// The room a text needs inside its widget, with the style's usual padding.
QSize NeededFor(const QWidget* w) {
  const QFontMetrics fm(w->font());
  if (auto* label = qobject_cast<const QLabel*>(w)) return label->sizeHint();
  if (auto* check = qobject_cast<const QCheckBox*>(w)) return check->sizeHint();
  if (auto* button = qobject_cast<const QPushButton*>(w)) {
    QString text = button->text();
    text.remove(QLatin1Char('&'));
    return {fm.horizontalAdvance(text) + 8, fm.height() + 4};
  }
  if (auto* combo = qobject_cast<const QComboBox*>(w)) {
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i) widest = std::max(widest, fm.horizontalAdvance(combo->itemText(i)));
    return {widest + 24, fm.height() + 4};  // room for the arrow
  }
  if (qobject_cast<const QLineEdit*>(w)) return {0, fm.height() + 2};
  return {0, 0};
}

// Checks the window's direct children: inside the window, text not clipped,
// no two overlapping.
void ExpectReadable(QWidget* window) {
  const QList<QWidget*> children = window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  for (QWidget* w : children) {
    if (!w->isVisible()) continue;
    SCOPED_TRACE(Describe(w).toStdString());
    EXPECT_TRUE(window->rect().contains(w->geometry()));
    const QSize needed = NeededFor(w);
    EXPECT_LE(needed.width(), w->width());
    EXPECT_LE(needed.height(), w->height());
    for (QWidget* other : children) {
      if (other != w && other->isVisible() && w < other) {
        EXPECT_FALSE(w->geometry().intersects(other->geometry())) << Describe(other).toStdString();
      }
    }
  }
}

// At twice the scale a 1280 x 900 screen is 640 x 450 in the windows' units:
// with the title bar and frame every window must fit, and so must its
// smallest size.
void ExpectFitsAtTwiceTheScale(QWidget& window) {
  const QRect screen(0, 0, 1280 / 2, 900 / 2);
  gui::FitOnScreen(window, screen);
  const QSize framed = window.size() + QSize(16, 40);
  EXPECT_LE(framed.width(), screen.width()) << window.objectName().toStdString();
  EXPECT_LE(framed.height(), screen.height()) << window.objectName().toStdString();
  EXPECT_TRUE(screen.contains(window.geometry())) << window.objectName().toStdString();
  const QSize smallest = window.minimumSizeHint().expandedTo(window.minimumSize());
  EXPECT_LE(smallest.width() + 16, screen.width()) << window.objectName().toStdString();
  EXPECT_LE(smallest.height() + 40, screen.height()) << window.objectName().toStdString();
}

class WindowLayoutTest : public GuiTest {
 protected:
  int argc_ = 1;
  char name_[9] = "test_gui";
  char* argv_[2] = {name_, nullptr};

  // Shows the window as the operator sees it, checks it and saves its picture
  // (unless pictureName is null).
  void Check(QWidget& window, const char* pictureName, bool checkTexts = true) {
    window.show();
    QApplication::processEvents();
    if (checkTexts) ExpectReadable(&window);
    QPixmap picture = window.grab();
    EXPECT_EQ(picture.size(), window.size());
    const QString folder = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (pictureName && !folder.isEmpty() && QGuiApplication::platformName() == QLatin1String("xcb")) {
      // On a real X display (scripts/screenshots.sh: Xvfb and a window
      // manager) the picture is taken from the screen, with the title bar
      // and icon the window manager draws.
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
      // The frame is known once the window manager has put its title bar on.
      EXPECT_TRUE(QTest::qWaitFor([&window] { return window.frameGeometry().height() > window.height(); }, 10000));
      QTest::qWait(400);
      const QRect frame = window.frameGeometry();
      picture = window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    }
    if (pictureName && !folder.isEmpty()) {
      QDir().mkpath(folder);
      EXPECT_TRUE(picture.save(QDir(folder).filePath(QString::fromLatin1(pictureName) + ".png")));
    }
    window.hide();
  }
};

TEST_F(WindowLayoutTest, EveryWindowShowsItsTextsWhole) {
  StartShared();
  Sys().DoorlockPortNo = FreePort();
  const TInterfaceMode& doorlock = DefaultInterfaceMode();
  TFakeDoorlock driver;
  SetDoorlock(&driver);
  SetNowForTesting(*TDateTime::FromParts({2008, 5, 1, 14, 5, 0, 0}));

  // A few issue records for the records window, and one card issued so the
  // main window's status bar has something to show.
  CreateClientDatabase(folder_.Path());
  ExecSql(folder_.File("Client.mdb"),
          "insert into T_IssueCardRecord values "
          "('R1001', '3405691582', '000101', 1, '2008-05-01 14:00:00.000', '2008-05-01 14:00:00.000', "
          "'2008-05-03 12:00:00.000', 0, '张三', '2008-05-01 14:01:12.000'),"
          "('R1002', '3405691583', '000101', 1, '2008-05-01 14:00:00.000', '2008-05-01 14:00:00.000', "
          "'2008-05-03 12:00:00.000', 1, '张三', '2008-05-01 14:03:40.000'),"
          "('R1003', '0', '000215', 1, '2008-05-01 14:04:00.000', '2008-05-01 14:04:00.000', "
          "'2008-05-02 12:00:00.000', 0, '李四', '2008-05-01 14:04:31.000'),"
          "('R1004', '3405691590', '010302', 1, '2008-05-01 14:04:00.000', '2008-05-01 14:04:00.000', "
          "'2008-05-04 12:00:00.000', 0, 'Smith John', '2008-05-01 14:05:02.000')");

  TMainForm main(doorlock, Context());
  main.View().CardIssued({"010302", *TDateTime::FromParts({2008, 5, 1, 14, 5, 2, 0}), true, 3405691590});
  main.RefreshStatusBar();
  Check(main, "main", false);  // the tool bar and the view share a pixel row by design

  TIssueRecordForm records([this] { return OpenIssueRecordSource(folder_.Path()); });
  ASSERT_TRUE(WaitUntil([&records] { return !records.Counting(); }));  // the total shows
  EXPECT_EQ(records.findChild<QLabel*>(QStringLiteral("CountLbl"))->text(), QStringLiteral("共 4 条记录"));
  Check(records, "records");

  // A message box as Qt draws it, with its standard button in Chinese.
  TGuiApplication app(argc_, argv_);
  QMessageBox box(QMessageBox::Critical, gui::ProductTitle(doorlock),
                  QString::fromStdString(BindErrorText(8886, EADDRINUSE)), QMessageBox::Ok);
  box.setFont(gui::DialogFont());
  Check(box, "message-box", false);
  // The activity view fills the window below the tool bar (no grey band),
  // at its first size and after a resize.
  auto* panel = main.findChild<QWidget*>(QStringLiteral("ClientPanel"));
  auto* memo = main.findChild<QPlainTextEdit*>(QStringLiteral("InfoMemo"));
  main.show();
  QApplication::processEvents();
  EXPECT_EQ(memo->geometry(), QRect(0, 24, panel->width(), panel->height() - 24));
  main.resize(700, 380);
  QApplication::processEvents();
  EXPECT_EQ(memo->geometry(), QRect(0, 24, panel->width(), panel->height() - 24));
  EXPECT_EQ(memo->width(), 700);
  main.hide();

  TCheckPasswordForm prompt(Sys());
  prompt.findChild<QLineEdit*>(QStringLiteral("edtPswd"))->setText(QStringLiteral("secret"));
  Check(prompt, "check-password");

  TChangePasswordForm change(Sys());
  Check(change, "change-password");

  TOptionForm options(Shared().Option);
  Check(options, "options");

  TDoorlockTestForm lockTest(Shared().Encoder, Sys());
  Check(lockTest, "lock-test");

  // The same window while the encoder waits for a card.
  std::atomic<bool> cardLaid{false};
  driver.DuringCall = [&cardLaid] {
    for (int i = 0; i < 1000 && !cardLaid; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  lockTest.show();
  QTest::mouseClick(lockTest.findChild<QPushButton*>(QStringLiteral("ReadCardBtn")), Qt::LeftButton);
  EXPECT_TRUE(lockTest.Busy());
  Check(lockTest, "lock-test-waiting");
  cardLaid = true;
  EXPECT_TRUE(WaitUntil([&lockTest] { return !lockTest.Busy(); }));
  driver.DuringCall = {};

  for (const TInterfaceMode* mode : InterfaceModes()) {
    SCOPED_TRACE(mode->Name());
    TAboutForm about(*mode);
    Check(about, mode == &doorlock ? "about" : nullptr);
  }

  for (QWidget* window : std::initializer_list<QWidget*>{&main, &records, &prompt, &change, &options, &lockTest})
    ExpectFitsAtTwiceTheScale(*window);
  TAboutForm about(doorlock);
  ExpectFitsAtTwiceTheScale(about);
}

}  // namespace
}  // namespace orv::test
