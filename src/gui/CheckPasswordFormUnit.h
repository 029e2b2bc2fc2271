// The administrator password prompt.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orv {

// Stays open until the entry, trimmed of blanks and control characters at
// both ends, equals SysOption->Password exactly, or until it is cancelled.
class TCheckPasswordForm : public QDialog {
  Q_OBJECT

 public:
  explicit TCheckPasswordForm(QWidget* parent = nullptr);

  void btnOKClick();

 private:
  QLabel* Image1_ = nullptr;
  QLabel* Label1_ = nullptr;
  QLineEdit* edtPswd_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

// Runs the prompt modally over the main window (or centred on the screen when there
// is no main window). True exactly when the right password was entered.
bool CheckPassword();

}  // namespace orv
