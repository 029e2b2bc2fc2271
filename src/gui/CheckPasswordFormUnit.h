// The administrator password prompt.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orv {

class TSysOption;

// Stays open until the entry, trimmed of blanks and control characters at
// both ends, equals the system options' Password exactly, or until it is
// cancelled.
class TCheckPasswordForm : public QDialog {
  Q_OBJECT

 public:
  // sysOption outlives the dialog.
  explicit TCheckPasswordForm(const TSysOption& sysOption, QWidget* parent = nullptr);

  void btnOKClick();

 private:
  QLabel* Image1_ = nullptr;
  QLabel* Label1_ = nullptr;
  QLineEdit* edtPswd_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  const TSysOption& sysOption_;
};

// Runs the prompt modally over parent, the main window (or centred on the
// screen when it is null). True exactly when the right password was entered.
bool CheckPassword(const TSysOption& sysOption, QWidget* parent);

}  // namespace orv
