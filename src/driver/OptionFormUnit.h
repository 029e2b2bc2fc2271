// The lock options dialog: edits the encoder settings held in the lock options (TOption).
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orv {

class TOption;

// Filled from the options when created; OK copies the texts back unchecked, saves
// them to Option.ini and asks for a restart; Cancel (or any other way of
// closing) changes nothing.
class TOptionForm : public QDialog {
  Q_OBJECT

 public:
  // option outlives the dialog.
  explicit TOptionForm(TOption& option, QWidget* parent = nullptr);

  // Puts the lock software's usual location into the path box when the
  // operator chooses "ACCESS" or "MSSQL" from the list; typed text keeps it.
  void DBFlagNameCmbChange();
  // The new values reach the options only once Option.ini holds them. When the
  // file cannot be written the error escapes (the caller shows it), the
  // dialog stays open and the options keep their values.
  void OKBtnClick();

 private:
  void FormCreate();

  TOption& option_;
  QComboBox* DBFlagNameCmb_ = nullptr;
  QLineEdit* ServerEdit_ = nullptr;
  QComboBox* SoftwareNameCmb_ = nullptr;
  QComboBox* PortNameCmb_ = nullptr;
  QLineEdit* CommonDoorEdit_ = nullptr;
  QLineEdit* LiftFloorEdit_ = nullptr;
  QPushButton* OKBtn_ = nullptr;
  QPushButton* CancelBtn_ = nullptr;
};

// Creates the dialog without owner (centred on the screen), runs it modally
// and frees it. The driver's ShowOptions reaches it through a hook that the
// program's main sets.
void ShowOptionForm(TOption& option);

}  // namespace orv
