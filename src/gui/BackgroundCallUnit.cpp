#include "gui/BackgroundCallUnit.h"

#include <utility>

#include <QMetaObject>

namespace orv::gui {
namespace {
// A vendor library may want the stack a thread of the system gets.
constexpr size_t kStackSize = size_t{8} << 20;
}  // namespace

TBackgroundCall::TBackgroundCall(QObject* parent) : QObject(parent) {}

TBackgroundCall::~TBackgroundCall() {
  if (thread_.Joinable()) thread_.Join();
}

bool TBackgroundCall::Run(std::function<void()> work, std::function<void(std::exception_ptr)> finished) {
  if (thread_.Joinable()) return false;
  finished_ = std::move(finished);
  error_ = nullptr;
  thread_ = TThread(
      [this, work = std::move(work)] {
        try {
          work();
        } catch (...) {
          error_ = std::current_exception();
        }
        // Only a wake-up crosses threads here, by name: what the call
        // produced is handed over by the join in Finish, which orders it.
        // Qt drops the wake-up if this object is gone by then.
        QMetaObject::invokeMethod(this, "Finish", Qt::QueuedConnection);
      },
      kStackSize);
  return true;
}

void TBackgroundCall::Finish() {
  if (!thread_.Joinable()) return;
  thread_.Join();
  const std::function<void(std::exception_ptr)> finished = std::move(finished_);
  finished_ = nullptr;
  const std::exception_ptr error = std::exchange(error_, nullptr);
  if (finished) finished(error);
}

}  // namespace orv::gui
