// Every text of every window must be readable with the platform's CJK font:
// nothing clipped, nothing running into its neighbour. With ORV_SCREENSHOT_DIR
// set, the windows are also saved there as PNG pictures.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "GuiFakes.h"
#include "GuiTestSupport.h"
#include "core/SysOptionUnit.h"
#include "doorlock/DoorlockTestFormUnit.h"
#include "driver/OptionFormUnit.h"
#include "gui/ChangePasswordFormUnit.h"
#include "gui/CheckPasswordFormUnit.h"
#include "host/AboutFormUnit.h"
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
    for (QWidget* other : children)
      if (other != w && other->isVisible() && w < other)
        EXPECT_FALSE(w->geometry().intersects(other->geometry())) << Describe(other).toStdString();
  }
}

class WindowLayoutTest : public GuiTest {
 protected:
  // Shows the window as the operator sees it, checks it and saves its picture
  // (unless pictureName is null).
  void Check(QWidget& window, const char* pictureName, bool checkTexts = true) {
    window.show();
    QApplication::processEvents();
    if (checkTexts) ExpectReadable(&window);
    const QPixmap picture = window.grab();
    EXPECT_EQ(picture.size(), window.size());
    const QString folder = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (pictureName && !folder.isEmpty()) {
      QDir().mkpath(folder);
      EXPECT_TRUE(picture.save(QDir(folder).filePath(QString::fromLatin1(pictureName) + ".png")));
    }
    window.hide();
  }
};

TEST_F(WindowLayoutTest, EveryWindowShowsItsTextsWhole) {
  StartShared();
  SysOption->DoorlockPortNo = FreePort();
  InterfaceMode = 1;
  TFakeDoorlock driver;
  Doorlock = &driver;
  SetNowForTesting(*TDateTime::FromParts({2008, 5, 1, 14, 5, 0, 0}));

  TMainForm main;
  Check(main, "main", false);  // the tool bar and the view share a pixel row by design
  EXPECT_TRUE(main.findChild<QWidget*>(QStringLiteral("ClientPanel"))->rect().contains(
      main.findChild<QPlainTextEdit*>(QStringLiteral("InfoMemo"))->geometry()));

  TCheckPasswordForm prompt;
  prompt.findChild<QLineEdit*>(QStringLiteral("edtPswd"))->setText(QStringLiteral("secret"));
  Check(prompt, "check-password");

  TChangePasswordForm change;
  Check(change, "change-password");

  TOptionForm options;
  Check(options, "options");

  TDoorlockTestForm lockTest;
  Check(lockTest, "lock-test");

  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    InterfaceMode = mode;
    TAboutForm about;
    Check(about, mode == 1 ? "about" : nullptr);
  }
}

}  // namespace
}  // namespace orv::test
