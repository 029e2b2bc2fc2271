// 工具 → 发卡记录: the card issue records, newest first, filtered by room,
// guest and date range, with export of the filtered records to CSV.
#pragma once

#include <memory>
#include <string>

#include <QAbstractTableModel>
#include <QDialog>

#include "doorlock/IssueRecordListingUnit.h"
#include "doorlock/IssueRecordSourceUnit.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace orv {

// The listing as a table model: rows are read from the store only when the
// view scrolls to them (canFetchMore / fetchMore), a page at a time.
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
};

// Read-only: it never writes the store. Errors (a store that cannot be read,
// a date that is not a date, a file that cannot be written) are shown in a
// message box and the window carries on.
class TIssueRecordForm : public QDialog {
  Q_OBJECT

 public:
  // Lists the source's newest records at once. Throws TRecordSourceError.
  explicit TIssueRecordForm(std::unique_ptr<TIssueRecordSource> source, QWidget* parent = nullptr);
  ~TIssueRecordForm() override;

  // Lists the records that pass the filter boxes (empty boxes do not filter).
  void SearchBtnClick();
  // Asks for a file name, then exports.
  void ExportBtnClick();
  // Writes every record that passes the current filter to fileName as CSV
  // (UTF-8 with a byte-order mark, CR LF, quoted fields) and says how many.
  void ExportCsv(const QString& fileName);

  const TIssueRecordModel& Model() const { return *model_; }

 private:
  void ShowRows(TIssueRecordFilter filter);
  TIssueRecordFilter FilterFromBoxes() const;  // throws std::runtime_error for a bad date
  void UpdateCount();

  std::unique_ptr<TIssueRecordSource> source_;
  std::unique_ptr<TIssueRecordModel> model_;
  TIssueRecordFilter shown_;  // the filter of the rows on screen, which export writes
  QLineEdit* RoomFilterEdit_ = nullptr;
  QLineEdit* GuestFilterEdit_ = nullptr;
  QLineEdit* FromDateEdit_ = nullptr;
  QLineEdit* ToDateEdit_ = nullptr;
  QPushButton* SearchBtn_ = nullptr;
  QPushButton* ExportBtn_ = nullptr;
  QPushButton* CloseBtn_ = nullptr;
  QTableView* RecordsView_ = nullptr;
  QLabel* CountLbl_ = nullptr;
};

// Opens the store of the program folder read-only (OpenIssueRecordSource),
// shows the window modally without owner and frees it when it closes.
// Throws TRecordSourceError when the store cannot be opened.
void ShowIssueRecordForm(const std::string& programFolder);

}  // namespace orv
