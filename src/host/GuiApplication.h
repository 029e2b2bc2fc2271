// The Qt side of the host: the application object that runs the main window,
// the application title, and the one place where message boxes are shown.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include <QFont>
#include <QString>

#include "host/InterfaceRunnerUnit.h"

class QApplication;
class QTranslator;
class QWidget;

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

  // Creates MainForm (which starts the listener), exec()s it until the close
  // query lets it go, and deletes it (which stops the listener), also when
  // the modal run ends by an exception, which is then rethrown.
  void RunMainForm() override;

 private:
  std::unique_ptr<QApplication> ownApp_;  // null when the QApplication is someone else's
  std::unique_ptr<QTranslator> qtTranslator_;  // installed while it lives
};

namespace gui {

// The product title of an interface mode: the main window's caption and the
// application title. Empty for a mode that is not 1, 2 or 3.
QString ProductTitle(int interfaceMode);

// The application title: captions the standard error box and the boxes that
// name no caption of their own. Set by the main window from the mode.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

enum class TMessageIcon { None, Information, Error };

struct TMessage {
  QString Caption;
  QString Text;
  TMessageIcon Icon = TMessageIcon::None;
};

// Shows a modal message box with an OK button only. Main thread only.
void ShowMessage(QWidget* parent, const QString& caption, const QString& text, TMessageIcon icon);
// The standard error box: error icon, captioned with the application title.
void ShowErrorBox(QWidget* parent, const QString& text);

// While a hook is set, no box is shown: the hook receives each message
// instead, as if the operator had pressed OK at once. An empty hook restores
// the real boxes. Tests only.
using TMessageHook = std::function<void(const TMessage&)>;
void SetMessageHookForTesting(TMessageHook hook);

// Runs an event handler's body; an exception that escapes it is shown in the
// standard error box and the window carries on.
void RunHandler(QWidget* parent, const std::function<void()>& body);

// The dialogs' text: 9 points in a CJK font present on the platform.
QFont DialogFont();

// Loads Qt's own Chinese texts (Debian: qt6-translations-l10n) from Qt's
// translations folder into translator and installs it. False when they are
// not there; Qt then speaks English.
bool InstallQtTranslations(QTranslator& translator);

// The wait cursor while it lives: the window is busy (the encoder works, a
// listing is read) and takes no clicks meanwhile.
class TBusyCursor {
 public:
  TBusyCursor();
  ~TBusyCursor();
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

inline QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::string S(const QString& text) { return text.toStdString(); }

}  // namespace gui
}  // namespace orv
