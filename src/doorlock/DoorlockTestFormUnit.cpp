#include "doorlock/DoorlockTestFormUnit.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/BaseDoorlockUnit.h"
#include "core/SharedObjectsUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "gui/GuiSupport.h"
#include "platform/DateTime.h"

namespace orv {

using gui::Q;
using gui::S;

namespace {

// The conversion error the operator sees for a date-time box that does not read.
class TConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

TDateTime ConvertDateTime(const QString& text) {
  const std::string utf8 = S(text);
  const std::optional<TDateTime> value = ParseDateTime(utf8);
  if (!value) throw TConvertError("'" + utf8 + "' is not a valid date and time");
  return *value;
}

QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);  // owned by the window
  label->setObjectName(QString::fromLatin1(name));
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

}  // namespace

TDoorlockTestForm::TDoorlockTestForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DoorlockTestForm"));
  setWindowTitle(QStringLiteral("测试"));
  setFont(gui::DialogFont());
  setFixedSize(599, 394);

  const auto addButton = [this](const char* name, const QString& caption, int left, int top,
                                void (TDoorlockTestForm::*handler)()) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, top, 96, 28);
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

  FormCreate();
}

void TDoorlockTestForm::FormCreate() {
  const TDateTime now = Now();
  CheckInDateTimeTxt_->setText(Q(FormatDateTime(now.AddMinutes(-60).value_or(TDateTime()))));
  CheckOutDateTimeTxt_->setText(Q(FormatDateTime(now.AddMinutes(2 * 24 * 60).value_or(TDateTime()))));
}

void TDoorlockTestForm::OpenPortBtnClick() {
  const std::lock_guard<TDoorlockRequestLock> lock(DoorlockRequestLock());
  if (Doorlock) Doorlock->Connect();
}

void TDoorlockTestForm::beepBtnClick() {
  const std::lock_guard<TDoorlockRequestLock> lock(DoorlockRequestLock());
  if (Doorlock) Doorlock->Beep();
}

void TDoorlockTestForm::ClosePortBtnClick() {
  const std::lock_guard<TDoorlockRequestLock> lock(DoorlockRequestLock());
  if (Doorlock) Doorlock->Disconnect();
}

void TDoorlockTestForm::WriteCardBtnClick() {
  TIssueCardArgs args;
  args.RoomBuildingCode = S(RoomBuildingCodeTxt_->text());
  args.RoomFloorCode = S(RoomFloorCodeTxt_->text());
  args.RoomNo = S(RoomNoTxt_->text());
  args.CheckInTime = ConvertDateTime(CheckInDateTimeTxt_->text());
  args.CheckOutTime = ConvertDateTime(CheckOutDateTimeTxt_->text());
  args.IsCopy = IsCopyCheckBox_->isChecked();
  args.GuestName = "Test";
  int64_t cardNo = 0;
  IssueCardUnderLock(args, cardNo);  // takes the door-lock lock itself
}

void TDoorlockTestForm::ReadCardBtnClick() {
  int64_t cardNo = 0;
  {
    const std::lock_guard<TDoorlockRequestLock> lock(DoorlockRequestLock());
    if (Doorlock) Doorlock->ReadCard(cardNo);
  }
  CardNoTxt_->setText(QString::number(cardNo));
}

void TDoorlockTestForm::EraseCardBtnClick() {
  const std::lock_guard<TDoorlockRequestLock> lock(DoorlockRequestLock());
  if (Doorlock) Doorlock->EraseCard();
}

void ShowDoorlockTestForm() {
  const auto form = std::make_unique<TDoorlockTestForm>();
  form->exec();
}

}  // namespace orv
