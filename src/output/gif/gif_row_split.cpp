/*
 * Splits a row job in two: the calling thread runs the first half while a worker thread, started
 * in the constructor, runs the second. ForRows hands the second half over through job_, first_ and
 * end_ under mutex_ and signals wake_. Serve runs it, stores any exception in failure_, clears
 * job_ and signals finished_, which ForRows waits on before rethrowing.
 */
#include "output/gif/gif_row_split.h"

#include <utility>

namespace orvamy::gif {

TwoThreadRows::TwoThreadRows() : thread_([this] { Serve(); }) {}

TwoThreadRows::~TwoThreadRows() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void TwoThreadRows::ForRows(std::size_t rows, std::size_t row_width, const Job& job) {
  // Fewer than two rows, or fewer than kMinSplitPixels pixels in all, run whole as part 0.
  if (rows < 2 || rows * row_width < kMinSplitPixels) {
    job(0, rows, 0);
    return;
  }
  const std::size_t half = rows / 2;
  {
    std::lock_guard lock(mutex_);
    job_ = &job;
    first_ = half;
    end_ = rows;
  }
  wake_.notify_one();
  std::exception_ptr own_failure;
  try {
    job(0, half, 0);
  } catch (...) {
    own_failure = std::current_exception();
  }
  std::exception_ptr other_failure;
  {
    // Always waited for, even after a failure: the other half uses `job`.
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return job_ == nullptr; });
    other_failure = std::exchange(failure_, nullptr);
  }
  // When both halves threw, only the calling thread's exception is rethrown; the worker's is
  // dropped.
  if (own_failure) std::rethrow_exception(own_failure);
  if (other_failure) std::rethrow_exception(other_failure);
}

void TwoThreadRows::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || job_ != nullptr; });
    if (job_ == nullptr) return;  // quit, and nothing left to run
    const Job& job = *job_;
    const std::size_t first = first_, end = end_;
    // Unlocked while the job runs, so the calling thread's wait on finished_ can take the mutex.
    lock.unlock();
    std::exception_ptr failure;
    try {
      job(first, end, 1);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    failure_ = failure;
    job_ = nullptr;
    finished_.notify_one();
  }
}

}  // namespace orvamy::gif
