#include "driver/OptionFormUnit.h"

#include <memory>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "driver/OptionUnit.h"
#include "gui/GuiSupport.h"

namespace orv {

using gui::Q;
using gui::S;

namespace {

constexpr int kLabelLeft = 16;
constexpr int kControlLeft = 104;
constexpr int kControlWidth = 220;
constexpr int kRowHeight = 22;

int RowTop(int row) { return 20 + row * 40; }

void AddLabel(QWidget* parent, const char* name, const QString& text, int row) {
  auto* label = new QLabel(text, parent);  // owned by the dialog
  label->setObjectName(QString::fromLatin1(name));
  label->move(kLabelLeft, RowTop(row) + 3);
  label->adjustSize();
}

template <class TControl>
TControl* Place(TControl* control, const char* name, int row) {
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(kControlLeft, RowTop(row), kControlWidth, kRowHeight);
  return control;
}

// Selects the item equal to text; a text that is not an item leaves the
// list with no selection and nothing shown.
void SelectItem(QComboBox* combo, const QString& text) {
  const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  combo->setCurrentIndex(index);
  if (index < 0 && combo->isEditable()) combo->setEditText(QString());
}

}  // namespace

TOptionForm::TOptionForm(TOption& option, QWidget* parent) : QDialog(parent), option_(option) {
  setObjectName(QStringLiteral("OptionForm"));
  setWindowTitle(QStringLiteral("OrvaneOrv V8.1门锁接口配置"));
  setFont(gui::DialogFont());
  setFixedSize(343, 307);

  AddLabel(this, "DBFlagNameLabel", QStringLiteral("数据库类型："), 0);
  DBFlagNameCmb_ = Place(new QComboBox(this), "DBFlagNameCmb", 0);
  DBFlagNameCmb_->setEditable(true);
  DBFlagNameCmb_->setInsertPolicy(QComboBox::NoInsert);
  DBFlagNameCmb_->addItems({QStringLiteral("ACCESS"), QStringLiteral("MSSQL")});

  AddLabel(this, "ServerLabel", QStringLiteral("数据库路径："), 1);
  ServerEdit_ = Place(new QLineEdit(this), "ServerEdit", 1);

  AddLabel(this, "SoftwareNameLabel", QStringLiteral("门锁软件："), 2);
  SoftwareNameCmb_ = Place(new QComboBox(this), "SoftwareNameCmb", 2);
  SoftwareNameCmb_->addItems({QStringLiteral("MHS"), QStringLiteral("THS")});

  AddLabel(this, "PortNameLabel", QStringLiteral("端    口："), 3);
  PortNameCmb_ = Place(new QComboBox(this), "PortNameCmb", 3);
  PortNameCmb_->addItem(QStringLiteral("USB"));
  for (int i = 1; i <= 9; ++i) PortNameCmb_->addItem(QStringLiteral("COM%1").arg(i));

  AddLabel(this, "CommonDoorLabel", QStringLiteral("通道："), 4);
  CommonDoorEdit_ = Place(new QLineEdit(this), "CommonDoorEdit", 4);

  AddLabel(this, "LiftFloorLabel", QStringLiteral("电梯楼层："), 5);
  LiftFloorEdit_ = Place(new QLineEdit(this), "LiftFloorEdit", 5);

  OKBtn_ = new QPushButton(QStringLiteral("确定"), this);
  OKBtn_->setObjectName(QStringLiteral("OKBtn"));
  OKBtn_->setGeometry(160, 264, 75, 25);
  OKBtn_->setDefault(true);
  connect(OKBtn_, &QPushButton::clicked, this, [this] { gui::RunHandler(this, [this] { OKBtnClick(); }); });

  CancelBtn_ = new QPushButton(QStringLiteral("取消"), this);
  CancelBtn_->setObjectName(QStringLiteral("CancelBtn"));
  CancelBtn_->setGeometry(249, 264, 75, 25);
  connect(CancelBtn_, &QPushButton::clicked, this, &QDialog::reject);

  FormCreate();

  // Connected only now, so filling the lists does not reset the path. Only
  // the operator's choice of an item (even the one shown) counts as a change:
  // typed text, and the completion the box offers while typing, keep the path.
  connect(DBFlagNameCmb_, &QComboBox::textActivated, this, [this] { DBFlagNameCmbChange(); });
}

void TOptionForm::FormCreate() {
  ServerEdit_->setText(Q(option_.Server()));
  SelectItem(SoftwareNameCmb_, Q(option_.SoftwareName()));
  SelectItem(PortNameCmb_, Q(option_.PortName()));
  SelectItem(DBFlagNameCmb_, Q(option_.DBFlagName()));
  CommonDoorEdit_->setText(Q(option_.CommonDoor()));
  LiftFloorEdit_->setText(Q(option_.LiftFloor()));
}

void TOptionForm::DBFlagNameCmbChange() {
  const QString flag = DBFlagNameCmb_->currentText();
  if (flag == QLatin1String("ACCESS"))
    ServerEdit_->setText(Q(kDefaultLockServer));
  else if (flag == QLatin1String("MSSQL"))
    ServerEdit_->setText(QStringLiteral("(local)"));
}

void TOptionForm::OKBtnClick() {
  TOptionValues values;
  values.Server = S(ServerEdit_->text());
  values.SoftwareName = S(SoftwareNameCmb_->currentText());
  values.PortName = S(PortNameCmb_->currentText());
  values.DBFlagName = S(DBFlagNameCmb_->currentText());
  values.CommonDoor = S(CommonDoorEdit_->text());
  values.LiftFloor = S(LiftFloorEdit_->text());
  // The values reach the driver only once the file holds them. Reporting
  // success after a failed write would lose the settings at the next start
  // without anyone knowing: let the error box say so instead, and keep the
  // values in force, so that Cancel leaves them as they were.
  option_.SaveToIni(values);
  gui::ShowMessage(this, QStringLiteral("提示"), QStringLiteral("请重新启动程序,以启用设置的参数！"),
                   gui::TMessageIcon::Information);
  accept();
}

void ShowOptionForm(TOption& option) {
  const auto form = std::make_unique<TOptionForm>(option);
  form->exec();
}

}  // namespace orv
