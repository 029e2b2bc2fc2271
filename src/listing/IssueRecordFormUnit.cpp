/*
 * Lists card issue records in a dialog. TIssueRecordModel puts a paging TIssueRecordListing behind
 * a Qt table, so rows are read from the store only as the view scrolls to them. TIssueRecordForm
 * builds a new model for every change of filter or order, always through ShowRows. After each one
 * it starts a background count of the filter's total on its own connection. Export writes CSV on a
 * second background call with a fresh connection, reports progress through atomic fields that a
 * timer polls, and holds the dialog open until it stops.
 */
#include "listing/IssueRecordFormUnit.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <QCalendarWidget>
#include <QDateEdit>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/GuiSupport.h"
#include "platform/Error.h"
#include "platform/SystemErrorText.h"
#include "platform/Text.h"

namespace orv {

using gui::Q;
using gui::S;

namespace {

constexpr char kNotice[] = "提示";
constexpr int kCardsIssuedPollMs = 1000;
constexpr int kProgressPollMs = 100;
// UpdateHint shows the room hint for any non-empty trimmed room text of another length: "101" (3
// characters) shows it, while "000101" or a blank box hides it.
constexpr int kRoomKeyLength = 6;

// A date box that may stay empty: its lowest date stands for "no date" and
// shows as "不限". Delete or Backspace empties it again; its calendar opens
// on this month, not on the lowest date.
class TOptionalDateEdit : public QDateEdit {
 public:
  // The lowest allowed date is also the starting value, and setSpecialValueText makes Qt show that
  // minimum as 不限 instead of a date. The calendar is watched so that eventFilter can move its
  // page.
  explicit TOptionalDateEdit(QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setMinimumDate(kEmpty);
    setSpecialValueText(QStringLiteral("不限"));
    setDate(kEmpty);
    calendarWidget()->installEventFilter(this);
  }

  // Returns nothing for the lowest date, else the date as yyyy-MM-dd. This fixed width makes
  // string order match date order, which FilterFromBoxes relies on to spot a reversed range.
  std::optional<std::string> Value() const {
    if (date() == kEmpty) return std::nullopt;
    return S(date().toString(QStringLiteral("yyyy-MM-dd")));
  }

 protected:
  // Either key resets to the lowest date in one step, instead of editing the day, month or year
  // section under the cursor; other keys edit as usual.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
      setDate(kEmpty);
      return;
    }
    QDateEdit::keyPressEvent(event);
  }
  // Only when the calendar pops up while the box is empty does it turn to the current month; the
  // event always goes on to QDateEdit afterwards.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == calendarWidget() && event->type() == QEvent::Show && date() == kEmpty) {
      const QDate today = QDate::currentDate();
      calendarWidget()->setCurrentPage(today.year(), today.month());
    }
    return QDateEdit::eventFilter(watched, event);
  }

 private:
  static inline const QDate kEmpty{1900, 1, 1};
};

}  // namespace

TIssueRecordModel::TIssueRecordModel(TIssueRecordSource& source, TIssueRecordFilter filter, QObject* parent)
    : QAbstractTableModel(parent), listing_(source, std::move(filter)) {
  listing_.FetchMore();
}

// A flat table: child indexes have no rows. Size counts every row appended so far, including rows
// whose page is no longer held.
int TIssueRecordModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(listing_.Size());
}

int TIssueRecordModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(IssueRecordColumns().size());
}

// Row may read an evicted page from the store again, so even a repaint can fail. Only the text and
// the failed-record colour are served.
QVariant TIssueRecordModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  if (role != Qt::DisplayRole && role != Qt::ForegroundRole) return {};
  const TIssueRecord* record = nullptr;
  try {
    record = &listing_.Row(static_cast<size_t>(index.row()));
  } catch (const std::exception& e) {
    // Qt asks again at every repaint: a store that fails now is shown once.
    if (!readFailed_) {
      readFailed_ = true;
      gui::ShowErrorBox(nullptr, Q(e.what()));
    }
    return {};
  }
  // The column number indexes the texts, which come in the same order as IssueRecordColumns, nine
  // of each.
  if (role == Qt::DisplayRole) return Q(IssueRecordTexts(*record)[static_cast<size_t>(index.column())]);
  if (!record->Succeeded()) return QColor(Qt::darkRed);
  return {};
}

QVariant TIssueRecordModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || section >= columnCount()) return {};
  return Q(IssueRecordColumns()[static_cast<size_t>(section)]);
}

bool TIssueRecordModel::canFetchMore(const QModelIndex& parent) const {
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
  // An empty page still goes to Append. Being shorter than a page, it marks the listing at its
  // end, so canFetchMore turns false, but no rows are announced.
  if (page.empty()) {
    listing_.Append(std::move(page));
    return;
  }
  const int first = rowCount();
  // Rows are announced before Append so the view sees rowCount change inside the insert. With 100
  // rows listed and a page of 40, rows 100 to 139 are inserted.
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(page.size()) - 1);
  listing_.Append(std::move(page));
  endInsertRows();
}

// source_ is opened at once and throws out of the constructor when the store cannot be opened.
// countSource_ starts as an empty holder, shared with each count job so its connection outlives
// one job and is reused by the next.
TIssueRecordForm::TIssueRecordForm(TIssueRecordSourceOpener open, QWidget* parent)
    : QDialog(parent),
      open_(std::move(open)),
      source_(open_()),
      countSource_(std::make_shared<std::unique_ptr<TIssueRecordSource>>()) {
  setObjectName(QStringLiteral("IssueRecordForm"));
  setWindowTitle(QStringLiteral("发卡记录"));
  setFont(gui::DialogFont());
  resize(900, 520);
  counter_ = new gui::TBackgroundCall(this);
  exporter_ = new gui::TBackgroundCall(this);

  auto* layout = new QVBoxLayout(this);
  // Three short rows rather than one long one: the window fits a small
  // screen at twice the scale.
  auto* filters = new QHBoxLayout();
  auto* dates = new QHBoxLayout();
  auto* buttons = new QHBoxLayout();
  layout->addLayout(filters);
  layout->addLayout(dates);
  layout->addLayout(buttons);
  const auto addCaption = [this](QHBoxLayout* row, const char* name, const QString& text, QWidget* buddy) {
    auto* caption = new QLabel(text, this);
    caption->setObjectName(QString::fromLatin1(name));
    caption->setBuddy(buddy);
    row->addWidget(caption);
    row->addWidget(buddy);
  };
  RoomFilterEdit_ = new QLineEdit(this);
  RoomFilterEdit_->setObjectName(QStringLiteral("RoomFilterEdit"));
  RoomFilterEdit_->setPlaceholderText(QStringLiteral("如 000101"));
  RoomFilterEdit_->setToolTip(QStringLiteral("6 位房间号：楼号 2 位 + 楼层 2 位 + 房号 2 位，如 000101"));
  RoomFilterEdit_->setFixedWidth(90);
  addCaption(filters, "RoomFilterLbl", QStringLiteral("房间(&R):"), RoomFilterEdit_);
  GuestFilterEdit_ = new QLineEdit(this);
  GuestFilterEdit_->setObjectName(QStringLiteral("GuestFilterEdit"));
  GuestFilterEdit_->setFixedWidth(110);
  addCaption(filters, "GuestFilterLbl", QStringLiteral("客人(&G):"), GuestFilterEdit_);
  FromDateEdit_ = new TOptionalDateEdit(this);
  FromDateEdit_->setObjectName(QStringLiteral("FromDateEdit"));
  addCaption(dates, "FromDateLbl", QStringLiteral("日期从(&F):"), FromDateEdit_);
  ToDateEdit_ = new TOptionalDateEdit(this);
  ToDateEdit_->setObjectName(QStringLiteral("ToDateEdit"));
  addCaption(dates, "ToDateLbl", QStringLiteral("到(&T):"), ToDateEdit_);
  filters->addStretch(1);
  dates->addStretch(1);

  const auto addButton = [this, buttons](const char* name, const QString& caption, const QString& tip) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(tip);
    button->setAutoDefault(false);
    buttons->addWidget(button);
    return button;
  };
  SearchBtn_ = addButton("SearchBtn", QStringLiteral("查询"), QStringLiteral("按房间、客人和日期筛选"));
  SearchBtn_->setDefault(true);
  RefreshBtn_ = addButton("RefreshBtn", QStringLiteral("刷新"), QStringLiteral("重新读取发卡记录 (F5)"));
  ExportBtn_ = addButton("ExportBtn", QStringLiteral("导出 CSV..."),
                         QStringLiteral("按上面的条件筛选，并把筛选出的全部记录导出为 CSV 文件"));
  buttons->addStretch(1);
  CloseBtn_ = addButton("CloseBtn", QStringLiteral("关闭"), QStringLiteral("关闭发卡记录"));

  HintLbl_ = new QLabel(this);
  HintLbl_->setObjectName(QStringLiteral("HintLbl"));
  HintLbl_->setWordWrap(true);
  HintLbl_->setVisible(false);
  layout->addWidget(HintLbl_);

  RecordsView_ = new QTableView(this);
  RecordsView_->setObjectName(QStringLiteral("RecordsView"));
  RecordsView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  RecordsView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  RecordsView_->setAlternatingRowColors(true);
  // Tab moves on to the buttons, as in every other window; the arrows move in the table.
  RecordsView_->setTabKeyNavigation(false);
  RecordsView_->verticalHeader()->setDefaultSectionSize(20);
  RecordsView_->horizontalHeader()->setStretchLastSection(true);
  RecordsView_->horizontalHeader()->setSortIndicatorShown(true);
  RecordsView_->horizontalHeader()->setSectionsClickable(true);
  RecordsView_->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
  RecordsView_->horizontalHeader()->setToolTip(QStringLiteral("点击“发卡时间”切换由新到旧或由旧到新"));
  layout->addWidget(RecordsView_, 1);

  CountLbl_ = new QLabel(this);
  CountLbl_->setObjectName(QStringLiteral("CountLbl"));
  layout->addWidget(CountLbl_);

  connect(SearchBtn_, &QPushButton::clicked, this, [this] { gui::RunHandler(this, [this] { SearchBtnClick(); }); });
  connect(RefreshBtn_, &QPushButton::clicked, this, [this] { gui::RunHandler(this, [this] { RefreshBtnClick(); }); });
  connect(ExportBtn_, &QPushButton::clicked, this, [this] { gui::RunHandler(this, [this] { ExportBtnClick(); }); });
  connect(CloseBtn_, &QPushButton::clicked, this, &QDialog::reject);
  auto* refreshKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
  connect(refreshKey, &QShortcut::activated, this, [this] { gui::RunHandler(this, [this] { RefreshBtnClick(); }); });
  connect(RecordsView_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    // Only the issue time sorts (the store's order, kept however far one scrolls).
    if (section == 0) {
      gui::RunHandler(this, [this] { SortByIssueTime(!shown_.OldestFirst); });
    } else {
      // Qt has moved the indicator to the clicked column; this puts it back on the issue time, in
      // the order shown.
      RecordsView_->horizontalHeader()->setSortIndicator(0, shown_.OldestFirst ? Qt::AscendingOrder
                                                                               : Qt::DescendingOrder);
    }
  });
  connect(RoomFilterEdit_, &QLineEdit::textChanged, this, &TIssueRecordForm::UpdateHint);

  // The first listing has an empty filter: every record, newest first.
  ShowRows({});
  const int widths[] = {130, 64, 90, 130, 130, 70, 96, 44};
  for (int i = 0; i < static_cast<int>(std::size(widths)); ++i) RecordsView_->setColumnWidth(i, widths[i]);
  gui::FitOnScreen(*this);  // 导出 and 关闭 stay on the screen at any scale
}

TIssueRecordForm::~TIssueRecordForm() {
  // The view lets go of the model before the model goes; a running export
  // is told to stop (the background calls wait for theirs as they go).
  if (export_) export_->Cancel = true;
  RecordsView_->setModel(nullptr);
}

// The new model is built before anything changes, so a store that cannot be read throws here and
// leaves the previous rows, filter and total on screen. After the swap the card counter baseline
// is taken again, since the fresh read already includes the cards issued so far.
void TIssueRecordForm::ShowRows(TIssueRecordFilter filter) {
  const gui::TBusyCursor busy;
  auto model = std::make_unique<TIssueRecordModel>(*source_, filter);
  RecordsView_->setModel(model.get());
  model_ = std::move(model);  // the old model goes once the view has the new one
  shown_ = std::move(filter);
  newRecords_ = false;
  if (cardsIssued_) cardsSeen_ = cardsIssued_();
  RecordsView_->horizontalHeader()->setSortIndicator(0, shown_.OldestFirst ? Qt::AscendingOrder : Qt::DescendingOrder);
  connect(model_.get(), &QAbstractItemModel::rowsInserted, this, &TIssueRecordForm::UpdateCount);
  total_.reset();
  StartCount();
  UpdateCount();
  UpdateHint();
}

void TIssueRecordForm::StartCount() {
  if (counter_->Busy()) {
    countAgain_ = true;  // counted again for the filter shown when this one comes back
    return;
  }
  countAgain_ = false;
  auto total = std::make_shared<size_t>(0);
  // The filter is copied so that the job counts, and the handler checks against, exactly what was
  // shown when the count began.
  const TIssueRecordFilter filter = shown_;
  counter_->Run(
      [open = open_, holder = countSource_, filter, total] {
        if (!*holder) *holder = open();
        *total = (*holder)->Count(filter);
      },
      [this, filter, total](std::exception_ptr error) {
        if (countAgain_) {
          StartCount();
          return;
        }
        if (error) {
          countSource_->reset();  // connect again next time
          CountLbl_->setToolTip(QString());
          // The failure shows only as the count line's tooltip, which is cleared first so an old
          // message does not stay.
          try {
            std::rethrow_exception(error);
          } catch (const std::exception& e) {
            CountLbl_->setToolTip(Q(e.what()));
          }
          return;
        }
        if (filter == shown_) total_ = *total;
        UpdateCount();
      });
}

// With a total of 250 and 100 rows listed, the line reads 共 250 条记录，已列出 100 条（向下滚动列出更多）. Before
// the total arrives, it gives the listed count, whether more can be read and whether counting
// runs.
void TIssueRecordForm::UpdateCount() {
  const size_t listed = model_->Listing().Size();
  QString text;
  if (total_) {
    text = QStringLiteral("共 %1 条记录").arg(*total_);
    if (listed < *total_) text += QStringLiteral("，已列出 %1 条（向下滚动列出更多）").arg(listed);
  } else {
    text = QStringLiteral("已列出 %1 条记录").arg(listed);
    if (!model_->Listing().AtEnd()) text += QStringLiteral("（向下滚动列出更多）");
    if (Counting()) text += QStringLiteral("，正在统计总数…");
  }
  if (newRecords_) text += QStringLiteral("。有新的发卡记录，按 F5 刷新");
  CountLbl_->setText(text);
}

void TIssueRecordForm::UpdateHint() {
  // Records keep the room as its 6-digit key: "101" finds nothing.
  const std::string room = TrimCopy(S(RoomFilterEdit_->text()));
  const bool odd = !room.empty() && room.size() != kRoomKeyLength;
  HintLbl_->setText(odd ? QStringLiteral("提示：房间按 6 位房间号查找（楼号 2 位 + 楼层 2 位 + 房号 2 位），"
                                         "例如 1 号楼 1 层 01 房为 010101，00 楼 01 层 01 房为 000101")
                        : QString());
  HintLbl_->setVisible(odd);
}

// Room and guest are trimmed, so a box holding only spaces counts as empty. The shown order is
// kept.
TIssueRecordFilter TIssueRecordForm::FilterFromBoxes() const {
  TIssueRecordFilter filter;
  filter.Room = TrimCopy(S(RoomFilterEdit_->text()));
  filter.Guest = TrimCopy(S(GuestFilterEdit_->text()));
  filter.From = static_cast<const TOptionalDateEdit*>(FromDateEdit_)->Value();
  filter.To = static_cast<const TOptionalDateEdit*>(ToDateEdit_)->Value();
  filter.OldestFirst = shown_.OldestFirst;
  // The dates are compared as yyyy-MM-dd strings. This throws before any listing, so the window
  // keeps what it shows.
  if (filter.From && filter.To && *filter.From > *filter.To) {
    throw TError("开始日期 " + *filter.From + " 晚于结束日期 " + *filter.To +
                             "，这样查不到任何记录：请把两个日期对调");
  }
  return filter;
}

void TIssueRecordForm::SearchBtnClick() { ShowRows(FilterFromBoxes()); }

// Uses the filter on screen, not the boxes: edits not yet searched are ignored.
void TIssueRecordForm::RefreshBtnClick() { ShowRows(shown_); }

void TIssueRecordForm::SortByIssueTime(bool oldestFirst) {
  TIssueRecordFilter filter = shown_;
  filter.OldestFirst = oldestFirst;
  ShowRows(std::move(filter));
}

// The baseline is read now, so only cards issued after this call count as new. An empty probe sets
// no timer.
void TIssueRecordForm::SetCardsIssuedProbe(std::function<uint64_t()> probe) {
  cardsIssued_ = std::move(probe);
  if (!cardsIssued_) return;
  cardsSeen_ = cardsIssued_();
  auto* timer = new QTimer(this);  // owned by the window
  connect(timer, &QTimer::timeout, this, &TIssueRecordForm::PollCardsIssued);
  timer->start(kCardsIssuedPollMs);
}

void TIssueRecordForm::PollCardsIssued() {
  // Skipped while exporting without moving cardsSeen_, so the change is picked up by the first
  // poll after the export ends.
  if (!cardsIssued_ || Exporting()) return;
  const uint64_t issued = cardsIssued_();
  if (issued == cardsSeen_) return;
  cardsSeen_ = issued;
  // At the top of the newest-first list the new card belongs on screen; an
  // operator reading further down keeps the place, and is told.
  const bool atTop = !shown_.OldestFirst && RecordsView_->verticalScrollBar()->value() == 0;
  if (atTop) {
    gui::RunHandler(this, [this] { ShowRows(shown_); });
  } else {
    newRecords_ = true;
    total_.reset();
    StartCount();
    UpdateCount();
  }
}

void TIssueRecordForm::ExportBtnClick() {
  FilterFromBoxes();  // throws for a reversed range: told before a file is asked for
  const QString fileName = QFileDialog::getSaveFileName(this, QStringLiteral("导出发卡记录"),
                                                        QStringLiteral("发卡记录.csv"),
                                                        QStringLiteral("CSV 文件 (*.csv)"));
  if (!fileName.isEmpty()) ExportCsv(fileName);
}

// Returns quietly while an export runs. ShowRows may throw below, before the file exists.
void TIssueRecordForm::ExportCsv(const QString& fileName) {
  if (Exporting()) return;
  // What is exported is what the boxes say, listed first so the window shows it.
  const TIssueRecordFilter filter = FilterFromBoxes();
  if (!(filter == shown_)) ShowRows(filter);

  auto job = std::make_shared<TExport>();
  job->FileName = S(fileName);
  // The file is created on the window thread, so a failure throws before any progress window
  // appears; export_ is set only after that.
  auto out = std::make_shared<std::ofstream>(job->FileName, std::ios::binary | std::ios::trunc);
  if (!*out) throw TError("无法写入 " + job->FileName + "：" + SystemErrorText(errno));
  export_ = job;

  // A minimum and maximum of 0 give a busy bar. With setAutoClose and setAutoReset off, it stays
  // until FinishExport removes it.
  progress_ = new QProgressDialog(QStringLiteral("正在导出发卡记录…"), QStringLiteral("取消"), 0, 0, this);
  progress_->setObjectName(QStringLiteral("ExportProgress"));
  progress_->setWindowTitle(QStringLiteral("导出发卡记录"));
  progress_->setWindowModality(Qt::WindowModal);
  progress_->setMinimumDuration(0);
  progress_->setAutoClose(false);
  progress_->setAutoReset(false);
  // The bar gets a real range only when the total was counted, capped at INT32_MAX to fit Qt's
  // int.
  if (total_) progress_->setMaximum(static_cast<int>(std::min<size_t>(*total_, INT32_MAX)));
  // Cancel only raises the flag; the worker sees it at its next record through the progress
  // callback.
  connect(progress_, &QProgressDialog::canceled, this, [job] { job->Cancel = true; });
  auto* poll = new QTimer(progress_);  // goes with the progress window
  connect(poll, &QTimer::timeout, this, [this, job] {
    if (!progress_) return;
    const size_t written = job->Written;
    progress_->setLabelText(QStringLiteral("正在导出发卡记录… 已写入 %1 条").arg(written));
    if (progress_->maximum() > 0) progress_->setValue(static_cast<int>(std::min<size_t>(written, INT32_MAX)));
  });
  poll->start(kProgressPollMs);
  progress_->show();

  exporter_->Run(
      [open = open_, filter, job, out] {
        const std::unique_ptr<TIssueRecordSource> source = open();  // its own connection, off the window's
        // Written is stored after every record for the poll timer. Returning false ends the
        // listing early, and Count holds the records written.
        job->Count = WriteIssueRecordsCsv(*source, filter, *out, [&job](size_t written) {
          job->Written = written;
          return !job->Cancel;
        });
        // Closing flushes the buffered data, so a full disk shows in the stream state only after
        // this.
        out->close();
        if (!*out) throw TError("无法写入 " + job->FileName + "：" + SystemErrorText(errno));
      },
      [this](std::exception_ptr error) { FinishExport(error); });
}

void TIssueRecordForm::FinishExport(std::exception_ptr error) {
  const std::shared_ptr<TExport> job = std::move(export_);
  if (progress_) {
    progress_->hide();
    progress_->deleteLater();
    progress_ = nullptr;
  }
  if (!job) return;
  if (error || job->Cancel) std::remove(job->FileName.c_str());  // half a list must not pass for the list
  if (error) {
    // The error is rethrown inside RunHandler so it takes the same path as an error from a button
    // click.
    gui::RunHandler(this, [error] { std::rethrow_exception(error); });
    return;
  }
  const QString file = Q(job->FileName);
  if (job->Cancel) {
    gui::ShowMessage(this, QString::fromUtf8(kNotice),
                     QStringLiteral("已取消导出，没有留下文件 %1").arg(file), gui::TMessageIcon::Information);
    return;
  }
  gui::ShowMessage(this, QString::fromUtf8(kNotice), QStringLiteral("已导出 %1 条发卡记录到 %2").arg(job->Count).arg(file),
                   gui::TMessageIcon::Information);
}

// QDialog's reject, the 关闭 button and Esc all end here. A close during an export only raises
// Cancel.
void TIssueRecordForm::done(int result) {
  if (Exporting()) {
    if (export_) export_->Cancel = true;  // the export stops at its next record; close again then
    return;
  }
  QDialog::done(result);
}

// The opener captures the folder by value, so the window, each count and each export open their
// own source on it. The form is freed when exec returns.
void ShowIssueRecordForm(const std::string& programFolder, std::function<uint64_t()> cardsIssued) {
  const auto form = std::make_unique<TIssueRecordForm>([programFolder] { return OpenIssueRecordSource(programFolder); });
  if (cardsIssued) form->SetCardsIssuedProbe(std::move(cardsIssued));
  form->exec();
}

}  // namespace orv
