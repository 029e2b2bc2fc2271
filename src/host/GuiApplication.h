// The Qt side of the host: the application object that runs the main window,
// and the product title of each interface mode.
#pragma once

#include <memory>

#include <QString>

#include "host/GuiModeWindowsUnit.h"
#include "host/InterfaceRunnerUnit.h"

class QApplication;
class QTranslator;

namespace orv {

// Owns the QApplication unless one already exists when it is constructed (a
// test program makes its own). argc must outlive the object, as Qt requires.
// While it lives, Qt's own texts (standard buttons, dialogs) are Chinese like
// the program's, and every window and message box carries the program icon.
class TGuiApplication : public TApplication {
 public:
  TGuiApplication(int& argc, char** argv);
  ~TGuiApplication() override;
  TGuiApplication(const TGuiApplication&) = delete;
  TGuiApplication& operator=(const TGuiApplication&) = delete;

  // Creates MainForm for the mode (which starts the listener), exec()s it
  // until the close query lets it go, and deletes it (which stops the
  // listener), also when the modal run ends by an exception, which is then
  // rethrown.
  void RunMainForm(const TInterfaceMode& Mode, const TModeContext& Context) override;
  TModeWindows* Windows() override { return &windows_; }

 private:
  std::unique_ptr<QApplication> ownApp_;  // null when the QApplication is someone else's
  std::unique_ptr<QTranslator> qtTranslator_;  // installed while it lives
  TGuiModeWindows windows_;
};

namespace gui {

// The product title of an interface mode: the main window's caption and the
// application title.
QString ProductTitle(const TInterfaceMode& mode);

}  // namespace gui
}  // namespace orv
