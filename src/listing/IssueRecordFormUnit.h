// 工具 → 发卡记录: the card issue records, newest (or oldest) first, filtered
// by room, guest and date range, with their total and export of the filtered
// records to CSV.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QAbstractTableModel>
#include <QDialog>

#include "gui/BackgroundCallUnit.h"
#include "listing/IssueRecordListingUnit.h"
#include "listing/IssueRecordSourceUnit.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QTableView;

namespace orv {

// The listing as a table model: rows are read from the store only when the
// view scrolls to them (canFetchMore / fetchMore), a page at a time, and
// only the last pages read are held (however far the operator scrolls).
class TIssueRecordModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Reads the first page at once. Throws TRecordSourceError.
  TIssueRecordModel(TIssueRecordSource& source, TIssueRecordFilter filter, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  const TIssueRecordListing& Listing() const { return listing_; }

 private:
  TIssueRecordListing listing_;
  mutable bool readFailed_ = false;  // a row could not be read again: told once
};

// Opens the store the window lists, read-only. Throws TRecordSourceError.
using TIssueRecordSourceOpener = std::function<std::unique_ptr<TIssueRecordSource>()>;

// Read-only: it never writes the store. Errors (a store that cannot be read,
// a reversed date range, a file that cannot be written) are shown in a
// message box and the window carries on. The total and the export each use
// a connection of their own, off the window's thread.
class TIssueRecordForm : public QDialog {
  Q_OBJECT

 public:
  // Opens the store (open is kept for the total and the exports) and lists
  // its newest records at once. Throws TRecordSourceError.
  explicit TIssueRecordForm(TIssueRecordSourceOpener open, QWidget* parent = nullptr);
  ~TIssueRecordForm() override;

  // Lists the records that pass the filter boxes (empty boxes do not filter).
  void SearchBtnClick();
  // 刷新 (F5): reads the records of the shown filter again.
  void RefreshBtnClick();
  // Asks for a file name, then exports.
  void ExportBtnClick();
  // Lists what the boxes say (the export is what the operator sees), then
  // writes every record of it to fileName as CSV (UTF-8 with a byte-order
  // mark, CR LF, quoted fields) in the background, with progress and
  // cancel; says how many when done. A file that cannot be created throws
  // at once.
  void ExportCsv(const QString& fileName);
  // The issue time's order: newest first (the default) or oldest first.
  void SortByIssueTime(bool oldestFirst);

  // Called about once a second: a count that changed means cards were issued
  // meanwhile, and the list is read again (when it shows its top; otherwise
  // the count line says there are new records).
  void SetCardsIssuedProbe(std::function<uint64_t()> probe);

  const TIssueRecordModel& Model() const { return *model_; }
  // The total is being counted, or an export runs.
  bool Counting() const { return counter_->Busy(); }
  bool Exporting() const { return exporter_->Busy(); }
  // Refused while an export runs: cancel it first.
  void done(int result) override;

 private:
  void ShowRows(TIssueRecordFilter filter);
  TIssueRecordFilter FilterFromBoxes() const;  // throws std::runtime_error for a reversed range
  void StartCount();
  void UpdateCount();
  void UpdateHint();
  void PollCardsIssued();
  void FinishExport(std::exception_ptr error);

  TIssueRecordSourceOpener open_;
  std::unique_ptr<TIssueRecordSource> source_;        // the window thread's
  // The counting thread's store, opened there at the first count; used by
  // one count at a time.
  std::shared_ptr<std::unique_ptr<TIssueRecordSource>> countSource_;
  std::unique_ptr<TIssueRecordModel> model_;
  TIssueRecordFilter shown_;  // the filter of the rows on screen
  std::optional<size_t> total_;  // of shown_, once counted
  bool countAgain_ = false;      // the filter changed while a count ran
  std::function<uint64_t()> cardsIssued_;
  uint64_t cardsSeen_ = 0;
  bool newRecords_ = false;  // cards issued since the list was read, not shown yet

  // The export that runs.
  struct TExport {
    std::string FileName;
    std::atomic<size_t> Written{0};
    std::atomic<bool> Cancel{false};
    size_t Count = 0;
  };
  std::shared_ptr<TExport> export_;
  QProgressDialog* progress_ = nullptr;

  gui::TBackgroundCall* counter_ = nullptr;   // owned by the window
  gui::TBackgroundCall* exporter_ = nullptr;  // owned by the window
  QLineEdit* RoomFilterEdit_ = nullptr;
  QLineEdit* GuestFilterEdit_ = nullptr;
  QDateEdit* FromDateEdit_ = nullptr;
  QDateEdit* ToDateEdit_ = nullptr;
  QPushButton* SearchBtn_ = nullptr;
  QPushButton* RefreshBtn_ = nullptr;
  QPushButton* ExportBtn_ = nullptr;
  QPushButton* CloseBtn_ = nullptr;
  QTableView* RecordsView_ = nullptr;
  QLabel* HintLbl_ = nullptr;
  QLabel* CountLbl_ = nullptr;
};

// Opens the store of the program folder read-only (OpenIssueRecordSource),
// shows the window modally without owner and frees it when it closes.
// cardsIssued (may be empty): see SetCardsIssuedProbe. Throws
// TRecordSourceError when the store cannot be opened.
void ShowIssueRecordForm(const std::string& programFolder, std::function<uint64_t()> cardsIssued = {});

}  // namespace orv
