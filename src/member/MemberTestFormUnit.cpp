#include "member/MemberTestFormUnit.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "core/SharedObjectsUnit.h"
#include "gui/GuiSupport.h"
#include "member/BaseMemberUnit.h"

namespace orv {
namespace {

const QString kHotelMemberCard = QStringLiteral("酒店会员卡");
const QString kAllianceCard = QStringLiteral("Zarvin联盟卡");

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int left, int top) {
  auto* button = new QPushButton(caption, parent);  // owned by parent
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(left, top, 75, 25);
  button->setAutoDefault(false);
  return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int left, int top) {
  auto* edit = new QLineEdit(parent);  // owned by parent
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(left, top, 169, 21);
  return edit;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int left, int top) {
  auto* label = new QLabel(caption, parent);  // owned by parent
  label->setObjectName(QString::fromLatin1(name));
  label->move(left, top);
  label->adjustSize();
  return label;
}

QString TextOf(const char* output) { return output ? QString::fromUtf8(output) : QString(); }

}  // namespace

TMemberTestForm::TMemberTestForm(TBaseMember& Backend, QWidget* parent) : QDialog(parent), backend_(Backend) {
  setObjectName(QStringLiteral("MemberTestForm"));
  setWindowTitle(QStringLiteral("测试"));
  QFont font = gui::DialogFont();
  font.setPointSize(8);
  setFont(font);
  setFixedSize(441, 311);

  OpenPortBtn = MakeButton(this, "OpenPortBtn", QStringLiteral("打开串口"), 24, 16);
  ClosePortBtn = MakeButton(this, "ClosePortBtn", QStringLiteral("关闭串口"), 296, 16);
  CardNoEdit = MakeEdit(this, "CardNoEdit", 150, 125);
  PasswordEdit = MakeEdit(this, "PasswordEdit", 150, 165);
  ReadCardBtn = MakeButton(this, "ReadCardBtn", QStringLiteral("读卡"), 118, 221);
  WriteCardBtn = MakeButton(this, "WriteCardBtn", QStringLiteral("写卡"), 238, 221);
  beepBtn = MakeButton(this, "beepBtn", QStringLiteral("Beep"), 160, 16);

  ChannelCmb = new QComboBox(this);  // owned by the window
  ChannelCmb->setObjectName(QStringLiteral("ChannelCmb"));
  ChannelCmb->setEditable(true);
  ChannelCmb->setInsertPolicy(QComboBox::NoInsert);
  ChannelCmb->addItems({kHotelMemberCard, kAllianceCard});
  ChannelCmb->setCurrentIndex(0);
  ChannelCmb->setGeometry(150, 77, 169, 21);

  MakeLabel(this, "Label1", QStringLiteral("卡号"), 94, 133);
  MakeLabel(this, "Label2", QStringLiteral("密码:"), 94, 173);
  QLabel* label3 = MakeLabel(this, "Label3", QStringLiteral("类型"), 94, 83);
  label3->setFixedWidth(32);

  setTabOrder(OpenPortBtn, ClosePortBtn);
  setTabOrder(ClosePortBtn, CardNoEdit);
  setTabOrder(CardNoEdit, PasswordEdit);
  setTabOrder(PasswordEdit, ReadCardBtn);
  setTabOrder(ReadCardBtn, WriteCardBtn);
  setTabOrder(WriteCardBtn, beepBtn);
  setTabOrder(beepBtn, ChannelCmb);

  connect(OpenPortBtn, &QPushButton::clicked, this, &TMemberTestForm::OpenPortBtnClick);
  connect(ClosePortBtn, &QPushButton::clicked, this, &TMemberTestForm::ClosePortBtnClick);
  connect(beepBtn, &QPushButton::clicked, this, &TMemberTestForm::beepBtnClick);
  connect(ReadCardBtn, &QPushButton::clicked, this, &TMemberTestForm::ReadCardBtnClick);
  connect(WriteCardBtn, &QPushButton::clicked, this, &TMemberTestForm::WriteCardBtnClick);

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

int TMemberTestForm::Channel() const {
  return ChannelCmb->currentText() == kHotelMemberCard ? kHotelMemberChannel : kAllianceChannel;
}

void TMemberTestForm::OpenPortBtnClick() {
  gui::RunHandler(this, [this] { backend_.OpenPort(); });
}

void TMemberTestForm::ClosePortBtnClick() {
  gui::RunHandler(this, [this] { backend_.ClosePort(); });
}

void TMemberTestForm::beepBtnClick() {
  gui::RunHandler(this, [this] { backend_.Beep(); });
}

void TMemberTestForm::ReadCardBtnClick() {
  gui::RunHandler(this, [this] {
    const int channel = Channel();
    const char* cardNo = nullptr;
    const char* password = nullptr;
    const char* expireDate = nullptr;
    const char* guestName = nullptr;
    const char* score = nullptr;
    // Whatever the result: a failed read shows what the device left, usually nothing.
    backend_.ReadCard(false, &cardNo, &password, &expireDate, &guestName, &score, channel);
    CardNoEdit->setText(TextOf(cardNo));
    PasswordEdit->setText(TextOf(password));
  });
}

void TMemberTestForm::WriteCardBtnClick() {
  gui::RunHandler(this, [this] {
    backend_.WriteCard(gui::S(CardNoEdit->text()), "", "", "", Channel());
  });
}

void ShowMemberTestForm() {
  if (!Member) return;
  TMemberTestForm form(*Member);
  form.exec();
}

}  // namespace orv
