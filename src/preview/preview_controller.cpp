#include "preview/preview_controller.h"

#include <array>
#include <chrono>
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
  std::mutex mutex;  // guards done
  std::condition_variable settled;
  bool done = false;

  void Settle() {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    settled.notify_all();
  }
  // True once settled; false when `wake` asked to stop first.
  bool Await(const StopSignal* wake) {
    std::unique_lock lock(mutex);
    while (!settled.wait_for(lock, kStopLookInterval, [this] { return done; })) {
      if (wake && wake->Requested()) return false;
    }
    return true;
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
  on_.store(true);
  placed_.reset();
  OnTick();  // on the rectangle at once rather than after the first period
  timer_.SetPeriod(kPreviewTickMilliseconds);
}

void PreviewController::OnTick() {
  if (!on_.load()) return;
  // A frame being read keeps the preview where the recording placed it:
  // moved now, it could stand inside the very rectangle being read.
  if (reading_.load()) return;
  ReadPointerPosition(pointer_, position_);
  PlaceAround(CurrentCaptureRect(boxes_, position_.Load()));
}

void PreviewController::PlaceAround(const ScreenRect& rect) {
  std::optional<ScreenRect> placement;
  if (rect.width >= 1 && rect.height >= 1) placement = rect;  // else hidden until valid
  if (placed_ && *placed_ == placement) return;
  window_.Place(placement);
  placed_ = placement;
}

void PreviewController::PlaceForReading(const ScreenRect& rect) {
  if (!on_.load()) return;
  PlaceAround(rect);
  // Even when it did not move now: a tick may have moved it a moment ago.
  window_.ShowPlacementNow();
}

bool PreviewController::Clear(ScreenRect rect, const StopSignal* wake) {
  reading_.store(true);  // before on_ is read: see on_
  if (!on_.load()) return true;
  auto handover = std::make_shared<Handover>();
  window_.RunOnUiThread([alive = alive_, this, handover, rect] {
    if (*alive) PlaceForReading(rect);
    handover->Settle();
  });
  return handover->Await(wake);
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
