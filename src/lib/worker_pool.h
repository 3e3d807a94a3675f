#pragma once
// Threads for async command bodies. Some bodies block for a long time (a
// print waits up to a minute), so the pool grows instead of queueing behind
// them, up to a bound.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/dispatcher.h"

namespace wexa {

class WorkerPool final : public TaskRunner {
 public:
  explicit WorkerPool(size_t max_threads = 32) : max_threads_(max_threads) {}
  ~WorkerPool() override;
  void submit(std::function<void()> task) override;

 private:
  void work();

  size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace wexa
