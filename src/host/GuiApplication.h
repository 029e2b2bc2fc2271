// The Qt side of the host: the application object that runs the main window,
// and the product title of each interface mode.
#pragma once

#include <memory>

#include <QString>

#include "host/InterfaceRunnerUnit.h"

class QApplication;

namespace orv {

// Owns the QApplication unless one already exists when it is constructed (a
// test program makes its own). argc must outlive the object, as Qt requires.
class TGuiApplication : public TApplication {
 public:
  TGuiApplication(int& argc, char** argv);
  ~TGuiApplication() override;
  TGuiApplication(const TGuiApplication&) = delete;
  TGuiApplication& operator=(const TGuiApplication&) = delete;

  // Creates MainForm (which starts the listener), exec()s it until the close
  // query lets it go, and deletes it (which stops the listener), also when
  // the modal run ends by an exception, which is then rethrown.
  void RunMainForm() override;

 private:
  std::unique_ptr<QApplication> ownApp_;  // null when the QApplication is someone else's
};

namespace gui {

// The product title of an interface mode: the main window's caption and the
// application title. Empty for a mode that is not 1, 2 or 3.
QString ProductTitle(int interfaceMode);

}  // namespace gui
}  // namespace orv
