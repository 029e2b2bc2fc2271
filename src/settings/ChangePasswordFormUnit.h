// The administrator password change.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orv {

// Both entries are trimmed of blanks and control characters at both ends and
// must then be equal; the new password is in force at once and saved with
// the system options. Asks neither for the old password nor for any length.
class TChangePasswordForm : public QDialog {
  Q_OBJECT

 public:
  explicit TChangePasswordForm(QWidget* parent = nullptr);

  // Closes the dialog only after the password has been set and saved. When
  // saving fails the error escapes (the caller shows it) and the dialog stays
  // open, with the new password already in force in memory.
  void btnOKClick();

 private:
  QLabel* Image1_ = nullptr;
  QLabel* Label1_ = nullptr;
  QLabel* Label2_ = nullptr;
  QLineEdit* edtPswd_ = nullptr;
  QLineEdit* edtConfirmPswd_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

// Runs the change dialog modally over MainForm.
void ShowChangePasswordForm();

}  // namespace orv
