// The lock test window: drives the encoder by hand through the current driver.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace orv {

// Each button makes one driver call under the door-lock lock, so it never
// overlaps a request's work. The window checks and shows no result, except
// the number of a read card; outcomes are in the daily log.
class TDoorlockTestForm : public QDialog {
  Q_OBJECT

 public:
  explicit TDoorlockTestForm(QWidget* parent = nullptr);

  void OpenPortBtnClick();
  void beepBtnClick();
  void ClosePortBtnClick();
  // Issues a card as an "IssueCard" request would, with guest "Test", no
  // registration id and the typed times unshifted. A time that does not
  // convert throws before anything is issued or recorded.
  void WriteCardBtnClick();
  void ReadCardBtnClick();
  void EraseCardBtnClick();

 private:
  void FormCreate();

  QPushButton* OpenPortBtn_ = nullptr;
  QPushButton* beepBtn_ = nullptr;
  QPushButton* ClosePortBtn_ = nullptr;
  QLineEdit* RoomBuildingCodeTxt_ = nullptr;
  QLineEdit* RoomFloorCodeTxt_ = nullptr;
  QLineEdit* RoomNoTxt_ = nullptr;
  QLineEdit* CheckInDateTimeTxt_ = nullptr;
  QLineEdit* CheckOutDateTimeTxt_ = nullptr;
  QCheckBox* IsCopyCheckBox_ = nullptr;
  QPushButton* WriteCardBtn_ = nullptr;
  QLineEdit* CardNoTxt_ = nullptr;
  QPushButton* ReadCardBtn_ = nullptr;
  QPushButton* EraseCardBtn_ = nullptr;
};

// Creates the window without owner (centred on the screen), runs it modally
// and frees it. Call only while Doorlock is set.
void ShowDoorlockTestForm();

}  // namespace orv
