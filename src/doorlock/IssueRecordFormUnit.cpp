/*
 * A dialog that lists card issue records from a TIssueRecordSource in a table, filtered by the
 * room, guest and date boxes, and exports the filtered records to CSV. TIssueRecordModel wraps a
 * TIssueRecordListing. It reads one page when it is built, and more pages only when the view asks
 * through canFetchMore and fetchMore. Each search builds a new model over the same source and
 * keeps its filter in shown_, so the export re-reads exactly that filter. The count label follows
 * the model's rowsInserted signal.
 */
#include "doorlock/IssueRecordFormUnit.h"

#include <cerrno>
#include <fstream>
#include <stdexcept>

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "gui/GuiSupport.h"
#include "platform/SystemErrorText.h"
#include "platform/Text.h"

namespace orv {

using gui::Q;
using gui::S;

namespace {

constexpr char kNotice[] = "提示";

}  // namespace

TIssueRecordModel::TIssueRecordModel(TIssueRecordSource& source, TIssueRecordFilter filter, QObject* parent)
    : QAbstractTableModel(parent), listing_(source, std::move(filter)) {
  // An error reading this first page leaves the constructor as an exception. Errors on later pages
  // are caught in fetchMore instead.
  listing_.FetchMore();
}

int TIssueRecordModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows, and only the rows read so far count.
  return parent.isValid() ? 0 : static_cast<int>(listing_.Rows().size());
}

int TIssueRecordModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(IssueRecordColumns().size());
}

QVariant TIssueRecordModel::data(const QModelIndex& index, int role) const {
  // Guards against an index past the rows already read, since the view may ask for stale indexes.
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  const TIssueRecord& record = listing_.Rows()[static_cast<size_t>(index.row())];
  // The column number indexes the texts, which follow the order of IssueRecordColumns, so column 1
  // is the room and column 7 the result.
  if (role == Qt::DisplayRole) return Q(IssueRecordTexts(record)[static_cast<size_t>(index.column())]);
  // A failed issue is drawn dark red in every column, not only in the result column.
  if (role == Qt::ForegroundRole && !record.Succeeded()) return QColor(Qt::darkRed);
  return {};
}

QVariant TIssueRecordModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Row numbers are 1-based: section 0 shows 1.
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || section >= columnCount()) return {};
  return Q(IssueRecordColumns()[static_cast<size_t>(section)]);
}

bool TIssueRecordModel::canFetchMore(const QModelIndex& parent) const {
  // True until the listing has seen a short page or was ended after an error.
  return !parent.isValid() && !listing_.AtEnd();
}

void TIssueRecordModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid()) return;
  std::vector<TIssueRecord> page;
  try {
    page = listing_.ReadPage();
  } catch (const std::exception& e) {
    // Qt asks again at every repaint: a store that fails now is shown once
    // and then asked no more.
    listing_.End();
    gui::ShowErrorBox(nullptr, Q(e.what()));
    return;
  }
  // An empty page inserts no rows, and begin would get the range first..first-1. Append is still
  // called because the short page is what marks the listing as at its end.
  if (page.empty()) {
    listing_.Append(std::move(page));
    return;
  }
  const int first = rowCount();
  // For example, with 100 rows shown and a page of 100, rows 100..199 are announced. Append runs
  // between begin and end, so the rowsInserted handler, UpdateCount, already sees the new rows and
  // the new AtEnd.
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(page.size()) - 1);
  listing_.Append(std::move(page));
  endInsertRows();
}

TIssueRecordForm::TIssueRecordForm(std::unique_ptr<TIssueRecordSource> source, QWidget* parent)
    : QDialog(parent), source_(std::move(source)) {
  setObjectName(QStringLiteral("IssueRecordForm"));
  setWindowTitle(QStringLiteral("发卡记录"));
  setFont(gui::DialogFont());
  resize(900, 520);

  auto* layout = new QVBoxLayout(this);
  auto* filters = new QHBoxLayout();
  layout->addLayout(filters);
  // Each caption becomes the buddy of its box, so the caption's mnemonic focuses the box.
  const auto addEdit = [this, filters](const char* labelName, const QString& label, const char* name,
                                       const QString& placeholder, int width) {
    auto* caption = new QLabel(label, this);
    caption->setObjectName(QString::fromLatin1(labelName));
    filters->addWidget(caption);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(placeholder);
    edit->setFixedWidth(width);
    caption->setBuddy(edit);
    filters->addWidget(edit);
    return edit;
  };
  RoomFilterEdit_ = addEdit("RoomFilterLbl", QStringLiteral("房间:"), "RoomFilterEdit", QStringLiteral("如 000101"), 90);
  GuestFilterEdit_ = addEdit("GuestFilterLbl", QStringLiteral("客人:"), "GuestFilterEdit", QString(), 110);
  FromDateEdit_ = addEdit("FromDateLbl", QStringLiteral("日期从:"), "FromDateEdit", QStringLiteral("YYYY-MM-DD"), 100);
  ToDateEdit_ = addEdit("ToDateLbl", QStringLiteral("到:"), "ToDateEdit", QStringLiteral("YYYY-MM-DD"), 100);

  const auto addButton = [this, filters](const char* name, const QString& caption, const QString& tip) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(tip);
    // No button becomes the default by taking focus. SearchBtn is made the default on its own just
    // below, so Enter in a filter box runs a search.
    button->setAutoDefault(false);
    filters->addWidget(button);
    return button;
  };
  SearchBtn_ = addButton("SearchBtn", QStringLiteral("查询"), QStringLiteral("按房间、客人和日期筛选"));
  SearchBtn_->setDefault(true);
  ExportBtn_ = addButton("ExportBtn", QStringLiteral("导出 CSV..."), QStringLiteral("把筛选出的全部记录导出为 CSV 文件"));
  filters->addStretch(1);
  CloseBtn_ = addButton("CloseBtn", QStringLiteral("关闭"), QStringLiteral("关闭发卡记录"));

  RecordsView_ = new QTableView(this);
  RecordsView_->setObjectName(QStringLiteral("RecordsView"));
  RecordsView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  RecordsView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  RecordsView_->setAlternatingRowColors(true);
  RecordsView_->verticalHeader()->setDefaultSectionSize(20);
  RecordsView_->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(RecordsView_, 1);

  CountLbl_ = new QLabel(this);
  CountLbl_->setObjectName(QStringLiteral("CountLbl"));
  layout->addWidget(CountLbl_);

  // The handlers throw for a bad date or a file that cannot be written; they run inside
  // gui::RunHandler with the form as owner.
  connect(SearchBtn_, &QPushButton::clicked, this, [this] { gui::RunHandler(this, [this] { SearchBtnClick(); }); });
  connect(ExportBtn_, &QPushButton::clicked, this, [this] { gui::RunHandler(this, [this] { ExportBtnClick(); }); });
  connect(CloseBtn_, &QPushButton::clicked, this, &QDialog::reject);

  // An empty filter lists every record. The widths are set after this because the header has no
  // sections until a model is set. Eight widths cover the first eight of the nine columns, and the
  // last column stretches.
  ShowRows({});
  const int widths[] = {130, 64, 90, 130, 130, 70, 96, 44};
  for (int i = 0; i < static_cast<int>(std::size(widths)); ++i) RecordsView_->setColumnWidth(i, widths[i]);
}

// The QDialog base deletes the child view only after model_ has been destroyed with the form's
// members. model_ is declared after source_, so it goes before the source its listing refers to.
TIssueRecordForm::~TIssueRecordForm() {
  // The view lets go of the model before the model goes.
  RecordsView_->setModel(nullptr);
}

void TIssueRecordForm::ShowRows(TIssueRecordFilter filter) {
  const gui::TBusyCursor busy;
  // The model is built, reading its first page, before anything changes. If that throws, the view
  // keeps the old model and shown_ keeps the old filter, so the export still matches the screen.
  auto model = std::make_unique<TIssueRecordModel>(*source_, filter);
  RecordsView_->setModel(model.get());
  model_ = std::move(model);  // the old model goes once the view has the new one
  shown_ = std::move(filter);
  // Connections of the old model go with it when it is deleted.
  connect(model_.get(), &QAbstractItemModel::rowsInserted, this, &TIssueRecordForm::UpdateCount);
  UpdateCount();
}

void TIssueRecordForm::UpdateCount() {
  const size_t shown = model_->Listing().Rows().size();
  QString text = QStringLiteral("已列出 %1 条记录").arg(shown);
  // The hint shows while the listing has more pages, for example "已列出 100 条记录（向下滚动列出更多）".
  if (!model_->Listing().AtEnd()) text += QStringLiteral("（向下滚动列出更多）");
  CountLbl_->setText(text);
}

TIssueRecordFilter TIssueRecordForm::FilterFromBoxes() const {
  TIssueRecordFilter filter;
  // Boxes are trimmed, so a box holding only blanks counts as empty and does not filter.
  filter.Room = TrimCopy(S(RoomFilterEdit_->text()));
  filter.Guest = TrimCopy(S(GuestFilterEdit_->text()));
  const auto date = [](const QLineEdit* edit) -> std::optional<std::string> {
    const std::string text = TrimCopy(S(edit->text()));
    if (text.empty()) return std::nullopt;
    std::optional<std::string> parsed = ParseFilterDate(text);
    // Thrown before any model is built, so a bad date leaves the current list and shown_ as they
    // were.
    if (!parsed) throw std::runtime_error("“" + text + "”不是有效的日期，请按 YYYY-MM-DD 填写，例如 2026-05-01");
    return parsed;
  };
  filter.From = date(FromDateEdit_);
  filter.To = date(ToDateEdit_);
  return filter;
}

void TIssueRecordForm::SearchBtnClick() { ShowRows(FilterFromBoxes()); }

void TIssueRecordForm::ExportBtnClick() {
  const QString fileName = QFileDialog::getSaveFileName(this, QStringLiteral("导出发卡记录"),
                                                        QStringLiteral("发卡记录.csv"),
                                                        QStringLiteral("CSV 文件 (*.csv)"));
  // A cancelled dialog gives an empty name and nothing is written.
  if (!fileName.isEmpty()) ExportCsv(fileName);
}

// The export reads the store again page by page for shown_, not the rows loaded in the view.
// Records beyond the scrolled part are included, and so are any stored since the list appeared.
void TIssueRecordForm::ExportCsv(const QString& fileName) {
  const gui::TBusyCursor busy;
  const std::string file = S(fileName);
  // Binary mode keeps the CR LF line ends as written; trunc replaces an existing file.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("无法写入 " + file + "：" + SystemErrorText(errno));
  const size_t count = WriteIssueRecordsCsv(*source_, shown_, out);
  out.close();
  // Checked again after close, because buffered output is only flushed there.
  if (!out) throw std::runtime_error("无法写入 " + file + "：" + SystemErrorText(errno));
  gui::ShowMessage(this, QString::fromUtf8(kNotice),
                   QStringLiteral("已导出 %1 条发卡记录到 %2").arg(count).arg(fileName),
                   gui::TMessageIcon::Information);
}

void ShowIssueRecordForm(const std::string& programFolder) {
  // A store that cannot be opened throws before the form exists. Otherwise the form is freed when
  // exec returns.
  const auto form = std::make_unique<TIssueRecordForm>(OpenIssueRecordSource(programFolder));
  form->exec();
}

}  // namespace orv
