// The lock test window: drives the encoder by hand through the current driver.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "gui/BackgroundCallUnit.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orv {

class TEncoderAccess;
class TSysOption;

// Each button makes one driver call under the door-lock lock, so it never
// overlaps a request's work. The call runs off the window's thread: an
// encoder waiting for a card (or requests ahead of it holding the lock) may
// take minutes, and meanwhile every window keeps painting and the main
// window keeps counting. While it runs, the buttons are disabled, the window
// cannot be closed and the line under the buttons says it waits; then that
// line says what really happened, with the driver's own message for a
// failure (the daily log has the same). A read card's number goes to the
// card number box whether or not the read succeeded.
class TDoorlockTestForm : public QDialog {
  Q_OBJECT

 public:
  // Both objects outlive the window.
  TDoorlockTestForm(TEncoderAccess& encoder, const TSysOption& sysOption, QWidget* parent = nullptr);

  void OpenPortBtnClick();
  void beepBtnClick();
  void ClosePortBtnClick();
  // Issues a card as an "IssueCard" request would, with guest "Test", no
  // registration id and the typed times unshifted. A time that does not
  // convert throws before anything is issued or recorded.
  void WriteCardBtnClick();
  void ReadCardBtnClick();
  void EraseCardBtnClick();

  // A driver call is running.
  bool Busy() const;
  // Refused while Busy: the call must come back first.
  void done(int result) override;

 private:
  void FormCreate();
  // Runs work (under the door-lock lock where it takes it) in the
  // background; its result text goes to the line under the buttons.
  void StartCall(std::function<std::string()> work, std::function<void()> after = {});
  void ShowResult(const std::string& text);
  void SetButtonsEnabled(bool enabled);

  TEncoderAccess& encoder_;
  const TSysOption& sysOption_;
  gui::TBackgroundCall* call_ = nullptr;  // owned by the window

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
  QLabel* ResultLbl_ = nullptr;  // what the last action did
};

// Creates the window without owner (centred on the screen), runs it modally
// and frees it.
void ShowDoorlockTestForm(TEncoderAccess& encoder, const TSysOption& sysOption);

}  // namespace orv
