/*
 * Builds the administrator password prompt, and CheckPassword runs it modally and reports whether
 * it was accepted. OK goes through RunHandler into btnOKClick, which compares the trimmed entry
 * with sysOption_.Password and accepts on equality. On a mismatch it shows an error box and leaves
 * the dialog open for another try. The options are only read, through the reference the dialog
 * keeps.
 */
#include "gui/CheckPasswordFormUnit.h"

#include <memory>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/SysOptionUnit.h"
#include "gui/GuiPictures.h"
#include "gui/GuiSupport.h"
#include "platform/Text.h"

namespace orv {

TCheckPasswordForm::TCheckPasswordForm(const TSysOption& sysOption, QWidget* parent)
    : QDialog(parent), sysOption_(sysOption) {
  setObjectName(QStringLiteral("CheckPasswordForm"));
  setWindowTitle(QStringLiteral("请输入管理员密码"));
  setFont(gui::DialogFont());
  setFixedSize(306, 140);

  Image1_ = new QLabel(this);
  Image1_->setObjectName(QStringLiteral("Image1"));
  Image1_->setGeometry(28, 28, 32, 32);
  Image1_->setPixmap(gui::KeyPicture(32));

  Label1_ = new QLabel(QStringLiteral("密码："), this);
  Label1_->setObjectName(QStringLiteral("Label1"));
  Label1_->move(88, 40);
  Label1_->adjustSize();

  edtPswd_ = new QLineEdit(this);
  edtPswd_->setObjectName(QStringLiteral("edtPswd"));
  edtPswd_->setGeometry(128, 36, 153, 20);
  edtPswd_->setEchoMode(QLineEdit::Password);
  edtPswd_->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"

  btnOK_ = new QPushButton(QStringLiteral("确定"), this);
  btnOK_->setObjectName(QStringLiteral("btnOK"));
  btnOK_->setGeometry(120, 96, 73, 23);
  btnOK_->setDefault(true);
  connect(btnOK_, &QPushButton::clicked, this, [this] { gui::RunHandler(this, [this] { btnOKClick(); }); });

  btnCancel_ = new QPushButton(QStringLiteral("取消"), this);
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  btnCancel_->setGeometry(208, 96, 73, 23);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

  edtPswd_->setFocus();
}

void TCheckPasswordForm::btnOKClick() {
  const std::string entered = TrimCopy(gui::S(edtPswd_->text()));
  // Plain string equality: case counts, and an empty entry passes only when the stored password is
  // empty.
  if (entered == sysOption_.Password) {
    accept();
    return;
  }
  gui::ShowMessage(this, QStringLiteral("提示"), QStringLiteral("密码错误 ！"), gui::TMessageIcon::Error);
  // Focus goes back to the entry, with its text kept, so the operator can retype without clicking.
  edtPswd_->setFocus();
}

bool CheckPassword(const TSysOption& sysOption, QWidget* parent) {
  const auto form = std::make_unique<TCheckPasswordForm>(sysOption, parent);
  // Cancel, closing the window or Escape all end with Rejected, so false.
  return form->exec() == QDialog::Accepted;
}

}  // namespace orv
