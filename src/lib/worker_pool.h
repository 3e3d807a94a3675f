#pragma once
// Threads for async command bodies. Some bodies block for a long time (a
// print waits up to a minute), so the pool grows instead of queueing behind
// them, up to a bound; past the bound, work waits in order for a thread.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "lib/dispatcher.h"

namespace wexa {

// Ordinary async bodies share the big pool; blocking network bodies get a
// small one of their own, so requests to a server that never answers can
// hold at most these threads, never the ones file reads and saves need.
inline constexpr size_t kWorkerThreads = 32;
inline constexpr size_t kNetworkThreads = 6;

class WorkerPool final : public TaskRunner {
 public:
  explicit WorkerPool(size_t max_threads = kWorkerThreads) : max_threads_(max_threads) {}
  ~WorkerPool() override;
  void submit(std::function<void()> task) override;
  std::stop_token stop_token() const override { return stop_.get_token(); }

  // Asks running work to stop through `stop_token`, drops the work still
  // waiting for a thread and joins every thread. It returns as soon as the
  // running bodies honour the token; call it on a pool whose bodies all do.
  // Work submitted afterwards is dropped. Safe to call more than once.
  void shutdown();

 private:
  void work();

  size_t max_threads_;
  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace wexa
