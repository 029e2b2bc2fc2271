#include "host/GuiApplication.h"

#include <QApplication>

#include "gui/GuiSupport.h"
#include "host/InterfaceModeUnit.h"
#include "host/MainFormUnit.h"

namespace orv {

TGuiApplication::TGuiApplication(int& argc, char** argv) {
  if (!QApplication::instance()) ownApp_ = std::make_unique<QApplication>(argc, argv);
}

TGuiApplication::~TGuiApplication() = default;

void TGuiApplication::RunMainForm() {
  // The main window must never point at a freed window, whichever way we leave.
  struct TMainFormScope {
    std::unique_ptr<TMainForm> form;
    ~TMainFormScope() {
      form.reset();
      gui::SetMainWindow(nullptr);
    }
  } scope;
  scope.form = std::make_unique<TMainForm>();
  gui::SetMainWindow(scope.form.get());
  scope.form->exec();
}

QString gui::ProductTitle(int interfaceMode) {
  const TInterfaceModeInfo* mode = FindInterfaceMode(interfaceMode);
  return mode ? QString::fromUtf8(mode->ProductTitle) : QString();
}

}  // namespace orv
