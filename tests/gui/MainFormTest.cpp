/*
 * Tests of the main window for each interface mode: its caption and start line, the listener it
 * opens on the mode's port, its menus and tool bar, the password-guarded actions, the status bar
 * and the close path. A test first gives every mode's port a free loopback port through StartMode,
 * then builds TMainForm from a mode and a TModeContext of fake back-ends. Requests reach the
 * listener over TCP through SendRequest. A modal dialog is answered by a WhenModal callback queued
 * before the call that opens it, and message boxes are recorded instead of shown. Some tests run
 * the whole program through TGuiApplication and RunDoorlockInterface instead.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolBar>

#include "support/FakeBackends.h"
#include "GuiTestSupport.h"
#include "core/SysOptionUnit.h"
#include "doorlock/DoorlockTestFormUnit.h"
#include "driver/EncoderSimFixture.h"
#include "driver/OrvDoorlockUnit.h"
#include "gui/CheckPasswordFormUnit.h"
#include "host/AboutFormUnit.h"
#include "host/GuiApplication.h"
#include "host/InterfaceModeUnit.h"
#include "host/MainFormUnit.h"
#include "host/ModeWindowsUnit.h"
#include "member/MemberTestFormUnit.h"
#include "police/PoliceMessageHandlerUnit.h"

namespace orv::test {
namespace {

// The door-lock mode's caption, which is also the caption of its message boxes.
const QString kDoorlockTitle = QStringLiteral("ZarvinQuorla门锁接口");

// Holds a port on 127.0.0.1 in the listening state, so nobody else can bind it.
class TBusyPort {
 public:
  // Binding port 0 makes the kernel choose a free port, and getsockname reads back which one. If
  // any step fails, port_ stays 0, which the test checks.
  TBusyPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const int fd = fd_.Get();
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd, 1) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port_ = ntohs(addr.sin_port);
  }
  // The port stays occupied as long as this object lives; resetting it lets the port go.
  int Port() const { return port_; }

 private:
  TFileDescriptor fd_;
  int port_ = 0;
};

class MainFormTest : public GuiTest {
 protected:
  // Shared objects with every listening port on a free loopback port.
  void StartMode(const char* name) {
    // Each call builds fresh shared objects, so the cases of a loop do not share settings.
    StartShared();
    Sys().DoorlockPortNo = FreePort();
    Sys().PolicePortNo = FreePort();
    Sys().MemberPortNo = FreePort();
    // Unknown names give null, and the assertion stops the calling test at once.
    mode_ = FindInterfaceModeByName(name);
    ASSERT_NE(mode_, nullptr) << name;
  }

  static const TInterfaceMode& Mode(const char* name) { return *FindInterfaceModeByName(name); }

  // The default mode stands in until StartMode picks one by name.
  const TInterfaceMode* mode_ = &DefaultInterfaceMode();

  // trigger() runs the action's slot before returning, including the exec() of any dialog it
  // opens, which is why a WhenModal answer must be queued first.
  static void Trigger(QWidget& form, const char* actionName) {
    auto* action = form.findChild<QAction*>(QString::fromLatin1(actionName));
    ASSERT_NE(action, nullptr) << actionName;
    action->trigger();
  }

  // A missing label gives a placeholder naming it, so the comparison fails with a readable message
  // instead of dereferencing null.
  static QString StatusText(QWidget& form, const char* name) {
    auto* label = form.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
  }

  static QString MemoText(QWidget& form) {
    return form.findChild<QPlainTextEdit*>(QStringLiteral("InfoMemo"))->toPlainText();
  }

  // Answers the next password prompt with the text and Enter, or cancels it
  // (null). A prompt that stays open after Enter (wrong password) is cancelled.
  // owner: where the prompt's parent is written.
  static void AnswerPrompt(const char* password, int* prompts = nullptr, QWidget** owner = nullptr) {
    // With a password, Return is pressed: a right one closes the prompt, while a wrong one leaves
    // it visible, and Escape then cancels it. With null only Escape is pressed. A prompt that
    // never opens gives up after the default 5 s.
    WhenModal<TCheckPasswordForm>([password, prompts, owner](TCheckPasswordForm* prompt) {
      if (prompts) ++*prompts;
      if (owner) *owner = prompt->parentWidget();
      if (password) {
        QWidget* edit = prompt->findChild<QWidget*>(QStringLiteral("edtPswd"));
        QTest::keyClicks(edit, QString::fromLatin1(password));
        QTest::keyClick(edit, Qt::Key_Return);
      }
      if (prompt->isVisible()) QTest::keyClick(prompt, Qt::Key_Escape);
    });
  }

  // The class of the next modal dialog that opens; it is closed at once.
  static void RecordNextModal(QString* className) {
    // After 1000 ms with no dialog the wait gives up and className stays empty, which the tests
    // read as "nothing opened".
    WhenModal<QDialog>(
        [className](QDialog* dialog) {
          *className = QString::fromLatin1(dialog->metaObject()->className());
          dialog->reject();
        },
        1000);
  }
};

TEST_F(MainFormTest, CaptionAndStartLineFollowTheMode) {
  const struct {
    const char* mode;
    // A pointer to the TSysOption field that holds this mode's port, read as Sys().*port below.
    int TSysOption::*port;
    QString title;
    QString startLine;
  } cases[] = {
      {"doorlock", &TSysOption::DoorlockPortNo, kDoorlockTitle, QStringLiteral("门锁接口监听服务器已经启动...")},
      {"police", &TSysOption::PolicePortNo, QStringLiteral("ZarvinQuorla公安接口"),
       QStringLiteral("公安接口监听服务器已经启动...")},
      {"member", &TSysOption::MemberPortNo, QStringLiteral("ZarvinQuorla会员卡接口"),
       QStringLiteral("会员卡接口监听服务器已经启动...")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    StartMode(c.mode);
    // The listener opens while the window is built; no show() is needed.
    TMainForm form(*mode_, Context());
    EXPECT_EQ(form.windowTitle(), c.title);
    EXPECT_EQ(gui::ApplicationTitle(), c.title);
    EXPECT_EQ(MemoText(form), c.startLine);
    EXPECT_TRUE(form.Listener().Active());
    EXPECT_EQ(form.Listener().BoundPort(), Sys().*c.port);
    // A successful start shows no message box.
    EXPECT_TRUE(messages_.empty());
  }
}

TEST_F(MainFormTest, WindowOffersTheFiveActionsInMenuAndToolBar) {
  StartMode("doorlock");
  TMainForm form(*mode_, Context());
  // The inside holds the menu, the tool bar and activity view and the status
  // bar at their sizes (the 873 x 500 with the frame), as far as the screen allows.
  const QSize inside(857, form.findChild<QMenuBar*>(QStringLiteral("MainMenu"))->sizeHint().height() + 24 + 401 + 21);
  const QRect screen = form.screen()->availableGeometry();
  // 16 x 40 is kept back from the screen's free area for the frame.
  EXPECT_EQ(form.size(), inside.boundedTo(screen.size() - QSize(16, 40)));

  const struct {
    const char* name;
    QString caption;
    bool hasIcon;
  } actions[] = {
      {"ExitAction", QStringLiteral("退出(&X)"), true},
      {"OptionAction", QStringLiteral("选项(&O)..."), true},
      {"ChangePasswordAction", QStringLiteral("更改管理员密码(&C)"), true},
      {"AboutAction", QStringLiteral("关于(&A)..."), true},
      {"TestAction", QStringLiteral("测试(&T)"), false},
  };
  for (const auto& a : actions) {
    SCOPED_TRACE(a.name);
    auto* action = form.findChild<QAction*>(QString::fromLatin1(a.name));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), a.caption);
    // TestAction alone has no icon; it is the one action that is not on the tool bar.
    EXPECT_EQ(!action->icon().isNull(), a.hasIcon);
  }

  // Menus and tool bar, in order; "-" is a separator.
  const auto names = [](const QList<QAction*>& list) {
    QStringList out;
    for (QAction* action : list) out << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    return out;
  };
  const QList<QAction*> menus = form.findChild<QMenuBar*>(QStringLiteral("MainMenu"))->actions();
  // File, Tools and Help, in this order.
  ASSERT_EQ(menus.size(), 3);
  EXPECT_EQ(menus[0]->text(), QStringLiteral("文件(&F)"));
  EXPECT_EQ(names(menus[0]->menu()->actions()), QStringList({"ExitAction"}));
  EXPECT_EQ(menus[1]->text(), QStringLiteral("工具(&T)"));
  EXPECT_EQ(names(menus[1]->menu()->actions()),
            QStringList({"OptionAction", "TestAction", "RecordsAction", "-", "ChangePasswordAction"}));
  EXPECT_EQ(menus[2]->text(), QStringLiteral("帮助(&H)"));
  EXPECT_EQ(names(menus[2]->menu()->actions()), QStringList({"AboutAction"}));

  auto* toolBar = form.findChild<QToolBar*>(QStringLiteral("ToolBar"));
  EXPECT_EQ(names(toolBar->actions()),
            QStringList({"OptionAction", "ChangePasswordAction", "-", "AboutAction", "-", "ExitAction"}));
  EXPECT_EQ(toolBar->toolButtonStyle(), Qt::ToolButtonIconOnly);
  for (const char* button : {"OptionButton", "ChangePasswordButton", "HelpButton", "ExitButton"})
    EXPECT_NE(toolBar->findChild<QWidget*>(QString::fromLatin1(button)), nullptr) << button;

  // The activity view keeps its place and fills the window when it is resized.
  auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("InfoMemo"));
  form.show();
  form.resize(1100, 700);
  QApplication::processEvents();
  // The view starts below the 24-pixel tool bar and takes the rest of the resized window's width
  // and height.
  EXPECT_EQ(memo->geometry(), QRect(0, 24, 1100, memo->parentWidget()->height() - 24));
  EXPECT_FALSE(memo->isReadOnly());
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(toolBar->width(), memo->parentWidget()->width());
}

TEST_F(MainFormTest, RefusedCloseKeepsWindowOpenAndServing) {
  StartMode("doorlock");
  const int port = Sys().DoorlockPortNo;
  TMainForm form(*mode_, Context());
  int prompts = 0;
  std::vector<bool> openAfterRefusal;
  std::string answer;
  // A zero-delay timer runs these steps inside form.exec()'s event loop, where the close prompts
  // can open and be answered.
  QTimer::singleShot(0, &form, [&] {
    AnswerPrompt(nullptr, &prompts);
    Trigger(form, "ExitAction");
    // The prompt was cancelled, so the window is expected to still be visible.
    openAfterRefusal.push_back(form.isVisible());

    AnswerPrompt(nullptr, &prompts);
    form.close();  // the title bar's button, Alt+F4
    openAfterRefusal.push_back(form.isVisible());

    AnswerPrompt(nullptr, &prompts);
    QTest::keyClick(&form, Qt::Key_Escape);
    openAfterRefusal.push_back(form.isVisible());

    // The listener must still answer while the window has refused three closes.
    answer = SendRequest(port, std::string("<DoorRequest type=\"ReadCard\"/>") + '\0');

    // The right password lets this close go through, which ends exec().
    AnswerPrompt("tesbir", &prompts);
    Trigger(form, "ExitAction");
  });
  form.exec();

  // Three refused closes and the accepted one.
  EXPECT_EQ(prompts, 4);
  EXPECT_EQ(openAfterRefusal, std::vector<bool>({true, true, true}));
  // No driver: the request is carried out and fails at the driver step.
  EXPECT_NE(answer.find("<ResultCode>500</ResultCode>"), std::string::npos) << answer;
  EXPECT_FALSE(form.isVisible());
  // Neither the refused closes nor the request added lines to the activity view.
  EXPECT_EQ(MemoText(form), QStringLiteral("门锁接口监听服务器已经启动..."));
}

TEST_F(MainFormTest, BindFailureIsShownWithThePortAndTheWindowNeverSaysItStartedUntilThePortFrees) {
  StartMode("doorlock");
  // Held in an optional so the port can be let go partway through the test.
  std::optional<TBusyPort> busy(std::in_place);
  const int port = busy->Port();
  ASSERT_NE(port, 0);
  Sys().DoorlockPortNo = port;

  TMainForm form(*mode_, Context());
  const QString reason = QStringLiteral("无法在端口 %1 上监听：端口已被其他程序占用").arg(port);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].Caption, kDoorlockTitle);
  EXPECT_EQ(messages_[0].Icon, gui::TMessageIcon::Error);
  EXPECT_EQ(messages_[0].Text, reason);
  // The start line is written only after a successful listen.
  EXPECT_EQ(MemoText(form), QString());
  EXPECT_FALSE(form.Listener().Active());
  auto* listening = form.findChild<QLabel*>(QStringLiteral("ListenStatusLbl"));
  EXPECT_EQ(listening->text(), QStringLiteral("未监听：") + reason);
  // It stands out, and says what to do.
  EXPECT_TRUE(listening->styleSheet().contains(QStringLiteral("color")));
  EXPECT_TRUE(listening->toolTip().contains(QStringLiteral("每 5 秒重试一次"))) << listening->toolTip().toStdString();
  EXPECT_EQ(StatusText(form, "ModeStatusLbl"), QStringLiteral("门锁接口 端口 %1").arg(port));

  // The other program lets the port go: the window listens by itself, and says so.
  busy.reset();
  // Retries come every 5 s, so 8 s allows one retry period plus margin.
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.Listener().Active(); }, 8000));
  EXPECT_EQ(MemoText(form), QStringLiteral("门锁接口监听服务器已经启动..."));
  EXPECT_EQ(listening->text(), QStringLiteral("正在监听"));
  EXPECT_TRUE(listening->styleSheet().isEmpty());
  // Retrying shows no further error boxes.
  EXPECT_EQ(messages_.size(), 1u);  // retrying shows no more boxes
}

// Police and member-card requests issue no key cards: no card section.
TEST_F(MainFormTest, StatusBarHasNoCardSectionOutsideTheDoorlockInterface) {
  for (const char* mode : {"police", "member"}) {
    SCOPED_TRACE(mode);
    StartMode(mode);
    TMainForm form(*mode_, Context());
    // isVisibleTo answers relative to the form, which is never shown here.
    EXPECT_FALSE(form.findChild<QLabel*>(QStringLiteral("LastCardStatusLbl"))->isVisibleTo(&form));
    EXPECT_FALSE(form.findChild<QLabel*>(QStringLiteral("WaitingStatusLbl"))->isVisibleTo(&form));
    EXPECT_EQ(ServiceStatusTexts(form.Status()).LastCard, "");
  }
}

TEST_F(MainFormTest, OptionsAskThePasswordThenOpenTheBackendsOptions) {
  TFakeDoorlock doorlock;
  TFakePolice police;
  TFakeMember member;
  // The fake door lock's call list counts the options it opened; police and member keep their own
  // counters.
  const auto shown = [&] {
    return std::vector<int>{int(doorlock.Calls.size()), police.OptionsShown, member.OptionsShown};
  };
  const struct {
    const char* mode;
    bool backendSet;
    const char* password;  // null: the prompt is cancelled
    std::vector<int> expected;  // options shown by door lock, police, member
  } cases[] = {
      {"doorlock", true, "tesbir", {1, 0, 0}},  {"doorlock", true, nullptr, {0, 0, 0}},
      {"doorlock", true, "wrong", {0, 0, 0}},  {"doorlock", false, "tesbir", {0, 0, 0}},
      {"police", true, "tesbir", {0, 1, 0}},   {"member", true, "tesbir", {0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " set " << c.backendSet);
    StartMode(c.mode);
    // The fakes serve every case, so their counts are reset before each one.
    doorlock.Calls.clear();
    police.OptionsShown = member.OptionsShown = 0;
    SetDoorlock(c.backendSet ? &doorlock : nullptr);
    TMainForm form(*mode_, Context(c.backendSet ? &police : nullptr, c.backendSet ? &member : nullptr));
    int prompts = 0;
    AnswerPrompt(c.password, &prompts);
    Trigger(form, "OptionAction");
    // Drops a wait that is still pending, so it cannot answer the prompt of a later case.
    CancelPendingWaits();
    // Exactly one prompt in every case, including the one without back-ends.
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(shown(), c.expected);
  }
}

TEST_F(MainFormTest, TestActionOpensTheModesTestWindowWithoutPassword) {
  TFakeDoorlock doorlock;
  TFakeMember member;
  const struct {
    const char* mode;
    bool backendSet;
    // The class name the test window reports through Qt's meta-object, with its namespace.
    QString expectedWindow;  // empty: nothing opens
  } cases[] = {
      {"doorlock", true, QStringLiteral("orv::TDoorlockTestForm")},
      {"doorlock", false, QString()},
      {"member", true, QStringLiteral("orv::TMemberTestForm")},
      {"member", false, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    StartMode(c.mode);
    SetDoorlock(c.backendSet ? &doorlock : nullptr);
    TMainForm form(*mode_, Context(nullptr, c.backendSet ? &member : nullptr));
    QString opened;
    RecordNextModal(&opened);
    Trigger(form, "TestAction");
    // Without a back-end nothing opens, and the wait left queued is dropped.
    CancelPendingWaits();
    EXPECT_EQ(opened, c.expectedWindow);
    // A missing back-end opens nothing and shows no box either.
    EXPECT_TRUE(messages_.empty());
  }
}

TEST_F(MainFormTest, PoliceTestActionShowsTheCurrentGuestAsXml) {
  StartMode("police");
  TFakePolice police;
  auto guest = std::make_shared<TGuest>();
  guest->RoomNo = "0101";
  // The ampersand and the angle brackets check that the box shows exactly what GuestToXml
  // produces, escaping included.
  guest->Name = "张三 & <Co>";
  guest->GenderID = "1";
  police.Guest = guest;
  TMainForm form(*mode_, Context(&police));
  const QString title = QStringLiteral("ZarvinQuorla公安接口");

  Trigger(form, "TestAction");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].Caption, title);
  // The XML box is plain, without any icon.
  EXPECT_EQ(messages_[0].Icon, gui::TMessageIcon::None);
  EXPECT_EQ(messages_[0].Text, gui::Q(GuestToXml(*guest)));

  // With no current guest a box still comes, with some text in it.
  police.Guest = nullptr;
  Trigger(form, "TestAction");
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[1].Caption, title);
  EXPECT_FALSE(messages_[1].Text.isEmpty());
}

TEST_F(MainFormTest, ErrorInsideAnActionIsShownAndWindowCarriesOn) {
  StartMode("doorlock");
  TFakeDoorlock doorlock;
  // The exception's text becomes an error box with the mode's caption.
  doorlock.OnShowOptions = [] { throw std::runtime_error("lock software is not installed"); };
  SetDoorlock(&doorlock);
  TMainForm form(*mode_, Context());
  AnswerPrompt("tesbir");
  Trigger(form, "OptionAction");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].Caption, kDoorlockTitle);
  EXPECT_EQ(messages_[0].Text, QStringLiteral("lock software is not installed"));
  EXPECT_EQ(messages_[0].Icon, gui::TMessageIcon::Error);

  QString opened;
  // The About window still opens afterwards, so the failed action left the window working.
  RecordNextModal(&opened);
  Trigger(form, "AboutAction");
  EXPECT_EQ(opened, QStringLiteral("orv::TAboutForm"));
}

TEST_F(MainFormTest, LinesFromWorkerThreadsReachTheViewOnTheWindowThread) {
  StartMode("doorlock");
  TMainForm form(*mode_, Context());
  // AppendLine is called from a thread that is not the window's.
  std::thread worker([&form] { form.View().AppendLine("来自工作线程"); });
  worker.join();
  // Even after join the line is not in the view yet: it is waiting in the window thread's event
  // queue.
  EXPECT_FALSE(MemoText(form).contains(QStringLiteral("来自工作线程")));
  // Processing events delivers the line, which is appended after the start line.
  QApplication::processEvents();
  EXPECT_EQ(MemoText(form), QStringLiteral("门锁接口监听服务器已经启动...\n来自工作线程"));
}

TEST_F(MainFormTest, ApplicationRunsTheWindowAndStopsTheListenerWhenItCloses) {
  StartMode("doorlock");
  const int port = Sys().DoorlockPortNo;
  TFakeDoorlock doorlock;
  int argc = 1;
  // argv must be writable char*, so the name is copied into an array.
  char name[] = "test_gui";
  char* argv[] = {name, nullptr};
  TGuiApplication app(argc, argv);

  QWidget* mainForm = nullptr;
  QWidget* promptOwner = nullptr;
  QString titleWhileOpen;
  std::string answerWhileOpen;
  // Queued before RunDoorlockInterface, which does not return while the main window is open; the
  // callback runs inside that window's event loop.
  WhenModal<TMainForm>([&](TMainForm* form) {
    mainForm = form;
    titleWhileOpen = form->windowTitle();
    // With the window open, the listener answers a real request.
    answerWhileOpen = SendRequest(port, std::string("<DoorRequest type=\"ReadCard\"/>") + '\0');
    // promptOwner receives the close prompt's parent widget.
    AnswerPrompt("tesbir", nullptr, &promptOwner);
    form->close();
  });
  // The driver is put in place before the run, and the run keeps it (checked below).
  SetDoorlock(&doorlock);
  RunDoorlockInterface(app, *mode_, Shared());

  // The close prompt is the main window's own dialog.
  ASSERT_NE(mainForm, nullptr);
  EXPECT_EQ(promptOwner, mainForm);
  EXPECT_EQ(titleWhileOpen, kDoorlockTitle);
  EXPECT_TRUE(Shared().Encoder.HasDoorlock());
  // The read reached the fake driver, which recorded a single call.
  EXPECT_EQ(doorlock.Calls, std::vector<std::string>({"ReadCard"}));
  // The fake's Result is left at its default here and the answer carries 500; with Result set to
  // true the later test gets 200.
  EXPECT_NE(answerWhileOpen.find("<ResultCode>500</ResultCode>"), std::string::npos) << answerWhileOpen;
  // The window is gone and so is the listener: nobody accepts on the port.
  EXPECT_THROW(SendRequest(port, std::string("<DoorRequest type=\"ReadCard\"/>") + '\0'), std::runtime_error);
}

TEST_F(MainFormTest, AboutWindowNamesTheProductOfTheMode) {
  // No mode is started; ShowAboutForm takes the mode itself.
  StartShared();
  const struct {
    const char* mode;
    QString caption;
    QString title;
  } cases[] = {
      {"doorlock", QStringLiteral("关于 ZarvinQuorla门锁接口"), QStringLiteral("ZarvinQuorla门锁接口")},
      {"police", QStringLiteral("关于 ZarvinQuorla公安接口"), QStringLiteral("ZarvinQuorla公安接口")},
      {"member", QStringLiteral("关于 ZarvinQuorla会员卡接口"), QStringLiteral("ZarvinQuorla会员卡接口")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    QString caption, title, version;
    bool closedByOk = false;
    WhenModal<TAboutForm>([&](TAboutForm* about) {
      caption = about->windowTitle();
      title = about->findChild<QLabel*>(QStringLiteral("lblAppTitle"))->text();
      version = about->findChild<QLabel*>(QStringLiteral("lblVersion"))->text();
      QTest::mouseClick(about->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
      // Read right after the click: OK must close the window at once.
      closedByOk = !about->isVisible();
    });
    ShowAboutForm(Mode(c.mode));
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(version, QStringLiteral("版本 1.0.0.0"));
    EXPECT_TRUE(closedByOk);
  }
}

// The window's close path during a card issue, as the program runs it:
// closing the window stops the listener, then the driver is disconnected and
// freed and the record store closed. The encoder is slower than the
// stop's wait for running requests and both record switches are on: the card it issues
// still gets its room time, its issue record and its answer.
TEST_F(MainFormTest, ClosingTheWindowDuringASlowCardIssueKeepsTheCardsRecordsAndAnswer) {
  TTempFolder encoderState;
  // TScopedEnv points the simulated encoder at the scratch folder holding its state.
  TScopedEnv encoderAt("ENCODERSIM_DIR", encoderState.Path());
  // The encoder has a card ready, number 4711, and takes 4000 ms to write it, longer than the 1 s
  // StopWaitSeconds below.
  WriteFile(encoderState.File("EncoderSim.ini"), "[Encoder]\r\nCardPresent=1\r\nNextCardNo=4711\r\nDelayMs=4000\r\n");
  CreateClientDatabase(folder_.Path());
  const int port = FreePort();
  // The port goes into the ini, since the shared objects are built from it; both door-lock record
  // switches are on.
  StartShared("[SysOption]\r\nDoorlockPortNo=" + std::to_string(port) +
              "\r\nStopWaitSeconds=1\r\n[DoorlockOption]\r\nUseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n");
  int argc = 1;
  char name[] = "test_gui";
  char* argv[] = {name, nullptr};
  TGuiApplication app(argc, argv);
  // The real driver, over the simulated encoder, connected before the run.
  auto driver = std::make_unique<TOrvDoorlock>(Shared().Option);
  driver->Connect();

  std::string answer;
  std::thread pms;
  WhenModal<TMainForm>([&](TMainForm* form) {
    // SendRequest waits for the answer (up to 30 s), so it runs on its own thread while the window
    // thread goes on to close the window.
    pms = std::thread([&] {
      answer = SendRequest(port,
                           "<DoorRequest type=\"IssueCard\"><RequestID>R1</RequestID><RegisterId>R1</RegisterId>"
                           "<RoomBuildingCode>00</RoomBuildingCode><RoomFloorCode>01</RoomFloorCode><RoomNo>01</RoomNo>"
                           "<GuestName>张三</GuestName><CheckInDate>2008-05-01</CheckInDate><CheckInTime>14:00:00"
                           "</CheckInTime><CheckOutDate>2008-05-03</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime>"
                           "<IsCopy>0</IsCopy></DoorRequest>" + std::string(1, '\0'),
                           std::chrono::seconds(30));
    });
    // Half a second lets the request reach the encoder before the close starts.
    QTest::qWait(500);
    AnswerPrompt("tesbir");
    form->close();
  });
  SetDoorlock(driver.get());
  // Returns once the window has closed and the listener has stopped.
  RunDoorlockInterface(app, DefaultInterfaceMode(), Shared());
  // The window is gone and the listener stopped: the issue is over, its
  // records are in the store before the driver and the store are taken down.
  const std::string db = folder_.File("Client.mdb");
  // Room parts 00, 01 and 01 join into room 000101. Both rows are already in the store before the
  // driver is disconnected and the store closed below.
  EXPECT_EQ(QueryRows(db, "select RoomNo from T_Room"), std::vector<std::string>{"000101"});
  EXPECT_EQ(QueryRows(db, "select CardNo, RoomNo, RegisterId from T_IssueCardRecord"),
            std::vector<std::string>{"4711|000101|R1"});
  // The order of the program's own close path: disconnect the driver, release the shared objects
  // and their store, then join the client thread and free the driver.
  driver->Disconnect();
  shared_.reset();
  pms.join();
  driver.reset();

  // The slow issue during the close shows no message box.
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(answer, std::string("<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>发卡成功"
                                "</ResultMessage><CardNo>4711</CardNo></DoorResponse>") + '\0');
  // The stop logs that it is waiting for the request still under way.
  const std::string log = ReadFile(DailyLogPath(folder_.Path()));
  EXPECT_NE(log.find("仍有 1 个请求未处理完毕，其中一个正在使用发卡器或记录库，等待其完成后停止..."), std::string::npos)
      << log;
}

// Building 00, floor 01 and room 01 give room 000101; the trailing NUL ends the request as in the
// other requests.
const std::string kIssueRequest =
    "<DoorRequest type=\"IssueCard\"><RequestID>R1</RequestID><RegisterId>R1</RegisterId>"
    "<RoomBuildingCode>00</RoomBuildingCode><RoomFloorCode>01</RoomFloorCode><RoomNo>01</RoomNo>"
    "<GuestName>张三</GuestName><CheckInDate>2026-12-12</CheckInDate><CheckInTime>14:00:00</CheckInTime>"
    "<CheckOutDate>2026-12-14</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime><IsCopy>0</IsCopy>"
    "</DoorRequest>" + std::string(1, '\0');

TEST_F(MainFormTest, StatusBarShowsPortListeningRequestsLastCardAndRecordsWaiting) {
  // No Client.mdb: the records of the cards issued are held back.
  StartShared("[DoorlockOption]\r\nSaveDoorlockRecord=1\r\n");
  const int port = FreePort();
  Sys().DoorlockPortNo = port;
  TFakeDoorlock doorlock;
  doorlock.Result = true;
  doorlock.CardToIssue = 4711;
  SetDoorlock(&doorlock);
  // A fixed clock gives the status bar a known time to show.
  SetNowForTesting(*ParseDateTime("2026-12-12 23:10:05"));
  TMainForm form(*mode_, Context());
  EXPECT_EQ(StatusText(form, "ModeStatusLbl"), QStringLiteral("门锁接口 端口 %1").arg(port));
  EXPECT_EQ(StatusText(form, "ListenStatusLbl"), QStringLiteral("正在监听"));
  EXPECT_EQ(StatusText(form, "RequestsStatusLbl"), QStringLiteral("已处理请求 0 个"));
  EXPECT_EQ(StatusText(form, "LastCardStatusLbl"), QStringLiteral("最近发卡：无"));
  EXPECT_EQ(StatusText(form, "WaitingStatusLbl"), QStringLiteral("待写入 0 张卡的发卡记录"));

  // The fake issues card 4711 successfully because Result is true.
  EXPECT_NE(SendRequest(port, kIssueRequest).find("<ResultCode>200</ResultCode>"), std::string::npos);
  // Any answer counts here; this request only adds to the count of requests handled.
  EXPECT_NE(SendRequest(port, std::string("<DoorRequest type=\"ReadCard\"/>") + '\0').find("ResultCode"),
            std::string::npos);
  // Called directly so the labels are read right after these requests.
  form.RefreshStatusBar();
  EXPECT_EQ(StatusText(form, "RequestsStatusLbl"), QStringLiteral("已处理请求 2 个"));
  EXPECT_EQ(StatusText(form, "LastCardStatusLbl"),
            QStringLiteral("最近发卡：房间 000101 2026-12-12 23:10:05 成功，卡号 4711"));
  EXPECT_EQ(StatusText(form, "WaitingStatusLbl"), QStringLiteral("待写入 1 张卡的发卡记录"));
  // Records waiting stand out, and the tooltip says what to do.
  EXPECT_TRUE(form.findChild<QLabel*>(QStringLiteral("WaitingStatusLbl"))->toolTip().contains(QStringLiteral("不会丢失")));

  doorlock.Result = false;
  SetNowForTesting(*ParseDateTime("2026-12-12 23:11:00"));
  // With Result false the issue fails and the answer carries 500.
  EXPECT_NE(SendRequest(port, kIssueRequest).find("<ResultCode>500</ResultCode>"), std::string::npos);
  // The bar catches up by itself, without anyone asking it to.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return StatusText(form, "LastCardStatusLbl") == QStringLiteral("最近发卡：房间 000101 2026-12-12 23:11:00 失败"); },
      3000))
      << StatusText(form, "LastCardStatusLbl").toStdString();
  EXPECT_EQ(StatusText(form, "RequestsStatusLbl"), QStringLiteral("已处理请求 3 个"));
  // The failed issue's record is expected to wait as well: two in all.
  EXPECT_EQ(StatusText(form, "WaitingStatusLbl"), QStringLiteral("待写入 2 张卡的发卡记录"));
  // The activity view's lines stay as they are.
  EXPECT_EQ(MemoText(form), QStringLiteral("门锁接口监听服务器已经启动..."));
}

TEST_F(MainFormTest, RecordsActionOpensTheRecordsWindowWithoutPasswordInDoorlockModeOnly) {
  // The store exists, so the records window can open.
  CreateClientDatabase(folder_.Path());
  StartMode("doorlock");
  {
    TMainForm form(*mode_, Context());
    auto* action = form.findChild<QAction*>(QStringLiteral("RecordsAction"));
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->isVisible());
    QString opened;
    RecordNextModal(&opened);
    Trigger(form, "RecordsAction");
    EXPECT_EQ(opened, QStringLiteral("orv::TIssueRecordForm"));
    EXPECT_TRUE(messages_.empty());
  }
  TMainForm police(Mode("police"), Context());
  // In police mode the action exists but is hidden.
  EXPECT_FALSE(police.findChild<QAction*>(QStringLiteral("RecordsAction"))->isVisible());
}

// A mode the program does not have, defined here and nowhere else: the window
// takes its caption, start line, status, handlers and actions from the mode.
class TEchoMode : public TInterfaceMode {
 public:
  // The mode's names are the start line, the caption, the About caption and the status label; its
  // port is the member-card port field.
  TEchoMode()
      : TInterfaceMode({"echo", "回声接口监听服务器已经启动...", "ZarvinQuorla回声接口", "关于 ZarvinQuorla回声接口",
                        "回声接口"},
                       &TSysOption::MemberPortNo, false) {}
  // Each window gets its own handler, which writes to that window's activity view.
  std::unique_ptr<TMessageHandler> CreateHandler(const TModeContext&, TActivityView* InfoMemo) const override {
    return std::make_unique<THandler>(InfoMemo);
  }
  void Serve(TApplication& Application, TSharedObjects& shared, const std::string&) const override {
    Application.RunMainForm(*this, TModeContext{shared});
  }
  // Counts instead of opening a window, so the test can check the password path.
  void ShowOptions(const TModeContext&) const override { ++OptionsShown; }
  // The text reaches the operator as a message box with the mode's caption (checked below).
  void ShowTest(const TModeContext&, TModeWindows& windows) const override { windows.ShowText("回声测试"); }

  // Mutable because the mode's overrides are const.
  mutable int OptionsShown = 0;

 private:
  class THandler : public TMessageHandler {
   public:
    explicit THandler(TActivityView* view) : view_(view) {}
    // Writes "echo <text>" to the view, when there is one, and answers "echo:<text>".
    void HandleMessage(TConnection& Connection, const std::string& Text) override {
      if (view_) view_->AppendLine("echo " + Text);
      SendAnswer(Connection, "echo:" + Text);
    }

   private:
    TActivityView* view_;
  };
};

TEST_F(MainFormTest, AModeDefinedOutsideTheProgramRunsInTheWindowWithoutAnyOtherChange) {
  StartShared();
  const int port = FreePort();
  Sys().MemberPortNo = port;
  const TEchoMode echo;
  const QString title = QStringLiteral("ZarvinQuorla回声接口");
  TMainForm form(echo, Context());
  EXPECT_EQ(form.windowTitle(), title);
  EXPECT_EQ(gui::ApplicationTitle(), title);
  EXPECT_EQ(form.Listener().BoundPort(), port);
  // The request is "ping" plus the ending NUL, 5 bytes; the answer is "echo:ping" plus NUL, 10
  // bytes.
  EXPECT_EQ(SendRequest(port, std::string("ping", 5)), std::string("echo:ping", 10));
  // The view line comes through the window thread's queue, so it is waited for.
  EXPECT_TRUE(QTest::qWaitFor([&] { return MemoText(form).endsWith(QStringLiteral("echo ping")); }, 3000));
  EXPECT_EQ(MemoText(form), QStringLiteral("回声接口监听服务器已经启动...\necho ping"));
  form.RefreshStatusBar();
  EXPECT_EQ(StatusText(form, "ModeStatusLbl"), QStringLiteral("回声接口 端口 %1").arg(port));
  EXPECT_FALSE(form.findChild<QLabel*>(QStringLiteral("LastCardStatusLbl"))->isVisibleTo(&form));
  EXPECT_FALSE(form.findChild<QAction*>(QStringLiteral("RecordsAction"))->isVisible());

  Trigger(form, "TestAction");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].Caption, title);
  EXPECT_EQ(messages_[0].Text, QStringLiteral("回声测试"));

  AnswerPrompt("tesbir");
  Trigger(form, "OptionAction");
  CancelPendingWaits();
  // The options ran once, after the password prompt was answered.
  EXPECT_EQ(echo.OptionsShown, 1);

  QString aboutCaption;
  WhenModal<TAboutForm>([&](TAboutForm* about) {
    aboutCaption = about->windowTitle();
    about->reject();
  });
  Trigger(form, "AboutAction");
  CancelPendingWaits();
  EXPECT_EQ(aboutCaption, QStringLiteral("关于 ZarvinQuorla回声接口"));
}

TEST_F(MainFormTest, ToolTipsCarryNoShortcutLetters) {
  StartMode("doorlock");
  TMainForm form(*mode_, Context());
  const struct {
    const char* button;
    QString tip;
  } cases[] = {{"OptionButton", QStringLiteral("选项")},
               {"ChangePasswordButton", QStringLiteral("更改管理员密码")},
               {"HelpButton", QStringLiteral("关于")},
               {"ExitButton", QStringLiteral("退出")}};
  for (const auto& c : cases) {
    auto* button = form.findChild<QWidget*>(QString::fromLatin1(c.button));
    ASSERT_NE(button, nullptr) << c.button;
    // The tips are the action captions without the shortcut letter and without the dots.
    EXPECT_EQ(button->toolTip(), c.tip) << c.button;
  }
}

TEST_F(MainFormTest, QtsOwnButtonsReadChineseAndEveryWindowCarriesTheProgramIcon) {
  StartMode("doorlock");
  int argc = 1;
  char name[] = "test_gui";
  char* argv[] = {name, nullptr};
  {
    // In its own block, so the application ends before the icon is cleared below.
    TGuiApplication app(argc, argv);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("提示"), QStringLiteral("x"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    // The application is expected to show Qt's standard buttons in Chinese.
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_FALSE(box.windowIcon().isNull());
    TAboutForm about(*mode_);
    TDoorlockTestForm test(Shared().Encoder, Sys());
    TCheckPasswordForm prompt(Sys());
    for (QWidget* window : std::initializer_list<QWidget*>{&about, &test, &prompt}) {
      EXPECT_FALSE(window->windowIcon().isNull()) << window->metaObject()->className();
    }
  }
  // The window icon belongs to the whole application, so it is cleared before the next test.
  QApplication::setWindowIcon(QIcon());
}

}  // namespace
}  // namespace orv::test
