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
  thread_ = TThread(
      [this, work = std::move(work), finished = std::move(finished)]() mutable {
        std::exception_ptr error;
        try {
          work();
        } catch (...) {
          error = std::current_exception();
        }
        // Queued to this object's thread; Qt drops it if the object is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, finished = std::move(finished), error] {
              thread_.Join();
              finished(error);
            },
            Qt::QueuedConnection);
      },
      kStackSize);
  return true;
}

}  // namespace orv::gui
