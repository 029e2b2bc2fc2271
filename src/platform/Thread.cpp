/*
 * Runs a body on a POSIX thread with a chosen stack size. The constructor hands the body over as a
 * raw pointer and Start takes it back into a unique_ptr, so it is destroyed on the thread once Run
 * returns. If creation fails, the constructor's unique_ptr still holds the body and destroys it as
 * the exception leaves.
 */
#include "platform/Thread.h"

#include <system_error>

namespace orv {

TThread::TThread(std::unique_ptr<TBody> body, size_t stackSize) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_attr_init");
  rc = pthread_attr_setstacksize(&attr, stackSize);
  // A failed stack-size setting skips creation and is thrown like a failed create.
  if (rc == 0) rc = pthread_create(&handle_, &attr, &TThread::Start, body.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_create");
  body.release();  // the thread owns it now
  joinable_ = true;
}

void* TThread::Start(void* body) {
  const std::unique_ptr<TBody> owned(static_cast<TBody*>(body));
  owned->Run();
  return nullptr;
}

TThread::~TThread() {
  if (joinable_) Join();
}

TThread& TThread::operator=(TThread&& other) noexcept {
  if (this != &other) {
    if (joinable_) Join();
    handle_ = other.handle_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

void TThread::Join() {
  // joinable_ makes a second Join, or a Join after Detach, do nothing.
  if (!joinable_) return;
  pthread_join(handle_, nullptr);
  joinable_ = false;
}

void TThread::Detach() {
  if (!joinable_) return;
  pthread_detach(handle_);
  joinable_ = false;
}

}  // namespace orv
