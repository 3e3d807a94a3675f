#include "lib/worker_pool.h"

namespace wexa {

// The program's pools live as long as the process and are never destroyed;
// one that is (in the tests) must not leave threads behind that reach into
// its freed state.
WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::submit(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  queue_.push_back(std::move(task));
  // An idle thread counts until it wakes, so compare against the work still
  // waiting: two tasks submitted before one idle thread wakes need two.
  if (queue_.size() > idle_ && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { work(); });
  } else {
    ready_.notify_one();
  }
}

void WorkerPool::shutdown() {
  std::deque<std::function<void()>> dropped;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    threads.swap(threads_);
  }
  stop_.request_stop();
  ready_.notify_all();
  for (auto& t : threads) t.join();
  // The dropped work holds the page's reply callbacks: they end here, on the
  // calling (main) thread, never on a worker.
  dropped.clear();
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace wexa
