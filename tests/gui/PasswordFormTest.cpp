/*
 * Drives the password prompt and the change-password dialog with simulated keystrokes, then checks
 * what they accept, which messages they show and what reaches the settings. Each test starts the
 * shared fixture and registers a WhenModal callback that types into the dialog once it is open. It
 * then calls CheckPassword or ShowChangePasswordForm. Values captured inside the callback are
 * checked after that call returns. Shown messages collect in messages_, and the stored password is
 * read back from Option.ini.
 */
#include <QLineEdit>
#include <QTest>

#include "GuiTestSupport.h"
#include "core/SysOptionUnit.h"
#include "gui/ChangePasswordFormUnit.h"
#include "gui/CheckPasswordFormUnit.h"
#include "host/GuiApplication.h"
#include "host/InterfaceModeUnit.h"
#include "platform/IniFile.h"

namespace orv::test {
namespace {

using PasswordFormTest = GuiTest;

QLineEdit* Edit(QWidget* form, const char* name) {
  auto* edit = form->findChild<QLineEdit*>(QString::fromLatin1(name));
  // EXPECT rather than ASSERT lets the test go on; the streamed name tells which edit was not
  // found.
  EXPECT_NE(edit, nullptr) << name;
  return edit;
}

std::string StoredPassword(const std::string& iniFile) {
  return TIniFile(iniFile).ReadString("SysOption", "Password", "<none>");
}

TEST_F(PasswordFormTest, PromptAcceptsExactlyThePasswordWithoutSurroundingBlanks) {
  StartShared();
  const struct {
    const char* typed;
    bool accepted;
  } cases[] = {
      {"tesbir", true}, {"  tesbir   ", true}, {"TESBIR", false}, {"tesbi", false}, {"tes bir", false}, {"", false},
  };
  // The fixture's password is "tesbir": surrounding blanks are ignored, but case, a shorter text,
  // an inner blank and an empty entry each refuse.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Cleared on each round so the single expected message belongs to this case.
    messages_.clear();
    bool stayedOpen = false;
    QString textAfter, shownAfter;
    WhenModal<TCheckPasswordForm>([&](TCheckPasswordForm* form) {
      QLineEdit* edit = Edit(form, "edtPswd");
      QTest::keyClicks(edit, QString::fromLatin1(c.typed));
      QTest::keyClick(edit, Qt::Key_Return);
      // A refused entry leaves the prompt open, so its state is read here and Escape then closes
      // it, ending the prompt refused.
      if (!c.accepted) {
        stayedOpen = form->isVisible();
        textAfter = edit->text();
        shownAfter = edit->displayText();
        QTest::keyClick(form, Qt::Key_Escape);
      }
    });
    EXPECT_EQ(CheckPassword(Sys(), nullptr), c.accepted);
    if (c.accepted) {
      EXPECT_TRUE(messages_.empty());
    } else {
      EXPECT_TRUE(stayedOpen);
      EXPECT_EQ(textAfter, QString::fromLatin1(c.typed));
      // The edit masks its text with one '*' per character, so "tesbi" shows as "*****".
      EXPECT_EQ(shownAfter, QString(textAfter.size(), QLatin1Char('*')));
      ASSERT_EQ(messages_.size(), 1u);
      EXPECT_EQ(messages_[0].Caption, QStringLiteral("提示"));
      EXPECT_EQ(messages_[0].Text, QStringLiteral("密码错误 ！"));
      EXPECT_EQ(messages_[0].Icon, gui::TMessageIcon::Error);
    }
  }
}

TEST_F(PasswordFormTest, CancelButtonRefusesWithoutMessage) {
  StartShared();
  WhenModal<TCheckPasswordForm>([](TCheckPasswordForm* form) {
    QTest::keyClicks(Edit(form, "edtPswd"), QStringLiteral("tesbir"));
    // Cancel refuses even after the right password was typed, and it shows no message.
    QTest::mouseClick(form->findChild<QWidget*>(QStringLiteral("btnCancel")), Qt::LeftButton);
  });
  EXPECT_FALSE(CheckPassword(Sys(), nullptr));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(PasswordFormTest, ChangeNeedsEqualEntriesAndTakesEffectAtOnce) {
  StartShared("[SysOption]\r\nDoorlockPortNo=9999\r\n");
  bool openAfterMismatch = false;
  QString keptFirst, keptSecond;
  std::string passwordAfterMismatch, fileAfterMismatch;
  WhenModal<TChangePasswordForm>([&](TChangePasswordForm* form) {
    QLineEdit* first = Edit(form, "edtPswd");
    QLineEdit* second = Edit(form, "edtConfirmPswd");
    QTest::keyClicks(first, QStringLiteral("new1"));
    QTest::keyClicks(second, QStringLiteral("new2"));
    // Differing entries ("new1" and "new2") keep the dialog open with both texts. The password is
    // unchanged in memory and absent from the file.
    QTest::keyClick(second, Qt::Key_Return);
    openAfterMismatch = form->isVisible();
    keptFirst = first->text();
    keptSecond = second->text();
    passwordAfterMismatch = Sys().Password;
    fileAfterMismatch = StoredPassword(folder_.File("Option.ini"));
    // Entries that differ only in surrounding blanks are the same password.
    second->clear();
    QTest::keyClicks(second, QStringLiteral("  new1 "));
    QTest::keyClick(second, Qt::Key_Return);
  });
  // The dialog opens here; the callback above makes both attempts inside it.
  ShowChangePasswordForm(Sys(), nullptr);

  EXPECT_TRUE(openAfterMismatch);
  EXPECT_EQ(keptFirst, QStringLiteral("new1"));
  EXPECT_EQ(keptSecond, QStringLiteral("new2"));
  EXPECT_EQ(passwordAfterMismatch, "tesbir");
  EXPECT_EQ(fileAfterMismatch, "<none>");
  // One error for the mismatch comes first, then the success notice.
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0].Text, QStringLiteral("您两次输入的密码不一致，请重新输入！"));
  EXPECT_EQ(messages_[0].Icon, gui::TMessageIcon::Error);
  EXPECT_EQ(messages_[1].Text, QStringLiteral("管理员密码更改成功！"));
  EXPECT_EQ(messages_[1].Caption, QStringLiteral("提示"));
  EXPECT_EQ(messages_[1].Icon, gui::TMessageIcon::Information);

  EXPECT_EQ(Sys().Password, "new1");
  EXPECT_EQ(StoredPassword(folder_.File("Option.ini")), "new1");
  EXPECT_EQ(TIniFile(folder_.File("Option.ini")).ReadInteger("SysOption", "DoorlockPortNo", 0), 9999);

  // The prompt wants the new password straight away.
  messages_.clear();
  // The old password is now refused with one error, and "new1" is accepted straight after.
  WhenModal<TCheckPasswordForm>([](TCheckPasswordForm* form) {
    QLineEdit* edit = Edit(form, "edtPswd");
    QTest::keyClicks(edit, QStringLiteral("tesbir"));
    QTest::keyClick(edit, Qt::Key_Return);
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("new1"));
    QTest::keyClick(edit, Qt::Key_Return);
  });
  EXPECT_TRUE(CheckPassword(Sys(), nullptr));
  EXPECT_EQ(MessagesWithText(QStringLiteral("密码错误 ！")).size(), 1u);
}

// A failed write used to leave the new password in force in memory while the
// file kept the old one: now the old password stays in force too, and Cancel
// leaves it so.
TEST_F(PasswordFormTest, ChangeWithReadOnlySettingsShowsErrorAndKeepsOldPasswordInFileAndInForce) {
  StartShared("[SysOption]\r\nPassword=old\r\n");
  const TReadOnlyFile readOnly(folder_.File("Option.ini"));
  // The test skips where the file cannot be made unwritable, since the write would then succeed.
  if (!readOnly.Effective()) GTEST_SKIP() << "cannot make a file unwritable here";
  // Sets the application title so that the error's caption can be matched to the product title.
  gui::SetApplicationTitle(gui::ProductTitle(DefaultInterfaceMode()));

  bool stayedOpen = false;
  std::string passwordWhileOpen;
  WhenModal<TChangePasswordForm>([&](TChangePasswordForm* form) {
    QTest::keyClicks(Edit(form, "edtPswd"), QStringLiteral("fresh"));
    QTest::keyClicks(Edit(form, "edtConfirmPswd"), QStringLiteral("fresh"));
    QTest::keyClick(Edit(form, "edtConfirmPswd"), Qt::Key_Return);
    stayedOpen = form->isVisible();
    passwordWhileOpen = Sys().Password;
    // Escape cancels after the failed save. The password must stay "old" both in memory and in the
    // file.
    QTest::keyClick(form, Qt::Key_Escape);
  });
  ShowChangePasswordForm(Sys(), nullptr);

  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(passwordWhileOpen, "old");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].Caption, QStringLiteral("ZarvinQuorla门锁接口"));
  EXPECT_EQ(messages_[0].Icon, gui::TMessageIcon::Error);
  EXPECT_FALSE(messages_[0].Text.isEmpty());
  EXPECT_EQ(Sys().Password, "old");
  EXPECT_EQ(StoredPassword(folder_.File("Option.ini")), "old");
}

}  // namespace
}  // namespace orv::test
