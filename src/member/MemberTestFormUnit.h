// The member card test window: drives the member-card back-end by hand.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orv {

class TBaseMember;

// Calls the back-end directly on the window's thread, with the busy cursor
// while it works. A read puts the card number and password in the edits
// (empty where the back-end gave nothing), whatever the result; the line
// under the buttons says what the last action did. An exception from the
// back-end goes to the standard error box.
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

  void ShowResult(const QString& text);
};

// Opens the test window modally for Member and frees it when it closes.
// Does nothing when Member is null.
void ShowMemberTestForm();

}  // namespace orv
