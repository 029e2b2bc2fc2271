// The records window: filter, export, and opening over a million records.
#include <chrono>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "GuiTestSupport.h"
#include "doorlock/IssueRecordFormUnit.h"

namespace orv::test {
namespace {

class IssueRecordFormTest : public GuiTest {
 protected:
  // n records, one a minute from 2026-01-01 00:01 on; room 0000NN with
  // NN = i % 50, guest "客人i", every tenth card refused.
  void Fill(int n) {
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

  static void Type(TIssueRecordForm& form, const char* name, const QString& text) {
    auto* edit = form.findChild<QLineEdit*>(QString::fromLatin1(name));
    ASSERT_NE(edit, nullptr) << name;
    edit->setText(text);
  }

  static QString Cell(const TIssueRecordForm& form, int row, int column) {
    return form.Model().data(form.Model().index(row, column)).toString();
  }
};

TEST_F(IssueRecordFormTest, FiltersByRoomGuestAndDatesAndExportsWhatIsFiltered) {
  Fill(300);
  TIssueRecordForm form(OpenIssueRecordSource(folder_.Path()));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("发卡记录"));
  // Newest first; one page read, more on demand.
  EXPECT_EQ(form.Model().rowCount(), 200);
  EXPECT_TRUE(form.Model().canFetchMore(QModelIndex()));
  EXPECT_EQ(Cell(form, 0, 2), QStringLiteral("客人300"));

  // Room 000010 holds records 10, 60, ... 260, all refused (i % 10 == 0);
  // the date range keeps those of 2026-01-01 (i < 1440 minutes: all).
  Type(form, "RoomFilterEdit", QStringLiteral(" 000010 "));
  Type(form, "FromDateEdit", QStringLiteral("2026-01-01"));
  Type(form, "ToDateEdit", QStringLiteral("2026-01-01"));
  QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("SearchBtn")), Qt::LeftButton);
  ASSERT_EQ(form.Model().rowCount(), 6);
  EXPECT_EQ(Cell(form, 0, 2), QStringLiteral("客人260"));
  EXPECT_EQ(Cell(form, 5, 2), QStringLiteral("客人10"));
  EXPECT_EQ(Cell(form, 0, 7), QStringLiteral("失败"));
  EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("CountLbl"))->text(), QStringLiteral("已列出 6 条记录"));

  Type(form, "RoomFilterEdit", QString());
  Type(form, "GuestFilterEdit", QStringLiteral("客人29"));
  QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("SearchBtn")), Qt::LeftButton);
  ASSERT_EQ(form.Model().rowCount(), 11);  // 290..299, 29
  EXPECT_EQ(Cell(form, 0, 1), QStringLiteral("000049"));

  const std::string file = folder_.File("导出.csv");
  form.ExportCsv(QString::fromStdString(file));
  const std::string csv = ReadFile(file);
  ASSERT_EQ(csv.rfind("\xEF\xBB\xBF\"发卡时间\",", 0), 0u) << csv.substr(0, 40);
  size_t lines = 0;
  for (size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 12u);
  EXPECT_NE(csv.find("\"客人29\""), std::string::npos);
  EXPECT_EQ(csv.find("\"客人28\""), std::string::npos);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].Icon, gui::TMessageIcon::Information);
  EXPECT_TRUE(messages_[0].Text.startsWith(QStringLiteral("已导出 11 条发卡记录到 "))) << messages_[0].Text.toStdString();
}

TEST_F(IssueRecordFormTest, BadDateOrUnwritableFileIsShownInChineseAndTheWindowCarriesOn) {
  Fill(5);
  TIssueRecordForm form(OpenIssueRecordSource(folder_.Path()));
  Type(form, "FromDateEdit", QStringLiteral("2026-02-30"));
  QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("SearchBtn")), Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].Icon, gui::TMessageIcon::Error);
  EXPECT_TRUE(messages_[0].Text.contains(QStringLiteral("2026-02-30”不是有效的日期"))) << messages_[0].Text.toStdString();
  EXPECT_EQ(form.Model().rowCount(), 5);  // the rows shown stay

  gui::RunHandler(&form, [&] { form.ExportCsv(QString::fromStdString(folder_.File("no-such-folder/x.csv"))); });
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[1].Text, QString::fromStdString("无法写入 " + folder_.File("no-such-folder/x.csv") +
                                                      "：文件或文件夹不存在"));
}

TEST_F(IssueRecordFormTest, OpensWithinTwoHundredMillisecondsOverAMillionRecords) {
  Fill(1000000);
  // Opening the store, reading the first page and showing the window, as the
  // operator waits for it; the best of three, so that a busy machine's
  // passing hiccup does not decide.
  std::chrono::milliseconds best = std::chrono::hours(1);
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    TIssueRecordForm form(OpenIssueRecordSource(folder_.Path()));
    form.show();
    QApplication::processEvents();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    best = std::min(best, elapsed);
    EXPECT_EQ(Cell(form, 0, 2), QStringLiteral("客人1000000"));
    EXPECT_LE(form.Model().rowCount(), 400);  // only what is shown is read
  }
  RecordProperty("OpenMilliseconds", static_cast<int>(best.count()));
  std::printf("records window over 1000000 records opened in %lld ms\n", static_cast<long long>(best.count()));
  EXPECT_LT(best.count(), 200);
}

}  // namespace
}  // namespace orv::test
