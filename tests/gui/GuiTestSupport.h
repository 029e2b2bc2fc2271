// What the window tests share: a scratch program folder with the shared
// objects, recorded message boxes, and a way to drive a modal dialog.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/SharedObjectsUnit.h"
#include "core/SysOptionUnit.h"
#include "doorlock/EncoderAccessUnit.h"
#include "host/InterfaceModeUnit.h"
#include "gui/GuiSupport.h"
#include "host/SharedObjectsOwnerUnit.h"
#include "platform/DateTime.h"
#include "support/TestSupport.h"

namespace orv::test {

// Runs action once a modal dialog of type T is the active modal widget, as
// the operator would act on it. Polls the event loop every few milliseconds,
// so it can be queued before an exec() that would otherwise block; gives up
// after timeoutMs (the test then sees that nothing happened).
template <class T>
void WhenModal(std::function<void(T*)> action, int timeoutMs = 5000) {
  auto* timer = new QTimer(qApp);  // owned by the application; deletes itself
  timer->setObjectName(QStringLiteral("orvWhenModal"));
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, action, timeoutMs] {
    if (T* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      action(dialog);
    } else if (clock->elapsed() > timeoutMs) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

// Runs the event loop until done() is true or timeoutMs have passed;
// returns done(). For windows whose work comes back from another thread.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < timeoutMs) QApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

// Forgets every WhenModal still waiting (its dialog never came).
inline void CancelPendingWaits() {
  for (QTimer* timer : qApp->findChildren<QTimer*>(QStringLiteral("orvWhenModal"), Qt::FindDirectChildrenOnly))
    delete timer;
}

// Hides every modal dialog still open, which ends its exec(). Bounded.
inline void CloseModalDialogs() {
  for (int i = 0; i < 20 && QApplication::activeModalWidget(); ++i) {
    QApplication::activeModalWidget()->hide();
    QApplication::processEvents();
  }
}

// Makes a file unwritable for as long as it lives: read-only mode, and for
// root (whom the mode does not stop) the immutable flag as well.
class TReadOnlyFile {
 public:
  explicit TReadOnlyFile(std::string path) : path_(std::move(path)) {
    ::chmod(path_.c_str(), 0444);
    if (::geteuid() == 0) SetImmutable(true);
  }
  ~TReadOnlyFile() {
    if (immutable_) SetImmutable(false);
    ::chmod(path_.c_str(), 0644);
  }
  TReadOnlyFile(const TReadOnlyFile&) = delete;
  TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;

  // True when opening the file for writing really fails here.
  bool Effective() const {
    return !TFileDescriptor(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)).Valid();
  }

 private:
  void SetImmutable(bool on) {
    const TFileDescriptor fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return;
    int flags = 0;
    if (::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) == 0) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      if (::ioctl(fd.Get(), FS_IOC_SETFLAGS, &flags) == 0) immutable_ = on;
    }
  }

  std::string path_;
  bool immutable_ = false;
};

// A scratch program folder; the shared objects are made on demand so a test
// can write Option.ini first. Message boxes are recorded instead of shown.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::SetMessageHookForTesting([this](const gui::TMessage& m) { messages_.push_back(m); });
    // A test that goes wrong must not leave a modal dialog blocking the run.
    watchdog_ = new QTimer(qApp);
    watchdog_->setSingleShot(true);
    QObject::connect(watchdog_, &QTimer::timeout, [] { CloseModalDialogs(); });
    watchdog_->start(20000);
  }

  void TearDown() override {
    CloseModalDialogs();
    CancelPendingWaits();
    delete watchdog_.data();
    gui::SetMessageHookForTesting({});
    SetNowForTesting(TDateTime());
    if (shared_) Shared().Encoder.SetDoorlock(nullptr);
    shared_.reset();
    QApplication::setWindowIcon(QIcon());  // a TGuiApplication sets it for the whole run
  }

  // Creates the shared objects for the folder, after writing Option.ini when
  // ini is not empty.
  void StartShared(const std::string& ini = "") {
    shared_.reset();  // the log of the new set takes over from a set that went
    if (!ini.empty()) WriteFile(folder_.File("Option.ini"), ini);
    shared_ = std::make_unique<TSharedObjectsOwner>(folder_.Path());
  }
  TSharedObjects& Shared() const { return shared_->Objects(); }
  TSysOption& Sys() const { return Shared().SysOption; }
  // Puts a driver in the encoder's place (null: none), as the door-lock mode does.
  void SetDoorlock(TBaseDoorlock* driver) const { Shared().Encoder.SetDoorlock(driver); }
  // What a serving mode hands its windows: the shared objects and the back-ends given.
  TModeContext Context(TBasePolice* police = nullptr, TBaseMember* member = nullptr) const {
    return TModeContext{Shared(), police, member};
  }

  std::vector<gui::TMessage> MessagesWithText(const QString& text) const {
    std::vector<gui::TMessage> found;
    for (const gui::TMessage& m : messages_)
      if (m.Text == text) found.push_back(m);
    return found;
  }

  TTempFolder folder_;
  std::unique_ptr<TSharedObjectsOwner> shared_;
  std::vector<gui::TMessage> messages_;
  QPointer<QTimer> watchdog_;
};

}  // namespace orv::test
