#pragma once
// Splitting a frame's rows between threads, for per-pixel passes whose rows
// do not depend on each other. The result never depends on the split: each
// part writes only its own rows and its own scratch.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace orvamy::gif {

class RowSplit {
 public:
  // Rows [first, end), run as part `part` (0 or 1: which scratch to use).
  using Job = std::function<void(std::size_t first, std::size_t end, std::size_t part)>;
  static constexpr std::size_t kMaxParts = 2;

  virtual ~RowSplit() = default;
  // Runs `job` over rows [0, rows) of `row_width` pixels each, in at most
  // kMaxParts parts, and returns once every part has run. An exception of
  // any part is thrown here, after all parts have ended.
  virtual void ForRows(std::size_t rows, std::size_t row_width, const Job& job) = 0;
};

// Everything on the calling thread, as one part.
class SerialRows final : public RowSplit {
 public:
  void ForRows(std::size_t rows, std::size_t, const Job& job) override { job(0, rows, 0); }
};

// The first half on the calling thread, the second on a thread of its own
// that waits between jobs and ends with the object. Small jobs run whole on
// the calling thread: waking the other thread would cost more than it saves.
// ForRows is called by one thread at a time (the owner's).
class TwoThreadRows final : public RowSplit {
 public:
  // Below this many pixels a job is not split: handing half of a 350x250
  // frame's rows over cost more CPU than the half itself (measured: 15 %
  // more per frame), while full HD lost nothing and gained 15 % in time.
  static constexpr std::size_t kMinSplitPixels = 1u << 19;

  TwoThreadRows();
  ~TwoThreadRows() override;
  TwoThreadRows(const TwoThreadRows&) = delete;
  TwoThreadRows& operator=(const TwoThreadRows&) = delete;

  void ForRows(std::size_t rows, std::size_t row_width, const Job& job) override;

 private:
  void Serve();

  std::mutex mutex_;  // guards everything below but thread_
  std::condition_variable wake_, finished_;
  const Job* job_ = nullptr;  // the other half, while it is to run or running
  std::size_t first_ = 0, end_ = 0;
  std::exception_ptr failure_;  // what the other half threw
  bool quit_ = false;
  std::thread thread_;  // last: starts once everything above is ready
};

}  // namespace orvamy::gif
