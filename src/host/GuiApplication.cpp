/*
 * Sets up Qt for the windows: it creates a QApplication only when none exists, installs Qt's
 * Chinese texts and the program icon, and runs the main form modally.
 */
#include "host/GuiApplication.h"

#include <QApplication>
#include <QTranslator>

#include "gui/GuiPictures.h"
#include "gui/GuiSupport.h"
#include "host/InterfaceModeUnit.h"
#include "host/MainFormUnit.h"

namespace orv {

TGuiApplication::TGuiApplication(int& argc, char** argv) {
  // An existing QApplication is reused and ownApp_ stays null, so this object deletes only an
  // application it made itself.
  if (!QApplication::instance()) ownApp_ = std::make_unique<QApplication>(argc, argv);
  qtTranslator_ = std::make_unique<QTranslator>();
  // The result is ignored: when the texts are missing, Qt simply speaks English.
  gui::InstallQtTranslations(*qtTranslator_);
  // Windows and boxes that name no icon of their own take this one.
  QApplication::setWindowIcon(gui::ProgramIcon());
}

TGuiApplication::~TGuiApplication() = default;

void TGuiApplication::RunMainForm(const TInterfaceMode& Mode, const TModeContext& Context) {
  const auto form = std::make_unique<TMainForm>(Mode, Context);
  form->exec();
}

QString gui::ProductTitle(const TInterfaceMode& mode) { return QString::fromUtf8(mode.ProductTitle()); }

}  // namespace orv
