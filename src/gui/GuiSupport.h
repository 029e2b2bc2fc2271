// What every window uses: the application title, the one place where message
// boxes are shown, the dialog font, Qt's Chinese texts, the busy cursor and
// the text conversions. A dialog's parent is handed to it by whoever opens
// it (the main window hands itself to the password dialogs).
#pragma once

#include <exception>
#include <functional>
#include <string>

#include <QFont>
#include <QString>

class QRect;
class QTranslator;
class QWidget;

namespace orv::gui {

// The application title: captions the standard error box and the boxes that
// name no caption of their own. Set by the main window from the mode; kept
// by the QApplication (empty without one), so it lives and goes with it.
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
// the real boxes. Tests only: the program's one seam for its message boxes,
// the one piece of state here that is the process's, not the application's.
using TMessageHook = std::function<void(const TMessage&)>;
void SetMessageHookForTesting(TMessageHook hook);

// Runs an event handler's body; an exception that escapes it is shown in the
// standard error box and the window carries on.
void RunHandler(QWidget* parent, const std::function<void()>& body);

// Shrinks a resizable window that would not fit in available (a screen's
// free area, in the window's own units), leaving room for the title bar and
// frame the window manager adds, and keeps it centred there: at twice the
// scale a 1280 x 900 screen is 640 x 450, and a window taller than that puts
// its buttons or status bar off the screen. The default: the window's screen.
void FitOnScreen(QWidget& window);
void FitOnScreen(QWidget& window, const QRect& available);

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

}  // namespace orv::gui
