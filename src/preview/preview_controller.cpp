#include "preview/preview_controller.h"

#include <array>
#include <condition_variable>
#include <mutex>

#include "form/main_window_layout.h"

namespace orvamy {
namespace {

// 255 x the item's percentage, truncated.
constexpr std::array<int, 6> kAlphaByIndex = {76, 63, 51, 38, 25, 12};
constexpr int kFallbackIndex = 3;  // "15%", the box's initial text

// How often a recording waiting for the UI thread looks at its stop signal.
constexpr std::chrono::milliseconds kStopLookInterval{5};

}  // namespace

int PreviewAlpha(int selection_index, std::string_view box_text) {
  if (selection_index >= 0 && selection_index < static_cast<int>(kAlphaByIndex.size())) {
    return kAlphaByIndex[static_cast<std::size_t>(selection_index)];
  }
  for (std::size_t i = 0; i < kOpacityItems.size(); ++i) {
    if (kOpacityItems[i] == box_text) return kAlphaByIndex[i];
  }
  return kAlphaByIndex[kFallbackIndex];
}

struct PreviewController::Handover {
  std::mutex mutex;  // guards done and was_shown
  std::condition_variable settled;
  bool done = false;
  bool was_shown = false;

  void Settle(bool shown) {
    {
      std::lock_guard lock(mutex);
      done = true;
      was_shown = shown;
    }
    settled.notify_all();
  }
  // Whether the frame was on screen; nullopt when `wake` asked to stop first.
  std::optional<bool> Await(const StopSignal& wake) {
    std::unique_lock lock(mutex);
    while (!settled.wait_for(lock, kStopLookInterval, [this] { return done; })) {
      if (wake.Requested()) return std::nullopt;
    }
    return was_shown;
  }
};

PreviewController::PreviewController(PreviewWindowPort& window, TimerPort& timer,
                                     PointerSource& pointer, const ParameterBoxes& boxes,
                                     PointerPosition& position)
    : window_(window), timer_(timer), pointer_(pointer), boxes_(boxes), position_(position) {}

PreviewController::~PreviewController() { *alive_ = false; }

void PreviewController::OnPreviewToggled(bool ticked, int opacity_index,
                                         std::string_view opacity_text) {
  if (!ticked) {
    SwitchOff();
    return;
  }
  if (on_.load()) return;
  window_.Open();
  window_.SetOpacity(PreviewAlpha(opacity_index, opacity_text));
  left_out_.store(window_.LeftOutOfCaptures());
  on_.store(true);  // before OnTick reads recording_: see on_
  placed_.reset();
  OnTick();  // on the rectangle at once rather than after the first period
  timer_.SetPeriod(kPreviewTickMilliseconds);
}

void PreviewController::OnTick() {
  if (!on_.load() || SteppedAside()) return;
  ReadPointerPosition(pointer_, position_);
  const ScreenRect rect = CurrentCaptureRect(boxes_, position_.Load());
  std::optional<ScreenRect> placement;
  if (rect.width >= 1 && rect.height >= 1) placement = rect;  // else hidden until valid
  if (placed_ && *placed_ == placement) return;
  window_.Place(placement);
  placed_ = placement;
}

bool PreviewController::StepAside() {
  if (!on_.load()) return false;
  const bool shown = placed_ && placed_->has_value();
  if (shown) {
    window_.Place(std::nullopt);
    placed_ = std::optional<ScreenRect>();
    window_.ShowPlacementNow();
  }
  return shown;
}

bool PreviewController::BeginRecording(const StopSignal& wake) {
  recording_.store(true);  // before on_ is read: see on_
  if (!on_.load() || left_out_.load()) return true;
  auto handover = std::make_shared<Handover>();
  window_.RunOnUiThread([alive = alive_, this, handover] {
    handover->Settle(*alive && StepAside());
  });
  const std::optional<bool> was_shown = handover->Await(wake);
  if (!was_shown) return false;
  // The windows beneath draw the bared places again in their own time.
  if (*was_shown && wake.WaitFor(kPreviewGoneSettle)) return false;
  return true;
}

void PreviewController::OnWindowClosedExternally(MainWindowView& view) {
  if (!on_.load()) return;
  timer_.SetPeriod(0);
  on_.store(false);
  placed_.reset();
  view.SetPreviewTicked(false);
}

void PreviewController::SwitchOff() {
  if (!on_.load()) return;
  timer_.SetPeriod(0);
  window_.Close();
  on_.store(false);
  placed_.reset();
}

}  // namespace orvamy
