// The program's one main window: the activity view, the menu and tool bar
// with the five actions, and the listener it owns for its whole life.
#pragma once


#include <cstdint>
#include <optional>
#include <string>

#include <QDialog>

#include "core/MessageHandlerUnit.h"
#include "net/RequestListenerUnit.h"
#include "host/GuiModeWindowsUnit.h"
#include "host/InterfaceModeUnit.h"
#include "host/ServiceStatusUnit.h"
#include "platform/Mutex.h"

class QAction;
class QLabel;
class QMenuBar;
class QPlainTextEdit;
class QStatusBar;
class QTimer;
class QToolBar;
class QWidget;

namespace orv {

class TInterfaceMode;

// Runs modally (exec) for the whole life of the interface. Construction is
// the creation handler: captions by the mode, then the listener starts
// (a bind failure is shown in the error box and in the status bar, and the
// window opens all the same). Every way of closing asks for the
// administrator password first. Destruction stops the listener. Main thread
// only.
//
// The status bar shows the mode and its port, whether it listens (and why
// not), the requests served and, in door-lock mode, the last card issued for
// a request and the records held back; it is brought up to date twice a
// second. Not listening and records held back stand out, with a tooltip
// saying what to do. A port that could not be listened on is tried again
// every few seconds; the start line says when it listens.
class TMainForm : public QDialog {
  Q_OBJECT

 public:
  // mode and context outlive the window.
  TMainForm(const TInterfaceMode& mode, const TModeContext& context, QWidget* parent = nullptr);
  ~TMainForm() override;

  // The close query: the window closes only when CheckPassword agrees.
  // Esc, the title bar, Alt+F4 and the Exit action all end up here.
  void done(int result) override;

  void OptionActionExecute();
  void TestActionExecute();
  void ChangePasswordActionExecute();
  void AboutActionExecute();
  void ExitActionExecute();
  // 工具 → 发卡记录: the issue records window, without a password.
  void RecordsActionExecute();

  // The status bar's state now, and the bar brought up to date with it.
  TServiceStatus Status() const;
  void RefreshStatusBar();

  const TRequestListener& Listener() const { return listener_; }
  // The activity view as the listener and the handlers hold it.
  TActivityView& View() { return view_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The activity view as the listener sees it. Lines are appended on the
  // window's thread only; from any other thread they are queued to it.
  class TMemoView : public TActivityView {
   public:
    void Attach(QPlainTextEdit* memo) { memo_ = memo; }
    void AppendLine(const std::string& line) override;
    // Kept for the status bar; any thread.
    void CardIssued(const TIssuedCard& card) override EXCLUDES(mutex_);
    std::optional<TIssuedCard> LastCard() const EXCLUDES(mutex_);
    // How many cards requests have tried to issue (the records window reads
    // its list again when this changes).
    uint64_t CardsIssued() const EXCLUDES(mutex_);

   private:
    QPlainTextEdit* memo_ = nullptr;  // owned by the window, which outlives every use
    mutable TMutex mutex_;
    std::optional<TIssuedCard> lastCard_ GUARDED_BY(mutex_);
    uint64_t cardsIssued_ GUARDED_BY(mutex_) = 0;
  };

  void CreateActions();
  void CreateMenu();
  void CreateClientArea();
  void FormCreate();
  void FormDestroy();
  // While the port is busy: tries to listen again (every few seconds).
  void RetryListening();

  QMenuBar* MainMenu_ = nullptr;
  QWidget* ClientPanel_ = nullptr;
  QToolBar* ToolBar_ = nullptr;
  QPlainTextEdit* InfoMemo_ = nullptr;
  QStatusBar* StatusBar_ = nullptr;
  QLabel* ModeStatusLbl_ = nullptr;
  QLabel* ListenStatusLbl_ = nullptr;
  QLabel* RequestsStatusLbl_ = nullptr;
  QLabel* LastCardStatusLbl_ = nullptr;
  QLabel* WaitingStatusLbl_ = nullptr;
  QAction* RecordsAction_ = nullptr;
  std::string listenError_;  // why the listener does not run, when it failed to start
  QTimer* retryTimer_ = nullptr;  // runs while the listener does not
  QAction* ExitAction_ = nullptr;
  QAction* OptionAction_ = nullptr;
  QAction* ChangePasswordAction_ = nullptr;
  QAction* AboutAction_ = nullptr;
  QAction* TestAction_ = nullptr;

  const TInterfaceMode& mode_;
  const TModeContext context_;
  // What the mode's Test action opens; the message box is the window's.
  TGuiModeWindows windows_;
  // The view outlives the listener: handlers hold it until the listener has
  // stopped, which the destructor does before any member goes.
  TMemoView view_;
  TRequestListener listener_;
};

}  // namespace orv
