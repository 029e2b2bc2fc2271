// The member card test window: drives the member-card back-end by hand.
#pragma once

#include <QDialog>

#include <functional>

#include "gui/BackgroundCallUnit.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orv {

class TBaseMember;

// Calls the back-end off the window's thread (a device waiting for a card
// must not freeze the program): meanwhile the buttons are disabled, the
// window cannot be closed and the line under the buttons says it waits. A
// read puts the card number and password in the edits (empty where the
// back-end gave nothing), whatever the result; the line then says what the
// action did, with the back-end's reason for a failure. An exception from
// the back-end goes to the standard error box.
class TMemberTestForm : public QDialog {
  Q_OBJECT

 public:
  // The back-end must outlive the window.
  explicit TMemberTestForm(TBaseMember& Backend, QWidget* parent = nullptr);

  // -1 (hotel member card) when the list's text is exactly "酒店会员卡", else 11.
  int Channel() const;

  void OpenPortBtnClick();
  void ClosePortBtnClick();
  void beepBtnClick();
  void ReadCardBtnClick();
  void WriteCardBtnClick();

  // A back-end call is running.
  bool Busy() const;
  // Refused while Busy: the call must come back first.
  void done(int result) override;

 private:
  TBaseMember& backend_;
  QPushButton* OpenPortBtn;
  QPushButton* ClosePortBtn;
  QLineEdit* CardNoEdit;
  QLineEdit* PasswordEdit;
  QPushButton* ReadCardBtn;
  QPushButton* WriteCardBtn;
  QPushButton* beepBtn;
  QComboBox* ChannelCmb;
  QLabel* ResultLbl;  // what the last action did

  gui::TBackgroundCall* call_ = nullptr;  // owned by the window

  void ShowResult(const QString& text);
  // Runs work in the background; the text it returns goes to the result line.
  void StartCall(std::function<QString()> work, std::function<void()> after = {});
};

// Opens the test window modally for the back-end and frees it when it closes.
void ShowMemberTestForm(TBaseMember& backend);

}  // namespace orv
