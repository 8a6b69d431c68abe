/*
 * In-memory test doubles for the platform ports: each records what it is asked under its own mutex
 * and returns scripted answers, so a test can drive the code from one thread and inspect the calls
 * from another. Some also steer timing: the clock moves only on sleeps or Advance, message boxes
 * can block until released, and work meant for the UI thread waits in a queue until the test runs
 * it.
 */
#include "platform/fake/fake_platform.h"

#include <algorithm>
#include <thread>


namespace orvamy::fake {

SyntheticScreen::SyntheticScreen(std::int32_t width, std::int32_t height)
    : width_(width), height_(height) {}

std::uint32_t SyntheticScreen::Colour(std::int32_t x, std::int32_t y) {
  // Distinct, position-dependent colours, never black.
  const auto r = static_cast<std::uint32_t>((x * 7 + 1) & 0xFF);
  const auto g = static_cast<std::uint32_t>((y * 5 + 2) & 0xFF);
  // Example: (0, 0) gives r=1, g=2, b=3; the `| 1u` keeps blue odd, so no inside pixel is ever 0,
  // the value used outside the screen.
  const auto b = static_cast<std::uint32_t>(((x + y) * 3 + 3) & 0xFF) | 1u;
  return (r << 16) | (g << 8) | b;
}

bool SyntheticScreen::CapturePixelsInto(Picture& into, ScreenRect rect) {
  {
    std::lock_guard lock(mutex_);
    // The rect is recorded even when the capture then fails, so captures() counts attempts, not
    // successes.
    requested_.push_back(rect);
    if (fail_) return false;
  }
  if (!into.Reshape(rect.width, rect.height)) return false;
  // Every pixel is written over what the reused picture held, as a back end's must be.
  for (std::int32_t row = 0; row < rect.height; ++row) {
    std::uint32_t* out = into.Row(row);
    const std::int32_t sy = rect.top + row;
    for (std::int32_t col = 0; col < rect.width; ++col) {
      const std::int32_t sx = rect.left + col;
      const bool inside = sx >= 0 && sy >= 0 && sx < width_ && sy < height_;
      // For example, a rect with left -2 on a 10-wide screen gets black in its first two columns.
      out[col] = inside ? Colour(sx, sy) : 0;
    }
  }
  return true;
}

void SyntheticScreen::FailCaptures(bool fail) {
  std::lock_guard lock(mutex_);
  fail_ = fail;
}

int SyntheticScreen::captures() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(requested_.size());
}

std::vector<ScreenRect> SyntheticScreen::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

void ScriptedPointer::MoveTo(ScreenPoint p) {
  std::lock_guard lock(mutex_);
  position_ = p;
}

void ScriptedPointer::FailQueries(bool fail) {
  std::lock_guard lock(mutex_);
  fail_ = fail;
}

std::optional<ScreenPoint> ScriptedPointer::QueryPointer() {
  std::lock_guard lock(mutex_);
  if (fail_) return std::nullopt;
  return position_;
}

Clock::TimePoint ManualClock::Now() {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::SleepUntil(TimePoint deadline, const StopSignal& wake) {
  {
    std::unique_lock lock(mutex_);
    sleeps_.push_back(deadline);
    if (hold_) {
      // The stop signal cannot wake this condition variable: look at it
      // every millisecond (a timed wait, never a spin).
      while (!advanced_.wait_for(lock, std::chrono::milliseconds(1),
                                 [&] { return !hold_ || now_ >= deadline; })) {
        // The predicate ends the wait once the hold is lifted or Advance reaches the deadline; a
        // stop request breaks out instead, leaving now_ where it was.
        if (wake.Requested()) break;
      }
    } else {
      // Without a hold, time jumps forward to the deadline but never back, so a deadline already
      // past leaves now_ as it is.
      now_ = std::max(now_, deadline);
    }
  }
  // Yields after the lock is released so that other threads get to run between a sleeper's
  // iterations.
  std::this_thread::yield();
}

void ManualClock::Advance(std::chrono::microseconds step) {
  std::lock_guard lock(mutex_);
  now_ += step;
  advanced_.notify_all();
}

void ManualClock::HoldSleeps(bool hold) {
  std::lock_guard lock(mutex_);
  hold_ = hold;
  advanced_.notify_all();
}

std::vector<Clock::TimePoint> ManualClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

void RecordingView::SetCaption(std::string text) {
  {
    std::lock_guard lock(mutex_);
    captions_.push_back(text);
  }
  if (on_caption) on_caption(text);
}

void RecordingView::SetRecordEnabled(bool enabled) {
  {
    std::lock_guard lock(mutex_);
    record_enabled_.push_back(enabled);
  }
  if (on_record_enabled) on_record_enabled(enabled);
}

std::vector<std::string> RecordingView::captions() const {
  std::lock_guard lock(mutex_);
  return captions_;
}

std::vector<bool> RecordingView::record_enabled() const {
  std::lock_guard lock(mutex_);
  return record_enabled_;
}

void RecordingMessages::ShowMessage(std::string_view text, std::string_view title) {
  std::unique_lock lock(mutex_);
  shown_.push_back({std::string(text), std::string(title), {}});
  changed_.notify_all();
  // Snapshots the release count so that only a Release() after this box was shown lets it return;
  // lifting the hold also lets it return.
  const std::uint64_t seen = releases_;
  changed_.wait(lock, [&] { return !hold_ || releases_ != seen; });
}

bool RecordingMessages::ShowMessageWithChoice(std::string_view text, std::string_view title,
                                              std::string_view choice) {
  {
    std::lock_guard lock(mutex_);
    shown_.push_back({std::string(text), std::string(title), std::string(choice)});
    changed_.notify_all();
  }
  // Returns the scripted answer at once; unlike ShowMessage it never waits.
  return choose;
}

void RecordingMessages::DismissAll() { Release(); }

void RecordingMessages::HoldOpen(bool hold) {
  std::lock_guard lock(mutex_);
  hold_ = hold;
  changed_.notify_all();
}

void RecordingMessages::Release() {
  std::lock_guard lock(mutex_);
  ++releases_;
  changed_.notify_all();
}

std::vector<RecordingMessages::Shown> RecordingMessages::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

bool RecordingMessages::WaitForShown(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return shown_.size() >= count; });
}

bool ScriptedClipboard::CopyGifAsHtml(const std::string& path) {
  std::lock_guard lock(mutex_);
  calls_.push_back("html:" + path);
  return html_result;
}

bool ScriptedClipboard::CopyGifForQQ(const std::string& path) {
  std::lock_guard lock(mutex_);
  calls_.push_back("qq:" + path);
  return qq_result;
}

std::vector<std::string> ScriptedClipboard::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::int32_t ScriptedHotkeys::RegisterGlobalHotkey(Modifiers modifiers, Key key) {
  // Every attempt is recorded, refused ones too; a refused key answers 0 and uses up no id, so
  // accepted ones count up from 33001 without gaps.
  registered.emplace_back(modifiers, key);
  if (std::find(refused_keys.begin(), refused_keys.end(), key) != refused_keys.end()) {
    return 0;
  }
  return next_id_++;
}

void RecordingPreviewWindow::RunOnUiThread(std::function<void()> work) {
  {
    std::lock_guard lock(work_mutex_);
    work_.push_back(std::move(work));
  }
  work_queued_.notify_all();
}

int RecordingPreviewWindow::RunQueuedWork() {
  std::deque<std::function<void()>> queued;
  {
    std::lock_guard lock(work_mutex_);
    // Swapping the queue out lets the work run with the lock released, so a piece of work can
    // queue more for the next call instead of deadlocking.
    queued.swap(work_);
  }
  for (auto& work : queued) work();
  return static_cast<int>(queued.size());
}

void RecordingPreviewWindow::RunQueuedWorkOnceQueued(std::size_t count) {
  {
    std::unique_lock lock(work_mutex_);
    // Waits for at least `count` pieces, then runs every piece queued by then, which may be more
    // than `count`.
    work_queued_.wait(lock, [&] { return work_.size() >= count; });
  }
  RunQueuedWork();
}

}  // namespace orvamy::fake
