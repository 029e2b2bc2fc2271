/*
 * Shared window helpers. The title is a dynamic property of the QCoreApplication instance, so it
 * exists only while the application does. ShowMessage is the one place where message boxes are
 * built, and ShowErrorBox and RunHandler both end there. A test hook, kept in a function-local
 * static, can take the messages instead of a box. FitOnScreen shrinks a window to an area and
 * centres it there.
 */
#include "gui/GuiSupport.h"

#include <algorithm>

#include <QApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QStringList>
#include <QTranslator>

#include "gui/GuiPictures.h"

namespace orv::gui {
namespace {

// The QApplication's property that holds the title.
constexpr char kTitleProperty[] = "orvApplicationTitle";

TMessageHook& HookStorage() {
  // Built on first use and empty until SetMessageHookForTesting stores a hook.
  static TMessageHook hook;
  return hook;
}

}  // namespace

QString ApplicationTitle() {
  const QCoreApplication* const app = QCoreApplication::instance();
  return app ? app->property(kTitleProperty).toString() : QString();
}

void SetApplicationTitle(const QString& title) {
  if (QCoreApplication* const app = QCoreApplication::instance()) app->setProperty(kTitleProperty, title);
}

void ShowMessage(QWidget* parent, const QString& caption, const QString& text, TMessageIcon icon) {
  // While a hook is set, the message goes to it and no box is built, as if OK had been pressed at
  // once.
  if (HookStorage()) {
    HookStorage()(TMessage{caption, text, icon});
    return;
  }
  // TMessageIcon::None keeps NoIcon; the other two values map to Information and Critical.
  QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
  if (icon == TMessageIcon::Information) boxIcon = QMessageBox::Information;
  if (icon == TMessageIcon::Error) boxIcon = QMessageBox::Critical;
  QMessageBox box(boxIcon, caption, text, QMessageBox::Ok, parent);
  box.setFont(DialogFont());
  box.setWindowIcon(ProgramIcon());
  box.exec();
}

void ShowErrorBox(QWidget* parent, const QString& text) {
  ShowMessage(parent, ApplicationTitle(), text, TMessageIcon::Error);
}

void SetMessageHookForTesting(TMessageHook hook) { HookStorage() = std::move(hook); }

void RunHandler(QWidget* parent, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    // e.what() is read as UTF-8 through Q.
    ShowErrorBox(parent, Q(e.what()));
  } catch (...) {
    ShowErrorBox(parent, QStringLiteral("未知错误"));
  }
}

bool InstallQtTranslations(QTranslator& translator) {
  // Always Chinese, whatever the system's language: every other text of the
  // program is.
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  // With the Chinese locale, the "qtbase" name and "_" as prefix, load looks for files such as
  // qtbase_zh_CN.qm in Qt's translations folder, then less specific names.
  if (!translator.load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  return QCoreApplication::installTranslator(&translator);
}

// Qt stacks override cursors, so nested TBusyCursor objects each restore one level as they go.
TBusyCursor::TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

TBusyCursor::~TBusyCursor() { QApplication::restoreOverrideCursor(); }

void FitOnScreen(QWidget& window) {
  if (const QScreen* screen = window.screen()) FitOnScreen(window, screen->availableGeometry());
}

void FitOnScreen(QWidget& window, const QRect& available) {
  // Room for what the window manager draws around the window.
  constexpr int kFrameWidth = 16;
  constexpr int kFrameHeight = 40;
  // For example, an available 640 x 450 gives a room of 624 x 410, and a 700 x 500 window becomes
  // 624 x 410 unless its minimum size is larger, which wins. max(1, ...) keeps the room positive
  // on a tiny area.
  const QSize room(std::max(1, available.width() - kFrameWidth), std::max(1, available.height() - kFrameHeight));
  const QSize fitted = window.size().boundedTo(room).expandedTo(window.minimumSize());
  if (fitted != window.size()) window.resize(fitted);
  // The window is moved to the centre even when its size is kept.
  QRect placed(QPoint(0, 0), fitted);
  placed.moveCenter(available.center());
  window.move(placed.topLeft());
}

QFont DialogFont() {
  QFont font;
  font.setFamilies(QStringList{QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                               QStringLiteral("SimSun")});
  font.setPointSize(9);
  return font;
}

}  // namespace orv::gui
