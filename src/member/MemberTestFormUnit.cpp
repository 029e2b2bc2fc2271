/*
 * A fixed-size dialog that drives a TBaseMember back-end by hand. It can open and close the port,
 * beep, and read or write a card on the channel picked in the list. Each button handler wraps its
 * back-end call in a lambda and gives it to StartCall. StartCall disables the controls and runs
 * the lambda through TBackgroundCall; when the call is back, it enables them again, shows the
 * returned text under the buttons and runs an optional follow-up. While a call runs, done refuses
 * to close the window. A read passes its texts to the follow-up through a shared TRead, so the
 * edits are only set after the call is back.
 */
#include "member/MemberTestFormUnit.h"

#include <memory>

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include "gui/GuiSupport.h"
#include "member/BaseMemberUnit.h"

namespace orv {
namespace {

// Channel compares the list's text with kHotelMemberCard, so these captions decide the channel
// that is sent. Any other text means 11, including one typed by hand into the editable list.
const QString kHotelMemberCard = QStringLiteral("酒店会员卡");
const QString kAllianceCard = QStringLiteral("Zarvin联盟卡");

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int left, int top) {
  auto* button = new QPushButton(caption, parent);  // owned by parent
  button->setObjectName(QString::fromLatin1(name));
  // Controls are placed at fixed pixel positions with no layout. Without auto-default, a focused
  // button does not become the dialog's default, so Enter does not press it.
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
  // Only a position is given, so the label is sized to fit its caption.
  label->adjustSize();
  return label;
}

// Texts are read as UTF-8; a null output shows as an empty edit.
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
  // The operator may type a text, but NoInsert keeps it out of the list, and Channel maps it to 11
  // unless it equals the hotel caption exactly.
  ChannelCmb->setEditable(true);
  ChannelCmb->setInsertPolicy(QComboBox::NoInsert);
  ChannelCmb->addItems({kHotelMemberCard, kAllianceCard});
  ChannelCmb->setCurrentIndex(0);
  ChannelCmb->setGeometry(150, 77, 169, 21);

  MakeLabel(this, "Label1", QStringLiteral("卡号"), 94, 133);
  MakeLabel(this, "Label2", QStringLiteral("密码:"), 94, 173);
  QLabel* label3 = MakeLabel(this, "Label3", QStringLiteral("类型"), 94, 83);
  label3->setFixedWidth(32);
  // Under the buttons: what the last action did.
  ResultLbl = MakeLabel(this, "ResultLbl", QString(), 24, 268);
  // The label starts empty, so adjustSize would leave it almost no width. A fixed 393 pixels, from
  // x 24 to 417 of the 441-pixel window, leaves room for a back-end's failure reason.
  ResultLbl->setFixedWidth(393);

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

  call_ = new gui::TBackgroundCall(this);

  // Centres the window on the primary screen's free area; with no screen it stays where Qt places
  // it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

int TMemberTestForm::Channel() const {
  return ChannelCmb->currentText() == kHotelMemberCard ? kHotelMemberChannel : kAllianceChannel;
}

void TMemberTestForm::ShowResult(const QString& text) { ResultLbl->setText(text); }

bool TMemberTestForm::Busy() const { return call_->Busy(); }

// Escape, reject and closing the window all end in done. Refusing here keeps the window, and the
// this captured by the running call, alive until the call is back.
void TMemberTestForm::done(int result) {
  if (Busy()) {
    ShowResult(QStringLiteral("正在等待读卡器…（完成后才能关闭窗口）"));
    return;
  }
  QDialog::done(result);
}

void TMemberTestForm::StartCall(std::function<QString()> work, std::function<void()> after) {
  // A second start while busy is dropped silently; the buttons are disabled then anyway.
  if (Busy()) return;
  // The channel list is frozen too (the call uses what it said), and the
  // focus comes back where it was: a disabled button must not push the focus
  // into the list, whose completion would change its text.
  QPointer<QWidget> focused = focusWidget();
  ChannelCmb->setEnabled(false);
  for (QPushButton* button : {OpenPortBtn, ClosePortBtn, ReadCardBtn, WriteCardBtn, beepBtn}) button->setEnabled(false);
  setCursor(Qt::BusyCursor);
  ShowResult(QStringLiteral("正在等待读卡器…"));
  // Shared, so the background lambda and the completion lambda each hold the string for as long as
  // they live. If work throws, it stays empty and the result line is cleared.
  auto result = std::make_shared<QString>();  // written by the call, read once it is back
  call_->Run([result, work = std::move(work)] { *result = work(); },
             [this, result, focused, after = std::move(after)](std::exception_ptr error) {
               // The controls come back before after runs and before any rethrow, so a back-end
               // exception cannot leave the window locked.
               unsetCursor();
               ChannelCmb->setEnabled(true);
               for (QPushButton* button : {OpenPortBtn, ClosePortBtn, ReadCardBtn, WriteCardBtn, beepBtn})
                 button->setEnabled(true);
               // QPointer becomes null if the widget was deleted meanwhile, so no dangling focus
               // call is made.
               if (focused) focused->setFocus();
               ShowResult(*result);
               // This runs even when work threw; a read then puts empty texts in both edits,
               // because TRead was never filled.
               if (after) after();
               // The error is rethrown inside gui::RunHandler, after the window is usable again,
               // so it reaches the standard error box.
               if (error) gui::RunHandler(this, [error] { std::rethrow_exception(error); });
             });
}

namespace {
// "写卡成功", or "写卡失败：" and the back-end's reason when it gave one.
QString ResultText(const QString& action, bool ok, const std::string& reason) {
  // For example, a failed read with reason "没有卡片" gives "读卡失败：没有卡片"; a failure with no reason
  // gives "读卡失败".
  if (ok) return action + QStringLiteral("成功");
  return reason.empty() ? action + QStringLiteral("失败") : action + QStringLiteral("失败：") + gui::Q(reason);
}
}  // namespace

void TMemberTestForm::OpenPortBtnClick() {
  StartCall([this] {
    backend_.OpenPort();
    return QStringLiteral("已打开串口");
  });
}

void TMemberTestForm::ClosePortBtnClick() {
  StartCall([this] {
    backend_.ClosePort();
    return QStringLiteral("已关闭串口");
  });
}

void TMemberTestForm::beepBtnClick() {
  StartCall([this] {
    backend_.Beep();
    return QStringLiteral("已发出 Beep");
  });
}

void TMemberTestForm::ReadCardBtnClick() {
  // The channel is taken on the window's thread before the call starts, and the list stays
  // disabled until the call is back.
  const int channel = Channel();
  struct TRead {
    QString CardNo, Password;
  };
  auto read = std::make_shared<TRead>();
  StartCall(
      [this, channel, read] {
        const char* cardNo = nullptr;
        const char* password = nullptr;
        const char* expireDate = nullptr;
        const char* guestName = nullptr;
        const char* score = nullptr;
        // Whatever the result: a failed read shows what the device left, usually nothing.
        const bool ok = backend_.ReadCard(false, &cardNo, &password, &expireDate, &guestName, &score, channel);
        // Copied at once, on the calling thread, as the back-end's contract asks.
        read->CardNo = TextOf(cardNo);
        read->Password = TextOf(password);
        // LastMessage is asked on the same thread, right after the failed call, because the
        // back-end keeps the reason per calling thread.
        return ResultText(QStringLiteral("读卡"), ok, ok ? std::string() : backend_.LastMessage());
      },
      [this, read] {
        CardNoEdit->setText(read->CardNo);
        PasswordEdit->setText(read->Password);
      });
}

void TMemberTestForm::WriteCardBtnClick() {
  // Only the card number comes from the window: the three further texts are sent empty, and the
  // password edit is not used for writing.
  const std::string cardNo = gui::S(CardNoEdit->text());
  const int channel = Channel();
  StartCall([this, cardNo, channel] {
    const bool ok = backend_.WriteCard(cardNo, "", "", "", channel);
    return ResultText(QStringLiteral("写卡"), ok, ok ? std::string() : backend_.LastMessage());
  });
}

// The dialog lives on the stack and exec runs it modally, so it is freed when exec returns.
void ShowMemberTestForm(TBaseMember& backend) {
  TMemberTestForm form(backend);
  form.exec();
}

}  // namespace orv
