/*
 * A fixed-layout Qt dialog for trying the door-lock driver by hand: opening and closing the port,
 * beeping, and issuing, reading and erasing a card. Each button hands its work to StartCall, which
 * runs it on a TBackgroundCall with every button disabled, then shows the string the work returned
 * in ResultLbl_ and passes any exception to gui::RunHandler on the window's thread. Every piece of
 * work takes TEncoderAccess::THold itself, so it waits its turn behind front-desk requests rather
 * than overlapping them. A card is issued through IssueCardHeld, so a test card gets the same
 * start time and records as a request's card. The dialog will not close while a call runs.
 */
#include "doorlock/DoorlockTestFormUnit.h"

#include <cstdint>
#include <memory>
#include <stdexcept>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "core/BaseDoorlockUnit.h"
#include "core/SysOptionUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "gui/GuiSupport.h"
#include "platform/DateTime.h"
#include "platform/Error.h"

namespace orv {

using gui::Q;
using gui::S;

namespace {

// The conversion error the operator sees for a date-time box that does not read.
class TConvertError : public TError {
 public:
  using TError::TError;
};

// Called from WriteCardBtnClick before StartCall, so the TConvertError is thrown inside that
// click's gui::RunHandler, and nothing has been issued yet.
TDateTime ConvertDateTime(const QString& text) {
  const std::string utf8 = S(text);
  const std::optional<TDateTime> value = ParseDateTime(utf8);
  if (!value) throw TConvertError("“" + utf8 + "”不是有效的日期时间，请按 YYYY-MM-DD HH:MM:SS 填写");
  return *value;
}

QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);  // owned by the window
  label->setObjectName(QString::fromLatin1(name));
  // Placed 4 pixels below the given top so its text lines up with an edit box set at the same top.
  label->move(left, top + 4);
  label->adjustSize();
  return label;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, const QString& text, int left, int top, int width) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(left, top, width, 24);
  return edit;
}

// "读卡成功", or "读卡失败：" and the driver's reason when it gave one.
std::string ResultText(const std::string& action, bool ok, const std::string& message) {
  if (ok) return action + "成功";
  // For example, ("销卡", false, "") gives "销卡失败", while ("销卡", false, "x") gives "销卡失败：x".
  return message.empty() ? action + "失败" : action + "失败：" + message;
}

}  // namespace

TDoorlockTestForm::TDoorlockTestForm(TEncoderAccess& encoder, const TSysOption& sysOption, QWidget* parent)
    : QDialog(parent), encoder_(encoder), sysOption_(sysOption) {
  setObjectName(QStringLiteral("DoorlockTestForm"));
  setWindowTitle(QStringLiteral("测试"));
  setFont(gui::DialogFont());
  setFixedSize(599, 394);

  const auto addButton = [this](const char* name, const QString& caption, int left, int top,
                                void (TDoorlockTestForm::*handler)()) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, top, 96, 28);
    // Not auto-default, so pressing Enter in the dialog does not click whichever button has focus.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this,
            [this, handler] { gui::RunHandler(this, [this, handler] { (this->*handler)(); }); });
    return button;
  };

  // Row 1: the connection to the lock software.
  OpenPortBtn_ = addButton("OpenPortBtn", QStringLiteral("打开串口"), 32, 32, &TDoorlockTestForm::OpenPortBtnClick);
  beepBtn_ = addButton("beepBtn", QStringLiteral("Beep"), 144, 32, &TDoorlockTestForm::beepBtnClick);
  ClosePortBtn_ = addButton("ClosePortBtn", QStringLiteral("关闭串口"), 256, 32, &TDoorlockTestForm::ClosePortBtnClick);

  // Row 2: the room.
  AddLabel(this, "RoomBuildingCodeLabel", QStringLiteral("楼号:"), 32, 100);
  RoomBuildingCodeTxt_ = AddEdit(this, "RoomBuildingCodeTxt", QStringLiteral("00"), 80, 100, 80);
  AddLabel(this, "RoomFloorCodeLabel", QStringLiteral("楼层:"), 192, 100);
  RoomFloorCodeTxt_ = AddEdit(this, "RoomFloorCodeTxt", QStringLiteral("01"), 240, 100, 80);
  AddLabel(this, "RoomNoLabel", QStringLiteral("房号:"), 352, 100);
  RoomNoTxt_ = AddEdit(this, "RoomNoTxt", QStringLiteral("01"), 400, 100, 80);

  // Row 3: the stay.
  AddLabel(this, "CheckInDateTimeLabel", QStringLiteral("起始时间："), 32, 164);
  CheckInDateTimeTxt_ = AddEdit(this, "CheckInDateTimeTxt", QString(), 112, 164, 176);
  AddLabel(this, "CheckOutDateTimeLabel", QStringLiteral("到"), 304, 164);
  CheckOutDateTimeTxt_ = AddEdit(this, "CheckOutDateTimeTxt", QString(), 328, 164, 176);

  // Row 4: issue.
  IsCopyCheckBox_ = new QCheckBox(QStringLiteral("复制"), this);
  IsCopyCheckBox_->setObjectName(QStringLiteral("IsCopyCheckBox"));
  IsCopyCheckBox_->setGeometry(32, 232, 72, 24);
  WriteCardBtn_ = addButton("WriteCardBtn", QStringLiteral("写卡"), 112, 230, &TDoorlockTestForm::WriteCardBtnClick);

  // Row 5: read and erase.
  AddLabel(this, "CardNoLabel", QStringLiteral("卡号"), 32, 300);
  CardNoTxt_ = AddEdit(this, "CardNoTxt", QString(), 80, 300, 176);
  ReadCardBtn_ = addButton("ReadCardBtn", QStringLiteral("读卡"), 272, 298, &TDoorlockTestForm::ReadCardBtnClick);
  EraseCardBtn_ = addButton("EraseCardBtn", QStringLiteral("销卡"), 384, 298, &TDoorlockTestForm::EraseCardBtnClick);

  // Under the buttons: what the last action did.
  ResultLbl_ = new QLabel(this);
  ResultLbl_->setObjectName(QStringLiteral("ResultLbl"));
  ResultLbl_->setGeometry(32, 348, 540, 24);

  // Parented to the window, which deletes it along with the window.
  call_ = new gui::TBackgroundCall(this);  // owned by the window
  FormCreate();
}

void TDoorlockTestForm::FormCreate() {
  const TDateTime now = Now();
  // The default stay starts an hour ago and ends 2880 minutes (two days) from now. A move that
  // leaves the valid years puts a zero TDateTime in the box instead.
  CheckInDateTimeTxt_->setText(Q(FormatDateTime(now.AddMinutes(-60).value_or(TDateTime()))));
  CheckOutDateTimeTxt_->setText(Q(FormatDateTime(now.AddMinutes(2 * 24 * 60).value_or(TDateTime()))));
}

void TDoorlockTestForm::ShowResult(const std::string& text) { ResultLbl_->setText(Q(text)); }

bool TDoorlockTestForm::Busy() const { return call_->Busy(); }

// Every way of closing the dialog passes through done. Refusing here keeps the window, which the
// finishing callback captures as this, alive until the call is back.
void TDoorlockTestForm::done(int result) {
  if (Busy()) {
    ResultLbl_->setText(QStringLiteral("正在等待发卡机…（完成后才能关闭窗口）"));
    return;
  }
  QDialog::done(result);
}

void TDoorlockTestForm::SetButtonsEnabled(bool enabled) {
  for (QPushButton* button : {OpenPortBtn_, beepBtn_, ClosePortBtn_, WriteCardBtn_, ReadCardBtn_, EraseCardBtn_})
    button->setEnabled(enabled);
}

void TDoorlockTestForm::StartCall(std::function<std::string()> work, std::function<void()> after) {
  // A click while a call runs is ignored.
  if (Busy()) return;
  QPointer<QWidget> focused = focusWidget();  // back there when the call returns: keyboard use goes on
  SetButtonsEnabled(false);
  setCursor(Qt::BusyCursor);
  ShowResult("正在等待发卡机…");
  // Shared because the work writes it on the background thread and the finishing callback reads it
  // afterwards. If the work throws, it stays empty and the label is cleared.
  auto result = std::make_shared<std::string>();  // written by the call, read once it is back
  call_->Run([result, work = std::move(work)] { *result = work(); },
             [this, result, focused, after = std::move(after)](std::exception_ptr error) {
               unsetCursor();
               SetButtonsEnabled(true);
               // The QPointer becomes null if the widget was deleted meanwhile, and then no focus
               // is set.
               if (focused) focused->setFocus();
               ShowResult(*result);
               if (after) after();
               if (error) {
                 // Buttons, cursor, focus, result and after all come first, so the window is
                 // usable again when the error is shown.
                 gui::RunHandler(this, [error] { std::rethrow_exception(error); });
               }
             });
}

void TDoorlockTestForm::OpenPortBtnClick() {
  // Capturing the encoder itself rather than this means the work touches nothing in the window.
  StartCall([&encoder = encoder_] {
    const TEncoderAccess::THold hold(encoder);
    TBaseDoorlock& driver = encoder.Doorlock();
    const bool ok = driver.Connect();
    return ResultText("打开串口", ok, driver.LastMessage());
  });
}

void TDoorlockTestForm::beepBtnClick() {
  StartCall([&encoder = encoder_] {
    const TEncoderAccess::THold hold(encoder);
    encoder.Doorlock().Beep();
    // The vendor's library has no beep of its own: the driver's Beep makes
    // no call, and the window must not claim one was made.
    return std::string("Beep：门锁库没有蜂鸣功能，未调用发卡机");
  });
}

void TDoorlockTestForm::ClosePortBtnClick() {
  StartCall([&encoder = encoder_] {
    const TEncoderAccess::THold hold(encoder);
    TBaseDoorlock& driver = encoder.Doorlock();
    // The driver reports success whatever the library said; its message
    // says when the library refused.
    const bool ok = driver.Disconnect();
    const std::string message = driver.LastMessage();
    // For example, Disconnect returns true but the library gave a message: the label reads
    // "关闭串口失败：" followed by that message.
    return ok && message.empty() ? std::string("已关闭串口") : ResultText("关闭串口", false, message);
  });
}

void TDoorlockTestForm::WriteCardBtnClick() {
  // Read on the window's thread, before anything runs: a time that does
  // not convert stops here with nothing issued or recorded.
  TIssueCardArgs args;
  args.RoomBuildingCode = S(RoomBuildingCodeTxt_->text());
  args.RoomFloorCode = S(RoomFloorCodeTxt_->text());
  args.RoomNo = S(RoomNoTxt_->text());
  args.CheckInTime = ConvertDateTime(CheckInDateTimeTxt_->text());
  args.CheckOutTime = ConvertDateTime(CheckOutDateTimeTxt_->text());
  args.IsCopy = IsCopyCheckBox_->isChecked();
  // RegisterId stays empty, so the issue record carries an empty one.
  args.GuestName = "Test";
  StartCall([args, &encoder = encoder_, &sysOption = sysOption_] {
    int64_t cardNo = 0;
    // The driver's message is read in the same hold as the card: once the
    // lock is let go, the next request's outcome replaces it.
    const TEncoderAccess::THold hold(encoder);
    // With no connection given, the check for a client that has gone is skipped. A TRequestError
    // from the start time comes back as the call's error.
    const bool ok = IssueCardHeld(encoder, sysOption, args, cardNo);
    const std::string message = encoder.Doorlock().LastMessage();
    const std::string room = args.RoomBuildingCode + args.RoomFloorCode + args.RoomNo;
    return ok ? "写卡成功，房间 " + room + "，卡号 " + std::to_string(cardNo) : ResultText("写卡", false, message);
  });
}

void TDoorlockTestForm::ReadCardBtnClick() {
  // Shared so the after step, on the window's thread, reads the number the work wrote. It runs
  // even on failure, and the box then shows whatever the driver left there, 0 if it left it
  // untouched.
  auto cardNo = std::make_shared<int64_t>(0);
  StartCall(
      [cardNo, &encoder = encoder_] {
        const TEncoderAccess::THold hold(encoder);
        TBaseDoorlock& driver = encoder.Doorlock();
        const bool ok = driver.ReadCard(*cardNo);
        return ok ? "读卡成功，卡号 " + std::to_string(*cardNo) : ResultText("读卡", false, driver.LastMessage());
      },
      [this, cardNo] { CardNoTxt_->setText(QString::number(*cardNo)); });
}

void TDoorlockTestForm::EraseCardBtnClick() {
  StartCall([&encoder = encoder_] {
    const TEncoderAccess::THold hold(encoder);
    TBaseDoorlock& driver = encoder.Doorlock();
    const bool ok = driver.EraseCard();
    return ResultText("销卡", ok, driver.LastMessage());
  });
}

void ShowDoorlockTestForm(TEncoderAccess& encoder, const TSysOption& sysOption) {
  const auto form = std::make_unique<TDoorlockTestForm>(encoder, sysOption);
  // exec returns only through done, which refuses while a call runs, so the unique_ptr deletes the
  // form with no call still running.
  form->exec();
}

}  // namespace orv
