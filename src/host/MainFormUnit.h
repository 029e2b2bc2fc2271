// The program's one main window: the activity view, the menu and tool bar
// with the five actions, and the listener it owns for its whole life.
#pragma once

#include <string>

#include <QDialog>

#include "core/MessageHandlerUnit.h"
#include "host/RequestListenerUnit.h"

class QAction;
class QMenuBar;
class QPlainTextEdit;
class QStatusBar;
class QToolBar;
class QWidget;

namespace orv {

// Runs modally (exec) for the whole life of the interface. Construction is
// the creation handler: captions by InterfaceMode, then the listener starts
// (a bind failure is shown in the error box and the window opens all the
// same). Every way of closing asks for the administrator password first.
// Destruction stops the listener. Main thread only.
class TMainForm : public QDialog {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // The close query: the window closes only when CheckPassword agrees.
  // Esc, the title bar, Alt+F4 and the Exit action all end up here.
  void done(int result) override;

  void OptionActionExecute();
  void TestActionExecute();
  void ChangePasswordActionExecute();
  void AboutActionExecute();
  void ExitActionExecute();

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

   private:
    QPlainTextEdit* memo_ = nullptr;  // owned by the window, which outlives every use
  };

  void CreateActions();
  void CreateMenu();
  void CreateClientArea();
  void FormCreate();
  void FormDestroy();

  QMenuBar* MainMenu_ = nullptr;
  QWidget* ClientPanel_ = nullptr;
  QToolBar* ToolBar_ = nullptr;
  QPlainTextEdit* InfoMemo_ = nullptr;
  QStatusBar* StatusBar_ = nullptr;
  QAction* ExitAction_ = nullptr;
  QAction* OptionAction_ = nullptr;
  QAction* ChangePasswordAction_ = nullptr;
  QAction* AboutAction_ = nullptr;
  QAction* TestAction_ = nullptr;

  // The view outlives the listener: handlers hold it until the listener has
  // stopped, which the destructor does before any member goes.
  TMemoView view_;
  TRequestListener listener_;
};

}  // namespace orv
