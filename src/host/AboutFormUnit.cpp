/*
 * Builds the fixed-size About window: the drawn picture on the left, four labels and a text box on
 * the right, and OK. The label texts are filled in after the widgets exist, by FormCreate. It
 * takes the caption and product title from the mode as UTF-8 and then sizes each label to its
 * text. ShowAboutForm opens the window without a parent and frees it when its modal run ends.
 */
#include "host/AboutFormUnit.h"

#include <memory>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "gui/GuiPictures.h"
#include "gui/GuiSupport.h"
#include "host/InterfaceModeUnit.h"

namespace orv {

namespace {
// The label starts empty; its text and size come later, in FormCreate.
QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top) {
  auto* label = new QLabel(parent);  // owned by the window
  label->setObjectName(QString::fromLatin1(name));
  label->move(left, top);
  return label;
}
}  // namespace

TAboutForm::TAboutForm(const TInterfaceMode& mode, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutForm"));
  setFont(gui::DialogFont());
  setFixedSize(413, 262);

  Image1_ = new QLabel(this);
  Image1_->setObjectName(QStringLiteral("Image1"));
  Image1_->setGeometry(12, 12, 132, 238);
  Image1_->setPixmap(gui::AboutPicture());

  lblAppTitle_ = MakeLabel(this, "lblAppTitle", 156, 16);
  lblVersion_ = MakeLabel(this, "lblVersion", 156, 35);
  lblCopyright_ = MakeLabel(this, "lblCopyright", 156, 53);
  lblCompany_ = MakeLabel(this, "lblCompany", 156, 72);

  mmo_ = new QPlainTextEdit(this);
  mmo_->setObjectName(QStringLiteral("mmo"));
  mmo_->setGeometry(156, 96, 245, 125);
  mmo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmo_->setEnabled(false);

  btnOK_ = new QPushButton(QStringLiteral("确定(&O)"), this);
  btnOK_->setObjectName(QStringLiteral("btnOK"));
  btnOK_->setGeometry(330, 230, 73, 23);
  btnOK_->setDefault(true);
  connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);

  // This must come after the labels are created, because FormCreate writes into them.
  FormCreate(mode);
}

void TAboutForm::FormCreate(const TInterfaceMode& mode) {
  setWindowTitle(QString::fromUtf8(mode.AboutCaption()));
  lblAppTitle_->setText(QString::fromUtf8(mode.ProductTitle()));
  lblVersion_->setText(QStringLiteral("版本 1.0.0.0"));
  lblCopyright_->setText(QStringLiteral("Copyright (C) 2026 Front Desk Systems"));
  lblCompany_->setText(QStringLiteral("Front Desk Systems"));
  // Each label is sized after its text is set; sized earlier, it would keep the size of an empty
  // label.
  for (QLabel* label : {lblAppTitle_, lblVersion_, lblCopyright_, lblCompany_}) label->adjustSize();
}

void ShowAboutForm(const TInterfaceMode& mode) {
  // With no parent, Qt centres the dialog on the screen.
  const auto form = std::make_unique<TAboutForm>(mode);
  form->exec();
}

}  // namespace orv
