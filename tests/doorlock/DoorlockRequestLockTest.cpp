#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "doorlock/DoorlockRequestLockUnit.h"

namespace orv {
namespace {

// Starts `count` threads that each run `work`, one after another, each only
// once the one before waits for the lock, so the order they came in is known.
std::vector<std::jthread> QueueUp(TDoorlockRequestLock& lock, int count, const std::function<void(int)>& work) {
  std::vector<std::jthread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([work, i] { work(i); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (lock.Waiting() < static_cast<size_t>(i + 1) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return threads;
}

// Many requests waiting for the encoder: each gets it in the order it came,
// and one arriving just as the lock is let go cannot take it before them (a
// request passed over again and again would wait for seconds at a busy desk).
TEST(DoorlockRequestLockTest, WaitersGetTheLockInTheOrderTheyCameAndNobodyJumpsTheQueue) {
  TDoorlockRequestLock lock;
  lock.lock();
  std::atomic<bool> gate{false};  // each holder waits here until the newcomer has tried
  std::mutex orderMutex;
  std::vector<int> order;
  auto threads = QueueUp(lock, 6, [&](int i) {
    const std::lock_guard<TDoorlockRequestLock> held(lock);
    // Polled, not atomic::wait: MinGW's standard library can lose that wake-up.
    while (!gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::lock_guard<std::mutex> guard(orderMutex);
    order.push_back(i);
  });
  ASSERT_EQ(lock.Waiting(), 6u);

  lock.unlock();
  // Handed to the first waiter, not free for whoever asks right now.
  const bool newcomerGotIt = lock.try_lock();
  if (newcomerGotIt) lock.unlock();
  EXPECT_FALSE(newcomerGotIt);
  gate = true;

  threads.clear();  // joins
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

// Stopping: the holder finishes, every waiter and every later caller is
// refused, and opening again lets callers in.
TEST(DoorlockRequestLockTest, CloseRefusesEveryWaiterWhileTheHolderFinishes) {
  TDoorlockRequestLock lock;
  lock.lock();
  std::mutex resultMutex;
  int refused = 0, served = 0;
  auto threads = QueueUp(lock, 3, [&](int) {
    try {
      const std::lock_guard<TDoorlockRequestLock> held(lock);
      const std::lock_guard<std::mutex> guard(resultMutex);
      ++served;
    } catch (const TServiceStopping&) {
      const std::lock_guard<std::mutex> guard(resultMutex);
      ++refused;
    }
  });

  EXPECT_TRUE(lock.Close());  // someone holds it
  threads.clear();
  EXPECT_EQ(refused, 3);
  EXPECT_EQ(served, 0);
  EXPECT_EQ(lock.Waiting(), 0u);
  lock.unlock();  // the holder is done
  EXPECT_FALSE(lock.try_lock());
  EXPECT_THROW(lock.lock(), TServiceStopping);
  EXPECT_FALSE(lock.Close());

  lock.Open();
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

}  // namespace
}  // namespace orv
