/*
 * Builds the modal dialog for changing the administrator password: two masked entries, OK and
 * Cancel. OK goes through RunHandler into btnOKClick, which compares the trimmed entries and
 * writes a copy of the options, holding the new password, to the ini file. Only after that write
 * does it set the password on the options object the dialog holds by reference.
 * ShowChangePasswordForm owns the dialog for exactly one modal run.
 */
#include "gui/ChangePasswordFormUnit.h"

#include <memory>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/SysOptionUnit.h"
#include "gui/GuiPictures.h"
#include "gui/GuiSupport.h"
#include "platform/Text.h"

namespace orv {

namespace {
// The entry is 137 pixels wide at x 176; top puts it on its label's row, four pixels above the
// label (28 against 32, 64 against 68).
QLineEdit* MakePasswordEdit(QWidget* parent, const char* name, int top) {
  auto* edit = new QLineEdit(parent);  // owned by the dialog
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(176, top, 137, 20);
  edit->setEchoMode(QLineEdit::Password);
  edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"
  return edit;
}

// adjustSize fits the label to its text, so only its top-left corner is given here.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(left, top);
  label->adjustSize();
  return label;
}
}  // namespace

TChangePasswordForm::TChangePasswordForm(TSysOption& sysOption, QWidget* parent)
    : QDialog(parent), sysOption_(sysOption) {
  setObjectName(QStringLiteral("ChangePasswordForm"));
  setWindowTitle(QStringLiteral("更改管理员密码"));
  setFont(gui::DialogFont());
  setFixedSize(346, 163);

  Image1_ = new QLabel(this);
  Image1_->setObjectName(QStringLiteral("Image1"));
  Image1_->setGeometry(28, 24, 48, 48);
  Image1_->setPixmap(gui::KeyPicture(48));

  Label1_ = MakeLabel(this, "Label1", QStringLiteral("新密码："), 124, 32);
  Label2_ = MakeLabel(this, "Label2", QStringLiteral("新密码确认："), 100, 68);
  edtPswd_ = MakePasswordEdit(this, "edtPswd", 28);
  edtConfirmPswd_ = MakePasswordEdit(this, "edtConfirmPswd", 64);
  // Tab order runs new password, confirmation, OK, Cancel, completed by the two calls below.
  setTabOrder(edtPswd_, edtConfirmPswd_);

  btnOK_ = new QPushButton(QStringLiteral("确定"), this);
  btnOK_->setObjectName(QStringLiteral("btnOK"));
  btnOK_->setGeometry(154, 116, 73, 23);
  btnOK_->setDefault(true);
  // Routed through RunHandler so that an exception from btnOKClick, such as a failed SaveToIni, is
  // shown in the error box while the dialog stays open.
  connect(btnOK_, &QPushButton::clicked, this, [this] { gui::RunHandler(this, [this] { btnOKClick(); }); });

  btnCancel_ = new QPushButton(QStringLiteral("取消"), this);
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  btnCancel_->setGeometry(242, 116, 73, 23);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  setTabOrder(edtConfirmPswd_, btnOK_);
  setTabOrder(btnOK_, btnCancel_);

  edtPswd_->setFocus();
}

void TChangePasswordForm::btnOKClick() {
  // Both entries are trimmed before the comparison, so "abc " and " abc" match; two empty entries
  // also match and store an empty password.
  const std::string password = TrimCopy(gui::S(edtPswd_->text()));
  const std::string confirmed = TrimCopy(gui::S(edtConfirmPswd_->text()));
  if (password != confirmed) {
    gui::ShowMessage(this, QStringLiteral("提示"), QStringLiteral("您两次输入的密码不一致，请重新输入！"),
                     gui::TMessageIcon::Error);
    return;
  }
  // The new password is put in force only once the file holds it: a failed
  // write leaves the dialog open (the caller shows the error) and the old
  // password in force, as in the file.
  TSysOption saved = sysOption_;
  saved.Password = password;
  // If this throws, only the copy holds the new password, so sysOption_ and the file still agree
  // on the old one.
  saved.SaveToIni();
  sysOption_.Password = password;
  gui::ShowMessage(this, QStringLiteral("提示"), QStringLiteral("管理员密码更改成功！"),
                   gui::TMessageIcon::Information);
  accept();
}

void ShowChangePasswordForm(TSysOption& sysOption, QWidget* parent) {
  // The unique_ptr deletes the dialog as soon as exec returns; the result is not needed because
  // btnOKClick has already saved and set the password.
  const auto form = std::make_unique<TChangePasswordForm>(sysOption, parent);
  form->exec();
}

}  // namespace orv
