/*
 * Tests the options dialog that edits six DoorlockOption keys of Option.ini and puts them into
 * Shared().Option. Each test starts the shared state from a given ini text with StartShared and
 * passes WhenModal a callback that acts on the open TOptionForm. It then calls ShowOptionForm,
 * which returns only after the callback has closed the dialog. Values seen in the dialog are
 * therefore captured inside the callback and checked afterwards, along with the file, the options
 * in force and the collected messages_. The helpers find children by object name, read the six
 * shown values, pick list items with the keyboard and retype edits.
 */
#include <cstdio>
#include <optional>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "GuiTestSupport.h"
#include "driver/OptionFormUnit.h"
#include "driver/OptionUnit.h"
#include "host/GuiApplication.h"
#include "host/InterfaceModeUnit.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"

namespace orv::test {
namespace {

// The dialog shows this server when none is set and when ACCESS is chosen from the list.
const QString kDefaultServer = QStringLiteral("C:\\Program Files\\ORVANE\\MHA V8.0");
const QString kRestartNotice = QStringLiteral("请重新启动程序,以启用设置的参数！");
// The key order matches TShown and the expected saved vectors.
const char* const kKeys[] = {"PortName", "SoftwareName", "Server", "DBFlagName", "CommonDoor", "LiftFloor"};

// The six values as the dialog shows them, in key order.
struct TShown {
  QString port, software, server, dbFlag, commonDoor, liftFloor;
};

class OptionFormTest : public GuiTest {
 protected:
  template <class T>
  static T* Child(QWidget* form, const char* name) {
    T* child = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  // The fields are read in kKeys order, so they compare one-to-one with saved values.
  static TShown Shown(QWidget* form) {
    return {Child<QComboBox>(form, "PortNameCmb")->currentText(),
            Child<QComboBox>(form, "SoftwareNameCmb")->currentText(),
            Child<QLineEdit>(form, "ServerEdit")->text(),
            Child<QComboBox>(form, "DBFlagNameCmb")->currentText(),
            Child<QLineEdit>(form, "CommonDoorEdit")->text(),
            Child<QLineEdit>(form, "LiftFloorEdit")->text()};
  }

  // Picks an item from the open list with the keyboard, as the operator does.
  static void Choose(QComboBox* combo, const QString& text) {
    // Opening the popup first lets Return on the view commit a list choice, which the dialog
    // treats differently from typed text.
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    view->setCurrentIndex(view->model()->index(combo->findText(text), 0));
    QTest::keyClick(view, Qt::Key_Return);
  }

  static void Retype(QLineEdit* edit, const QString& text) {
    // Selecting all first makes the typed text replace the old text instead of being appended.
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }

  std::vector<std::string> SavedValues() const {
    const TIniFile ini(folder_.File("Option.ini"));
    std::vector<std::string> values;
    // "<absent>" tells a missing key apart from one saved as empty.
    for (const char* key : kKeys) values.push_back(ini.ReadString("DoorlockOption", key, "<absent>"));
    return values;
  }
};

TEST_F(OptionFormTest, FillsFromOptionsAndOkSavesWhatIsShown) {
  // Values not in a combo's list show and save as empty, and a server absent from the file shows
  // the default. With no file at all, the combos start at USB, MHS and ACCESS.
  const struct {
    const char* name;
    std::string ini;
    QStringList shown;  // port, software, server, type, doors, floors
    std::vector<std::string> saved;
  } cases[] = {
      {"known values",
       "[DoorlockOption]\r\nPortName=COM7\r\nSoftwareName=THS\r\nServer=D:\\Locks\r\nDBFlagName=MSSQL\r\n"
       "CommonDoor=001,002\r\nLiftFloor=0001\r\n",
       {"COM7", "THS", "D:\\Locks", "MSSQL", "001,002", "0001"},
       {"COM7", "THS", "D:\\Locks", "MSSQL", "001,002", "0001"}},
      {"values outside the lists",
       "[DoorlockOption]\r\nPortName=COM12\r\nSoftwareName=XHS\r\nDBFlagName=ORACLE\r\n",
       {"", "", kDefaultServer, "", "", ""},
       {"", "", "C:\\Program Files\\ORVANE\\MHA V8.0", "", "", ""}},
      {"no settings file", "", {"USB", "MHS", kDefaultServer, "ACCESS", "", ""},
       {"USB", "MHS", "C:\\Program Files\\ORVANE\\MHA V8.0", "ACCESS", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no messages and no Option.ini. If the file is already absent,
    // std::remove fails harmlessly.
    messages_.clear();
    std::remove(folder_.File("Option.ini").c_str());
    StartShared(c.ini);
    TShown shown;
    WhenModal<TOptionForm>([&](TOptionForm* form) {
      // The values are captured while the dialog is open, before Return closes it.
      shown = Shown(form);
      QTest::keyClick(form, Qt::Key_Return);  // OK is the default button
    });
    ShowOptionForm(Shared().Option);
    EXPECT_EQ((QStringList{shown.port, shown.software, shown.server, shown.dbFlag, shown.commonDoor, shown.liftFloor}),
              c.shown);
    EXPECT_EQ(SavedValues(), c.saved);
    // A successful OK puts the saved values into the options in force as well as into the file.
    EXPECT_EQ(Shared().Option.PortName(), c.saved[0]);
    EXPECT_EQ(Shared().Option.DBFlagName(), c.saved[3]);
    // Exactly one message is expected: the restart notice, with an information icon.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].Caption, QStringLiteral("提示"));
    EXPECT_EQ(messages_[0].Text, kRestartNotice);
    EXPECT_EQ(messages_[0].Icon, gui::TMessageIcon::Information);
  }
}

// Only a list choice of a known type replaces the server: MSSQL gives "(local)" and ACCESS gives
// kDefaultServer. A typed type, even a known one, leaves the server as it was.
TEST_F(OptionFormTest, DatabaseTypeSetsTheUsualPathOnlyForKnownTypes) {
  StartShared();
  QStringList servers;
  WhenModal<TOptionForm>([&](TOptionForm* form) {
    auto* type = Child<QComboBox>(form, "DBFlagNameCmb");
    auto* server = Child<QLineEdit>(form, "ServerEdit");
    Choose(type, QStringLiteral("MSSQL"));
    servers << server->text();
    Retype(server, QStringLiteral("DBHOST\\HOTEL"));
    Retype(type->lineEdit(), QStringLiteral("SQLITE"));  // a type of one's own keeps the path
    servers << server->text();
    Choose(type, QStringLiteral("ACCESS"));
    servers << server->text();
    Retype(server, QStringLiteral("E:\\Lock"));
    Retype(type->lineEdit(), QStringLiteral("MSSQL"));  // typed, even a known type, is not a choice
    servers << server->text();
    QTest::keyClick(form, Qt::Key_Escape);
  });
  ShowOptionForm(Shared().Option);
  // The trace is: MSSQL chosen gives "(local)". The retyped host survives the typed "SQLITE".
  // ACCESS chosen resets the server to the default. "E:\\Lock" survives the typed "MSSQL".
  EXPECT_EQ(servers, QStringList({"(local)", "DBHOST\\HOTEL", kDefaultServer, "E:\\Lock"}));
}

// Typing one letter into the database type used to autocomplete it to ACCESS
// or MSSQL and replace the typed path at once. Only a choice from the list
// replaces the path now; typed text, completed or not, keeps it.
TEST_F(OptionFormTest, TypingInTheDatabaseTypeKeepsThePath) {
  StartShared();
  struct TSeen {
    QString typed, type, server;
  };
  std::vector<TSeen> seen;
  QString chosen;
  WhenModal<TOptionForm>([&](TOptionForm* form) {
    auto* type = Child<QComboBox>(form, "DBFlagNameCmb");
    auto* server = Child<QLineEdit>(form, "ServerEdit");
    // The server is reset to "D:\\Mine" before each typed text, so every recorded server should
    // still be that path.
    for (const QString typed : {"a", "m", "M", "ms", "x", "ACCESS", "MSSQL"}) {
      Retype(server, QStringLiteral("D:\\Mine"));
      type->setFocus();
      type->lineEdit()->selectAll();
      // Typing goes through the combo's line edit, where completion may change the shown text.
      // That shown text is kept only for the failure message.
      QTest::keyClicks(type, typed);
      seen.push_back({typed, type->currentText(), server->text()});
    }
    Choose(type, QStringLiteral("MSSQL"));
    chosen = server->text();
    QTest::keyClick(form, Qt::Key_Escape);
  });
  ShowOptionForm(Shared().Option);
  for (const TSeen& s : seen) {
    EXPECT_EQ(s.server, QStringLiteral("D:\\Mine")) << "typed " << gui::S(s.typed) << ", shown " << gui::S(s.type);
  }
  EXPECT_EQ(chosen, QStringLiteral("(local)"));
}

TEST_F(OptionFormTest, OkKeepsTheOtherKeysOfTheFile) {
  // Keys outside the six, in both sections, must survive a save unchanged.
  const std::string ini =
      "[SysOption]\r\nPassword=pw\r\nDoorlockPortNo=9000\r\n"
      "[DoorlockOption]\r\nDelayMinutes=15\r\nUseNativeDoorlockDb=1\r\nPortName=COM1\r\n";
  StartShared(ini);
  WhenModal<TOptionForm>([&](TOptionForm* form) {
    auto* port = Child<QComboBox>(form, "PortNameCmb");
    // Down on a closed combo selects the next item.
    QTest::keyClick(port, Qt::Key_Down);  // COM1 -> COM2
    Retype(Child<QLineEdit>(form, "CommonDoorEdit"), QStringLiteral("001,003"));
    Retype(Child<QLineEdit>(form, "LiftFloorEdit"), QStringLiteral("0005"));
    QTest::mouseClick(Child<QWidget>(form, "OKBtn"), Qt::LeftButton);
  });
  ShowOptionForm(Shared().Option);
  EXPECT_EQ(SavedValues(), std::vector<std::string>({"COM2", "MHS", "C:\\Program Files\\ORVANE\\MHA V8.0", "ACCESS",
                                                     "001,003", "0005"}));
  // The port number 2 is derived from "COM2".
  EXPECT_EQ(Shared().Option.GetPortNo(), 2);
  EXPECT_EQ(Shared().Option.CommonDoor(), "001,003");
  const TIniFile file(folder_.File("Option.ini"));
  EXPECT_EQ(file.ReadString("SysOption", "Password", ""), "pw");
  EXPECT_EQ(file.ReadInteger("SysOption", "DoorlockPortNo", 0), 9000);
  EXPECT_EQ(file.ReadInteger("DoorlockOption", "DelayMinutes", 0), 15);
  EXPECT_TRUE(file.ReadBool("DoorlockOption", "UseNativeDoorlockDb", false));
}

TEST_F(OptionFormTest, CancelChangesNothing) {
  StartShared();
  WhenModal<TOptionForm>([&](TOptionForm* form) {
    Choose(Child<QComboBox>(form, "DBFlagNameCmb"), QStringLiteral("MSSQL"));
    QTest::keyClick(Child<QComboBox>(form, "SoftwareNameCmb"), Qt::Key_Down);
    Retype(Child<QLineEdit>(form, "CommonDoorEdit"), QStringLiteral("009"));
    QTest::mouseClick(Child<QWidget>(form, "CancelBtn"), Qt::LeftButton);
  });
  ShowOptionForm(Shared().Option);
  // Cancel writes nothing, so the file that StartShared() did not create still does not exist.
  EXPECT_FALSE(FileExists(folder_.File("Option.ini")));
  EXPECT_EQ(Shared().Option.DBFlagName(), "ACCESS");
  EXPECT_EQ(Shared().Option.SoftwareName(), "MHS");
  EXPECT_EQ(Shared().Option.Server(), "C:\\Program Files\\ORVANE\\MHA V8.0");
  EXPECT_EQ(Shared().Option.CommonDoor(), "");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(OptionFormTest, UnwritableSettingsFileIsReportedInsteadOfTheRestartNotice) {
  StartShared("[DoorlockOption]\r\nPortName=USB\r\n");
  // While readOnly lives, the file cannot be written. Where the platform cannot enforce that, the
  // test is skipped.
  const TReadOnlyFile readOnly(folder_.File("Option.ini"));
  if (!readOnly.Effective()) GTEST_SKIP() << "cannot make a file unwritable here";
  // The error box takes its caption from the application title set here.
  gui::SetApplicationTitle(gui::ProductTitle(DefaultInterfaceMode()));
  bool stayedOpen = false;
  WhenModal<TOptionForm>([&](TOptionForm* form) {
    QTest::keyClick(Child<QComboBox>(form, "PortNameCmb"), Qt::Key_Down);
    QTest::keyClick(form, Qt::Key_Return);
    // A failed save leaves the dialog open.
    stayedOpen = form->isVisible();
    QTest::keyClick(form, Qt::Key_Escape);
  });
  ShowOptionForm(Shared().Option);
  EXPECT_TRUE(stayedOpen);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].Caption, QStringLiteral("ZarvinQuorla门锁接口"));
  EXPECT_EQ(messages_[0].Icon, gui::TMessageIcon::Error);
  // The file still holds the value it was started with.
  EXPECT_EQ(TIniFile(folder_.File("Option.ini")).ReadString("DoorlockOption", "PortName", ""), "USB");
}

// OK with an unwritable Option.ini used to put the new values in force
// before the write failed: after Cancel the next card still carried them.
// They reach Option only once the file holds them.
TEST_F(OptionFormTest, FailedSaveKeepsTheOldValuesInForce) {
  StartShared("[DoorlockOption]\r\nPortName=USB\r\nCommonDoor=001\r\n");
  // Wrapping the guard in optional lets reset() make the file writable again partway through the
  // second dialog.
  std::optional<TReadOnlyFile> readOnly(folder_.File("Option.ini"));
  if (!readOnly->Effective()) GTEST_SKIP() << "cannot make a file unwritable here";
  gui::SetApplicationTitle(gui::ProductTitle(DefaultInterfaceMode()));
  const auto inForce = [this] { return Shared().Option.PortName() + "|" + Shared().Option.CommonDoor(); };

  // Failed OK, then Cancel: the old values stay in force.
  std::string whileOpen;
  WhenModal<TOptionForm>([&](TOptionForm* form) {
    QTest::keyClick(Child<QComboBox>(form, "PortNameCmb"), Qt::Key_Down);
    Retype(Child<QLineEdit>(form, "CommonDoorEdit"), QStringLiteral("009"));
    QTest::mouseClick(Child<QWidget>(form, "OKBtn"), Qt::LeftButton);
    // This reads the values in force while the dialog is still open after the failed OK.
    whileOpen = inForce();
    QTest::mouseClick(Child<QWidget>(form, "CancelBtn"), Qt::LeftButton);
  });
  ShowOptionForm(Shared().Option);
  EXPECT_EQ(whileOpen, "USB|001");
  EXPECT_EQ(inForce(), "USB|001");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].Icon, gui::TMessageIcon::Error);

  // Failed OK, then OK once the file can be written: the values are saved and in force.
  messages_.clear();
  WhenModal<TOptionForm>([&](TOptionForm* form) {
    // Down from USB selects COM1, which follows it in the list.
    QTest::keyClick(Child<QComboBox>(form, "PortNameCmb"), Qt::Key_Down);
    QTest::mouseClick(Child<QWidget>(form, "OKBtn"), Qt::LeftButton);
    whileOpen = inForce();
    // Writability is restored before the second OK, which then saves the values and puts them in
    // force.
    readOnly.reset();
    QTest::mouseClick(Child<QWidget>(form, "OKBtn"), Qt::LeftButton);
  });
  ShowOptionForm(Shared().Option);
  EXPECT_EQ(whileOpen, "USB|001");
  EXPECT_EQ(inForce(), "COM1|001");
  EXPECT_EQ(SavedValues()[0], "COM1");
  // The first OK produced the error and the second produced the restart notice.
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[1].Text, kRestartNotice);
}

}  // namespace
}  // namespace orv::test
