// One slow call (the encoder, an export) at a time on a thread of its own,
// so that the window that started it, and the main window, keep painting
// and counting while it runs.
#pragma once

#include <exception>
#include <functional>

#include <QObject>

#include "platform/Thread.h"

namespace orv::gui {

// Owned by the window that starts the calls (its parent). Main thread only.
class TBackgroundCall : public QObject {
  Q_OBJECT

 public:
  explicit TBackgroundCall(QObject* parent = nullptr);
  // Waits for a call still running: a window that owns one must not close
  // while it is Busy (the encoder may be writing a card for it).
  ~TBackgroundCall() override;
  TBackgroundCall(const TBackgroundCall&) = delete;
  TBackgroundCall& operator=(const TBackgroundCall&) = delete;

  // Runs work on a thread of its own, then finished on this object's thread
  // with what work threw (null when nothing). False, and nothing run, while
  // another call is still running. finished does not run when this object is
  // destroyed first.
  bool Run(std::function<void()> work, std::function<void(std::exception_ptr)> finished);
  bool Busy() const { return thread_.Joinable(); }

 private:
  // On this object's thread, once the call has ended: joins its thread (so
  // all it wrote is seen) and hands over to finished.
  Q_INVOKABLE void Finish();

  TThread thread_;
  std::function<void(std::exception_ptr)> finished_;  // this object's thread only
  // Written by the call's thread, read only after that thread is joined.
  std::exception_ptr error_;
};

}  // namespace orv::gui
