// The records window: filter, export, and opening over a million records.
#include <chrono>
#include <fstream>

#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "GuiTestSupport.h"
#include "listing/IssueRecordFormUnit.h"

namespace orv::test {
namespace {

// This process's resident memory, from /proc.
long ResidentKilobytes() {
  // Scans the kernel's status lines for this process; when none starts with "VmRSS:" the loop ends
  // and -1 is returned.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // A line such as "VmRSS:   51200 kB" gives 51200: stol skips the spaces after the
    // six-character prefix and stops at " kB".
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Each test fills Client.mdb in the scratch folder, then builds a TIssueRecordForm over it through
// Opener().
class IssueRecordFormTest : public GuiTest {
 protected:
  // n records, one a minute from 2026-01-01 00:01 on; room 0000NN with
  // NN = i % 50, guest "客人i", every tenth card refused.
  void Fill(int n) {
    // The store is created empty first. The recursive CTE yields i = 1..n in one statement within
    // one transaction, so a million rows need a single commit. OpratingTime adds i / 1440 days to
    // midnight, i.e. i minutes: i = 90 gives 01:30. A refused card is stored with CardNo '0', and
    // IsCopy alternates with i % 2.
    CreateClientDatabase(folder_.Path());
    ExecSql(folder_.File("Client.mdb"),
            "begin;"
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < " + std::to_string(n) + ") "
            "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, "
            "CheckOutTime, IsCopy, GuestName, OpratingTime) "
            "select 'R' || i, case when i % 10 = 0 then '0' else cast(100000 + i as text) end, "
            "printf('0000%02d', i % 50), 1, '2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000', "
            "'2026-01-03 12:00:00.000', i % 2, '客人' || i, "
            "strftime('%Y-%m-%d %H:%M:%f', julianday('2026-01-01 00:00:00') + i / 1440.0) from n;"
            "commit;");
  }

  // ASSERT_NE in a void helper returns from the helper only; the failure is recorded and the
  // calling test carries on.
  static void Type(TIssueRecordForm& form, const char* name, const QString& text) {
    auto* edit = form.findChild<QLineEdit*>(QString::fromLatin1(name));
    ASSERT_NE(edit, nullptr) << name;
    edit->setText(text);
  }

  static void SetDate(TIssueRecordForm& form, const char* name, const QDate& date) {
    auto* edit = form.findChild<QDateEdit*>(QString::fromLatin1(name));
    ASSERT_NE(edit, nullptr) << name;
    edit->setDate(date);
  }

  // The count label is filled in once a count in the background ends, so it is read only after
  // Counting() turns false or 5 s pass.
  static QString CountText(const TIssueRecordForm& form) {
    EXPECT_TRUE(WaitUntil([&form] { return !form.Counting(); }));
    return form.findChild<QLabel*>(QStringLiteral("CountLbl"))->text();
  }

  // A real mouse click goes through the button's signals just as the operator's would.
  static void Click(TIssueRecordForm& form, const char* button) {
    QTest::mouseClick(form.findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
  }

  // Exports and waits until the export has come back.
  static void Export(TIssueRecordForm& form, const std::string& file) {
    // Started through gui::RunHandler like the window's own handlers, so a failing export ends in
    // a recorded message box (see the second test). The export comes back later, and 60 s allows
    // for the large fills.
    gui::RunHandler(&form, [&] { form.ExportCsv(QString::fromStdString(file)); });
    EXPECT_TRUE(WaitUntil([&form] { return !form.Exporting(); }, 60000));
  }

  // The folder path is captured by value, so each time the form calls the opener it opens the same
  // folder's store again.
  TIssueRecordSourceOpener Opener() const {
    return [folder = folder_.Path()] { return OpenIssueRecordSource(folder); };
  }

  // Rows end in CRLF and the header row counts too. The search steps past each two-byte pair:
  // "h\r\na\r\nb\r\n" gives 3, and a final row without CRLF would not be counted.
  static size_t CsvLines(const std::string& csv) {
    size_t lines = 0;
    for (size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2)) ++lines;
    return lines;
  }

  // Reads the display text of a cell straight from the form's model.
  static QString Cell(const TIssueRecordForm& form, int row, int column) {
    return form.Model().data(form.Model().index(row, column)).toString();
  }
};

TEST_F(IssueRecordFormTest, FiltersByRoomGuestAndDatesAndExportsWhatIsFiltered) {
  Fill(300);
  TIssueRecordForm form(Opener());
  EXPECT_EQ(form.windowTitle(), QStringLiteral("发卡记录"));
  // Newest first; one page read, more on demand.
  EXPECT_EQ(form.Model().rowCount(), 200);
  EXPECT_TRUE(form.Model().canFetchMore(QModelIndex()));
  // Record 300 has the latest OpratingTime (minute 300), so it is the first row.
  EXPECT_EQ(Cell(form, 0, 2), QStringLiteral("客人300"));

  // Room 000010 holds records 10, 60, ... 260, all refused (i % 10 == 0);
  // the date range keeps those of 2026-01-01 (i < 1440 minutes: all).
  EXPECT_EQ(CountText(form), QStringLiteral("共 300 条记录，已列出 200 条（向下滚动列出更多）"));
  // The spaces around the room number are part of the test: the filter is expected to trim them.
  Type(form, "RoomFilterEdit", QStringLiteral(" 000010 "));
  SetDate(form, "FromDateEdit", QDate(2026, 1, 1));
  SetDate(form, "ToDateEdit", QDate(2026, 1, 1));
  Click(form, "SearchBtn");
  // i % 50 == 10 holds for i = 10, 60, 110, 160, 210, 260: six rows.
  ASSERT_EQ(form.Model().rowCount(), 6);
  EXPECT_EQ(Cell(form, 0, 2), QStringLiteral("客人260"));
  EXPECT_EQ(Cell(form, 5, 2), QStringLiteral("客人10"));
  // Column 7 is the result; the six rows all have i % 10 == 0, so all were refused.
  EXPECT_EQ(Cell(form, 0, 7), QStringLiteral("失败"));
  EXPECT_EQ(CountText(form), QStringLiteral("共 6 条记录"));

  Type(form, "RoomFilterEdit", QString());
  // The guest filter matches part of the name, which is why 290..299 come along with 29.
  Type(form, "GuestFilterEdit", QStringLiteral("客人29"));
  Click(form, "SearchBtn");
  ASSERT_EQ(form.Model().rowCount(), 11);  // 290..299, 29
  // The newest match is 299, and 299 % 50 = 49 gives room 000049.
  EXPECT_EQ(Cell(form, 0, 1), QStringLiteral("000049"));

  const std::string file = folder_.File("导出.csv");
  Export(form, file);
  const std::string csv = ReadFile(file);
  // The file begins with the three-byte UTF-8 BOM and then the quoted header, whose first field is
  // the issue time.
  ASSERT_EQ(csv.rfind("\xEF\xBB\xBF\"发卡时间\",", 0), 0u) << csv.substr(0, 40);
  // One header row plus the 11 filtered records.
  EXPECT_EQ(CsvLines(csv), 12u);
  EXPECT_NE(csv.find("\"客人29\""), std::string::npos);
  // Searching with the quotes matches a whole field, so "客人28" would be found only if that exact
  // guest had been exported.
  EXPECT_EQ(csv.find("\"客人28\""), std::string::npos);
  // Only the export's own information box was shown; filtering showed none.
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].Icon, gui::TMessageIcon::Information);
  EXPECT_TRUE(messages_[0].Text.startsWith(QStringLiteral("已导出 11 条发卡记录到 "))) << messages_[0].Text.toStdString();
}

TEST_F(IssueRecordFormTest, ReversedRangeOrUnwritableFileIsShownInChineseAndTheWindowCarriesOn) {
  Fill(5);
  TIssueRecordForm form(Opener());
  SetDate(form, "FromDateEdit", QDate(2026, 1, 2));
  SetDate(form, "ToDateEdit", QDate(2026, 1, 1));
  Click(form, "SearchBtn");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].Icon, gui::TMessageIcon::Error);
  EXPECT_EQ(messages_[0].Text,
            QStringLiteral("开始日期 2026-01-02 晚于结束日期 2026-01-01，这样查不到任何记录：请把两个日期对调"));
  // The search is refused before the query runs, so the model still holds all five rows.
  EXPECT_EQ(form.Model().rowCount(), 5);  // the rows shown stay

  SetDate(form, "FromDateEdit", QDate(1900, 1, 1));  // emptied again ("不限")
  // The parent folder does not exist, so the write fails and the failure is shown as an error box.
  gui::RunHandler(&form, [&] { form.ExportCsv(QString::fromStdString(folder_.File("no-such-folder/x.csv"))); });
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[1].Text, QString::fromStdString("无法写入 " + folder_.File("no-such-folder/x.csv") +
                                                      "：文件或文件夹不存在"));
  // A failed export leaves nothing running.
  EXPECT_FALSE(form.Exporting());
}

// What the operator typed is what is exported, even before 查询 was pressed.
TEST_F(IssueRecordFormTest, ExportAppliesTheBoxesFirst) {
  Fill(300);
  TIssueRecordForm form(Opener());
  Type(form, "RoomFilterEdit", QStringLiteral("000010"));
  const std::string file = folder_.File("room.csv");
  Export(form, file);
  // The header plus the six records of room 000010, although 查询 was never clicked.
  EXPECT_EQ(CsvLines(ReadFile(file)), 1u + 6u);
  EXPECT_EQ(form.Model().rowCount(), 6);  // the window lists what was exported
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(messages_[0].Text.startsWith(QStringLiteral("已导出 6 条发卡记录到 "))) << messages_[0].Text.toStdString();
}

TEST_F(IssueRecordFormTest, ACancelledExportLeavesNoFileAndTheWindowCarriesOn) {
  // 300000 records keep the export running long enough for the cancel to come while it is still
  // under way.
  Fill(300000);
  TIssueRecordForm form(Opener());
  form.show();
  const std::string file = folder_.File("all.csv");
  gui::RunHandler(&form, [&] { form.ExportCsv(QString::fromStdString(file)); });
  // The progress dialog is a child of the form, found by its object name.
  auto* progress = form.findChild<QProgressDialog*>(QStringLiteral("ExportProgress"));
  ASSERT_NE(progress, nullptr);
  // The progress dialog's only push button is its cancel button.
  auto* cancel = progress->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);  // the operator's 取消
  ASSERT_TRUE(WaitUntil([&form] { return !form.Exporting(); }, 60000));
  // A cancelled export leaves no partial file behind.
  EXPECT_FALSE(FileExists(file));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(messages_[0].Text.startsWith(QStringLiteral("已取消导出"))) << messages_[0].Text.toStdString();
}

TEST_F(IssueRecordFormTest, RefreshSortHintAndTabWorkFromTheKeyboard) {
  Fill(3);
  TIssueRecordForm form(Opener());
  form.show();
  EXPECT_EQ(Cell(form, 0, 2), QStringLiteral("客人3"));
  // A card issued meanwhile: F5 lists it.
  ExecSql(folder_.File("Client.mdb"),
          "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, IsCopy, GuestName, OpratingTime) "
          "values ('', '9', '000101', 1, 0, '新客人', '2026-02-01 00:00:00.000')");
  form.activateWindow();
  // Fails the test when the window never becomes active, instead of sending F5 to a window that is
  // not active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTest::keyClick(form.findChild<QTableView*>(QStringLiteral("RecordsView")), Qt::Key_F5);
  // The row inserted above is dated 2026-02-01, later than the three filled ones, so after the
  // reload it is first.
  EXPECT_EQ(Cell(form, 0, 2), QStringLiteral("新客人"));
  EXPECT_EQ(CountText(form), QStringLiteral("共 4 条记录"));
  // The issue time's header turns the order round, and back.
  auto* header = form.findChild<QTableView*>(QStringLiteral("RecordsView"))->horizontalHeader();
  // The signal is emitted directly, as a click on the issue-time header would. The first click
  // gives ascending order, so the oldest record (客人1) comes first.
  emit header->sectionClicked(0);
  EXPECT_EQ(Cell(form, 0, 2), QStringLiteral("客人1"));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  // A second click on the same header restores descending order.
  emit header->sectionClicked(0);
  EXPECT_EQ(Cell(form, 0, 2), QStringLiteral("新客人"));
  // Room keys have six digits: "101" is answered with a hint, not silence.
  auto* hint = form.findChild<QLabel*>(QStringLiteral("HintLbl"));
  // Three digits are not a six-digit room key, so the hint label appears.
  Type(form, "RoomFilterEdit", QStringLiteral("101"));
  EXPECT_TRUE(hint->isVisible());
  EXPECT_TRUE(hint->text().contains(QStringLiteral("6 位房间号")));
  Type(form, "RoomFilterEdit", QStringLiteral("000101"));
  EXPECT_FALSE(hint->isVisible());
  // Tab leaves the table for the next control instead of walking its cells.
  auto* view = form.findChild<QTableView*>(QStringLiteral("RecordsView"));
  EXPECT_FALSE(view->tabKeyNavigation());
}

// A card the program issues while the window is open appears without F5.
TEST_F(IssueRecordFormTest, ACardIssuedWhileTheWindowIsOpenAppears) {
  Fill(3);
  TIssueRecordForm form(Opener());
  uint64_t issued = 0;
  // The probe stands in for the program's count of cards issued; the form watches it for changes.
  form.SetCardsIssuedProbe([&issued] { return issued; });
  ExecSql(folder_.File("Client.mdb"),
          "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, IsCopy, GuestName, OpratingTime) "
          "values ('', '9', '000101', 1, 0, '新客人', '2026-02-01 00:00:00.000')");
  // Only the counter changes and no F5 is sent: within 3 s the form must notice and read the store
  // again.
  ++issued;
  EXPECT_TRUE(WaitUntil([&form] { return Cell(form, 0, 2) == QStringLiteral("新客人"); }, 3000));
}

TEST_F(IssueRecordFormTest, OpensWithinTwoHundredMillisecondsOverAMillionRecords) {
  // The timing below covers only opening the window, not filling the store.
  Fill(1000000);
  // Opening the store, reading the first page and showing the window, as the
  // operator waits for it; the best of three, so that a busy machine's
  // passing hiccup does not decide.
  std::chrono::milliseconds best = std::chrono::hours(1);
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    TIssueRecordForm form(Opener());
    form.show();
    QApplication::processEvents();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    best = std::min(best, elapsed);
    EXPECT_EQ(Cell(form, 0, 2), QStringLiteral("客人1000000"));
    // At most two pages of 200, however large the store.
    EXPECT_LE(form.Model().rowCount(), 400);  // only what is shown is read
  }
  RecordProperty("OpenMilliseconds", static_cast<int>(best.count()));
  std::printf("records window over 1000000 records opened in %lld ms\n", static_cast<long long>(best.count()));
#ifndef ORV_SANITIZED_BUILD
  // Sanitizer builds run far slower, so they record the time without checking it.
  EXPECT_LT(best.count(), 200);
#endif

  // Scrolled to the very end: only a few pages are held, however far.
  {
    TIssueRecordForm form(Opener());
    form.show();
    auto* view = form.findChild<QTableView*>(QStringLiteral("RecordsView"));
    // Fetches page after page, scrolling to the bottom each time as the operator would, until the
    // model reports nothing left.
    while (form.Model().canFetchMore(QModelIndex())) {
      const_cast<TIssueRecordModel&>(form.Model()).fetchMore(QModelIndex());
      view->scrollToBottom();
    }
    QApplication::processEvents();
    // All million rows are counted as present, while the memory check below bounds what is
    // actually held.
    EXPECT_EQ(form.Model().rowCount(), 1000000);
    // The last row is record 1, the oldest.
    EXPECT_EQ(Cell(form, 999999, 2), QStringLiteral("客人1"));
    EXPECT_EQ(Cell(form, 0, 2), QStringLiteral("客人1000000"));
    EXPECT_EQ(CountText(form), QStringLiteral("共 1000000 条记录"));
    const long rssKb = ResidentKilobytes();
    std::printf("records window at the end of 1000000 records: %ld MB resident\n", rssKb / 1024);
    RecordProperty("ResidentMegabytes", static_cast<int>(rssKb / 1024));
#ifndef ORV_SANITIZED_BUILD
    // 150 MB of resident memory, counted in kilobytes as /proc reports them.
    EXPECT_LT(rssKb, 150L * 1024);
#endif
  }
}

}  // namespace
}  // namespace orv::test
