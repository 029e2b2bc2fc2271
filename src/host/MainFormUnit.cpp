#include "host/MainFormUnit.h"

#include <algorithm>

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/SharedObjectsUnit.h"
#include "core/SysOptionUnit.h"
#include "doorlock/EncoderAccessUnit.h"
#include "gui/ChangePasswordFormUnit.h"
#include "gui/CheckPasswordFormUnit.h"
#include "gui/GuiPictures.h"
#include "gui/GuiSupport.h"
#include "host/AboutFormUnit.h"
#include "host/GuiApplication.h"
#include "host/InterfaceModeUnit.h"
#include "host/ListenerControlUnit.h"
#include "listing/IssueRecordFormUnit.h"
#include "platform/DataFolder.h"
#include "platform/FileSystem.h"

namespace orv {

using gui::Q;

namespace {
constexpr int kToolBarHeight = 25;
// The activity view's place under the tool bar, and its size at the window's
// first size; it follows the window when the window is resized.
constexpr int kViewTop = 24;
constexpr int kViewWidth = 857;
constexpr int kViewHeight = 401;
constexpr int kViewMinimumHeight = 120;
constexpr int kSectionMinimumWidth = 48;
constexpr int kStatusBarHeight = 21;
constexpr int kStatusRefreshMs = 500;
// A port another program holds is tried again this often: when it frees, the
// interface listens without a restart (which needs the password).
constexpr int kListenRetrySeconds = 5;

// A section that needs the operator stands out, and says what to do.
void ShowSection(QLabel* label, const std::string& text, bool alarm, const std::string& advice) {
  label->setText(gui::Q(text));
  label->setToolTip(gui::Q(advice.empty() ? text : advice));  // the whole text when a narrow window cuts it
  label->setStyleSheet(alarm ? QStringLiteral("QLabel { color: #b00000; font-weight: bold; }") : QString());
}

// A caption as a tooltip says it: without the menu's shortcut letter
// ("选项(&O)..." is "选项").
QString ToolTipOf(QString caption) {
  static const QRegularExpression shortcut(QStringLiteral("\\(&.\\)"));
  caption.remove(shortcut);
  caption.remove(QLatin1Char('&'));
  if (caption.endsWith(QStringLiteral("..."))) caption.chop(3);
  return caption.trimmed();
}

// The folder whose issue records the records window lists: the record
// store's own, else the data folder.
std::string RecordsFolder(const TEncoderAccess& encoder) {
  const std::string& file = encoder.DatabaseFile();
  const size_t slash = file.rfind('/');
  if (slash != std::string::npos) return file.substr(0, slash + 1);
  return DataFolder();
}
}  // namespace

void TMainForm::TMemoView::AppendLine(const std::string& line) {
  QPlainTextEdit* const memo = memo_;
  if (!memo) return;
  const QString text = Q(line);
  if (QThread::currentThread() == memo->thread()) {
    memo->appendPlainText(text);
  } else {
    // Queued to the window's thread; dropped if the memo is gone by then.
    QMetaObject::invokeMethod(memo, [memo, text] { memo->appendPlainText(text); }, Qt::QueuedConnection);
  }
}

void TMainForm::TMemoView::CardIssued(const TIssuedCard& card) {
  const TLockGuard lock(mutex_);
  lastCard_ = card;
  ++cardsIssued_;
}

uint64_t TMainForm::TMemoView::CardsIssued() const {
  const TLockGuard lock(mutex_);
  return cardsIssued_;
}

std::optional<TIssuedCard> TMainForm::TMemoView::LastCard() const {
  const TLockGuard lock(mutex_);
  return lastCard_;
}

TMainForm::TMainForm(const TInterfaceMode& mode, const TModeContext& context, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint),
      mode_(mode),
      context_(context),
      windows_(this),
      listener_([this] { return mode_.CreateHandler(context_, &view_); }) {
  setObjectName(QStringLiteral("MainForm"));
  setFont(gui::DialogFont());
  setWindowIcon(gui::ProgramIcon());
  setSizeGripEnabled(false);

  CreateActions();
  CreateMenu();
  CreateClientArea();
  // The operators' 873 x 500 is the window's outer size: the menu, the tool
  // bar and activity view, and the status bar fill the inside, with no band
  // left over; the window manager's frame makes up the rest.
  resize(kViewWidth, MainMenu_->sizeHint().height() + kViewTop + kViewHeight + kStatusBarHeight);
  gui::FitOnScreen(*this);
  FormCreate();
}

TMainForm::~TMainForm() { FormDestroy(); }

void TMainForm::CreateActions() {
  struct TActionDef {
    QAction** target;
    const char* name;
    QString caption;
    int iconIndex;  // -1: no icon
    void (TMainForm::*handler)();
  };
  const TActionDef defs[] = {
      {&ExitAction_, "ExitAction", QStringLiteral("退出(&X)"), 3, &TMainForm::ExitActionExecute},
      {&OptionAction_, "OptionAction", QStringLiteral("选项(&O)..."), 0, &TMainForm::OptionActionExecute},
      {&ChangePasswordAction_, "ChangePasswordAction", QStringLiteral("更改管理员密码(&C)"), 1,
       &TMainForm::ChangePasswordActionExecute},
      {&AboutAction_, "AboutAction", QStringLiteral("关于(&A)..."), 2, &TMainForm::AboutActionExecute},
      {&TestAction_, "TestAction", QStringLiteral("测试(&T)"), -1, &TMainForm::TestActionExecute},
      {&RecordsAction_, "RecordsAction", QStringLiteral("发卡记录(&R)..."), -1, &TMainForm::RecordsActionExecute},
  };
  for (const TActionDef& def : defs) {
    auto* action = new QAction(def.caption, this);  // owned by the window
    action->setObjectName(QString::fromLatin1(def.name));
    if (def.iconIndex >= 0) action->setIcon(gui::ActionIcon(def.iconIndex));
    action->setToolTip(ToolTipOf(def.caption));
    const auto handler = def.handler;
    connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    *def.target = action;
  }
}

void TMainForm::CreateMenu() {
  MainMenu_ = new QMenuBar(this);
  MainMenu_->setObjectName(QStringLiteral("MainMenu"));

  QMenu* file = MainMenu_->addMenu(QStringLiteral("文件(&F)"));
  file->setObjectName(QStringLiteral("FileMenu"));
  file->addAction(ExitAction_);

  QMenu* tools = MainMenu_->addMenu(QStringLiteral("工具(&T)"));
  tools->setObjectName(QStringLiteral("ToolsMenu"));
  tools->addAction(OptionAction_);
  tools->addAction(TestAction_);
  tools->addAction(RecordsAction_);
  tools->addSeparator();
  tools->addAction(ChangePasswordAction_);

  QMenu* help = MainMenu_->addMenu(QStringLiteral("帮助(&H)"));
  help->setObjectName(QStringLiteral("HelpMenu"));
  help->addAction(AboutAction_);
}

void TMainForm::CreateClientArea() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(MainMenu_);

  // Tool bar and activity view keep their places, as the operators know
  // them; the view fills what is below the tool bar, whatever the window's size.
  ClientPanel_ = new QWidget(this);
  ClientPanel_->setObjectName(QStringLiteral("ClientPanel"));
  ClientPanel_->installEventFilter(this);
  layout->addWidget(ClientPanel_, 1);

  ToolBar_ = new QToolBar(ClientPanel_);
  ToolBar_->setObjectName(QStringLiteral("ToolBar"));
  ToolBar_->setMovable(false);
  ToolBar_->setFloatable(false);
  ToolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  ToolBar_->setIconSize(QSize(16, 16));
  ToolBar_->setGeometry(0, 0, 873, kToolBarHeight);
  const struct {
    QAction* action;
    const char* name;
  } buttons[] = {{OptionAction_, "OptionButton"},
                 {ChangePasswordAction_, "ChangePasswordButton"},
                 {nullptr, nullptr},
                 {AboutAction_, "HelpButton"},
                 {nullptr, nullptr},
                 {ExitAction_, "ExitButton"}};
  for (const auto& button : buttons) {
    if (!button.action) {
      ToolBar_->addSeparator();
      continue;
    }
    ToolBar_->addAction(button.action);
    if (QWidget* widget = ToolBar_->widgetForAction(button.action))
      widget->setObjectName(QString::fromLatin1(button.name));
  }

  InfoMemo_ = new QPlainTextEdit(ClientPanel_);
  InfoMemo_->setObjectName(QStringLiteral("InfoMemo"));
  InfoMemo_->setGeometry(0, kViewTop, kViewWidth, kViewHeight);
  InfoMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  InfoMemo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  InfoMemo_->raise();
  view_.Attach(InfoMemo_);

  StatusBar_ = new QStatusBar(this);
  StatusBar_->setObjectName(QStringLiteral("StatusBar"));
  StatusBar_->setFixedHeight(kStatusBarHeight);
  StatusBar_->setSizeGripEnabled(false);
  const auto addSection = [this](const char* name, int stretch) {
    auto* label = new QLabel(StatusBar_);  // owned by the status bar
    label->setObjectName(QString::fromLatin1(name));
    // Each section in a sunken panel of its own: the texts never run together.
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setContentsMargins(4, 0, 4, 0);
    // A narrow window cuts a long text short (its tooltip or a wider window
    // shows it whole) rather than grow wider than a small screen.
    label->setMinimumWidth(kSectionMinimumWidth);
    StatusBar_->addWidget(label, stretch);
    return label;
  };
  ModeStatusLbl_ = addSection("ModeStatusLbl", 0);
  ListenStatusLbl_ = addSection("ListenStatusLbl", 0);
  RequestsStatusLbl_ = addSection("RequestsStatusLbl", 0);
  LastCardStatusLbl_ = addSection("LastCardStatusLbl", 1);
  WaitingStatusLbl_ = addSection("WaitingStatusLbl", 0);
  layout->addWidget(StatusBar_);

  // Small enough for twice the scale on a small screen.
  ClientPanel_->setMinimumHeight(kViewTop + kViewMinimumHeight);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ClientPanel_ && event->type() == QEvent::Resize) {
    ToolBar_->setGeometry(0, 0, ClientPanel_->width(), kToolBarHeight);
    InfoMemo_->setGeometry(0, kViewTop, ClientPanel_->width(), std::max(0, ClientPanel_->height() - kViewTop));
  }
  return QDialog::eventFilter(watched, event);
}

void TMainForm::FormCreate() {
  // Date and time texts always use the program's own fixed formats
  // (yyyy-MM-dd hh:mm:ss), so there is nothing to set here for them.
  const QString title = gui::ProductTitle(mode_);
  gui::SetApplicationTitle(title);
  setWindowTitle(title);
  // Only a mode that issues key cards keeps issue records.
  RecordsAction_->setVisible(mode_.IssuesKeyCards());
  // Made first: a busy port is tried again even while its error box is up.
  retryTimer_ = new QTimer(this);  // owned by the window
  connect(retryTimer_, &QTimer::timeout, this, &TMainForm::RetryListening);
  gui::RunHandler(this, [this] {
    try {
      StartListener(listener_, view_, mode_, context_.Shared);
    } catch (const std::exception& e) {
      listenError_ = e.what();
      retryTimer_->start(kListenRetrySeconds * 1000);
      throw;
    }
  });
  RefreshStatusBar();
  auto* timer = new QTimer(this);  // owned by the window
  connect(timer, &QTimer::timeout, this, &TMainForm::RefreshStatusBar);
  timer->start(kStatusRefreshMs);
}

void TMainForm::RetryListening() {
  if (listener_.Active()) {
    retryTimer_->stop();
    return;
  }
  try {
    StartListener(listener_, view_, mode_, context_.Shared);  // the start line in the view says it listens now
    listenError_.clear();
    retryTimer_->stop();
  } catch (const std::exception& e) {
    listenError_ = e.what();  // still busy: the bar keeps saying why
  }
  RefreshStatusBar();
}

TServiceStatus TMainForm::Status() const {
  TServiceStatus status;
  status.Mode = &mode_;
  status.Port = mode_.Port(context_.Shared.SysOption);
  status.Listening = listener_.Active();
  if (status.Listening) status.Port = listener_.BoundPort();
  status.NotListeningReason = listenError_;
  status.RetrySeconds = kListenRetrySeconds;
  status.RequestsServed = listener_.RequestsServed();
  status.LastCard = view_.LastCard();
  if (mode_.IssuesKeyCards()) status.RecordsWaiting = context_.Shared.Encoder.HeldRecords();
  return status;
}

void TMainForm::RefreshStatusBar() {
  const TServiceStatusTexts texts = ServiceStatusTexts(Status());
  ShowSection(ModeStatusLbl_, texts.Mode, false, {});
  ShowSection(ListenStatusLbl_, texts.Listening, texts.ListeningAlarm, texts.ListeningAdvice);
  ShowSection(RequestsStatusLbl_, texts.Requests, false, {});
  ShowSection(LastCardStatusLbl_, texts.LastCard, false, {});
  LastCardStatusLbl_->setVisible(!texts.LastCard.empty());
  ShowSection(WaitingStatusLbl_, texts.Waiting, texts.WaitingAlarm, texts.WaitingAdvice);
  WaitingStatusLbl_->setVisible(!texts.Waiting.empty());
}

void TMainForm::FormDestroy() {
  gui::RunHandler(nullptr, [this] { StopListener(listener_, view_, context_.Shared.Encoder); });
}

void TMainForm::done(int result) {
  bool canClose = false;
  gui::RunHandler(this, [this, &canClose] { canClose = CheckPassword(context_.Shared.SysOption, this); });
  if (canClose) QDialog::done(result);
}

void TMainForm::OptionActionExecute() {
  gui::RunHandler(this, [this] {
    if (!CheckPassword(context_.Shared.SysOption, this)) return;
    mode_.ShowOptions(context_);
  });
}

void TMainForm::TestActionExecute() {
  gui::RunHandler(this, [this] { mode_.ShowTest(context_, windows_); });
}

void TMainForm::ChangePasswordActionExecute() {
  gui::RunHandler(this, [this] {
    if (CheckPassword(context_.Shared.SysOption, this)) ShowChangePasswordForm(context_.Shared.SysOption, this);
  });
}

void TMainForm::AboutActionExecute() {
  gui::RunHandler(this, [this] { ShowAboutForm(mode_); });
}

void TMainForm::ExitActionExecute() { close(); }

void TMainForm::RecordsActionExecute() {
  gui::RunHandler(this, [this] { ShowIssueRecordForm(RecordsFolder(context_.Shared.Encoder), [this] { return view_.CardsIssued(); }); });
}

}  // namespace orv
