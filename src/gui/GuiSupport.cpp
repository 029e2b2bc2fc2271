#include "gui/GuiSupport.h"

#include <QMessageBox>
#include <QStringList>

namespace orv::gui {
namespace {

QString& TitleStorage() {
  static QString title;
  return title;
}

TMessageHook& HookStorage() {
  static TMessageHook hook;
  return hook;
}

QWidget*& MainWindowStorage() {
  static QWidget* window = nullptr;
  return window;
}

}  // namespace

QWidget* MainWindow() { return MainWindowStorage(); }

void SetMainWindow(QWidget* window) { MainWindowStorage() = window; }

QString ApplicationTitle() { return TitleStorage(); }

void SetApplicationTitle(const QString& title) { TitleStorage() = title; }

void ShowMessage(QWidget* parent, const QString& caption, const QString& text, TMessageIcon icon) {
  if (HookStorage()) {
    HookStorage()(TMessage{caption, text, icon});
    return;
  }
  QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
  if (icon == TMessageIcon::Information) boxIcon = QMessageBox::Information;
  if (icon == TMessageIcon::Error) boxIcon = QMessageBox::Critical;
  QMessageBox box(boxIcon, caption, text, QMessageBox::Ok, parent);
  box.setFont(DialogFont());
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
    ShowErrorBox(parent, Q(e.what()));
  } catch (...) {
    ShowErrorBox(parent, QStringLiteral("Unknown error"));
  }
}

QFont DialogFont() {
  QFont font;
  font.setFamilies(QStringList{QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                               QStringLiteral("SimSun")});
  font.setPointSize(9);
  return font;
}

}  // namespace orv::gui
