// A thread with a stack of a chosen size. The listener runs one per
// connection; the system's default of 8 MiB each made creating and unmapping
// stacks the biggest cost of a short request.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace orv {

class TThread {
 public:
  TThread() = default;
  // Starts body on a new thread with the given stack size. Throws
  // std::system_error when no thread can be had; body is then destroyed unrun.
  template <class F>
  TThread(F&& body, size_t stackSize)
      : TThread(std::unique_ptr<TBody>(std::make_unique<TBodyOf<std::decay_t<F>>>(std::forward<F>(body))), stackSize) {}
  ~TThread();  // joins a thread that was neither joined nor detached
  TThread(TThread&& other) noexcept : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}
  TThread& operator=(TThread&& other) noexcept;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  bool Joinable() const { return joinable_; }
  void Join();
  void Detach();

 private:
  struct TBody {
    virtual ~TBody() = default;
    virtual void Run() = 0;
  };
  template <class F>
  struct TBodyOf : TBody {
    explicit TBodyOf(F&& f) : Fn(std::move(f)) {}
    explicit TBodyOf(const F& f) : Fn(f) {}
    void Run() override { Fn(); }
    F Fn;
  };
  TThread(std::unique_ptr<TBody> body, size_t stackSize);
  static void* Start(void* body);

  pthread_t handle_{};
  bool joinable_ = false;
};

// Stack for a connection's thread: ample for the handlers (no deep recursion
// anywhere on the request path), far below the system default. Sanitized
// builds need more room for their bookkeeping.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr size_t kConnectionStackSize = size_t{8} << 20;
#else
inline constexpr size_t kConnectionStackSize = size_t{1} << 20;
#endif

}  // namespace orv
