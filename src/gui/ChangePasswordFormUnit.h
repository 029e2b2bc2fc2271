// The administrator password change.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orv {

class TSysOption;

// Both entries are trimmed of blanks and control characters at both ends and
// must then be equal; the new password is saved with the system options and
// in force at once. Asks neither for the old password nor for any length.
class TChangePasswordForm : public QDialog {
  Q_OBJECT

 public:
  // sysOption outlives the dialog.
  explicit TChangePasswordForm(TSysOption& sysOption, QWidget* parent = nullptr);

  // Closes the dialog only after the password has been saved and set. When
  // saving fails the error escapes (the caller shows it), the dialog stays
  // open and the old password stays in force, as in the file.
  void btnOKClick();

 private:
  QLabel* Image1_ = nullptr;
  QLabel* Label1_ = nullptr;
  QLabel* Label2_ = nullptr;
  QLineEdit* edtPswd_ = nullptr;
  QLineEdit* edtConfirmPswd_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  TSysOption& sysOption_;
};

// Runs the change dialog modally over parent, the main window.
void ShowChangePasswordForm(TSysOption& sysOption, QWidget* parent);

}  // namespace orv
