#include "capture/compose.h"

#include <algorithm>

#include "base/text_number.h"
#include "capture/frame_geometry.h"

namespace orvamy {

void ReadPointerPosition(PointerSource& pointer, PointerPosition& position) {
  if (const auto p = pointer.QueryPointer()) position.Store(*p);
}

CaptureSettings ReadCaptureSettings(const ParameterBoxes& boxes) {
  const std::int32_t rate = TextToInt(boxes.RateText());
  return {TextToInt(boxes.WidthText()), TextToInt(boxes.HeightText()), boxes.MarkerTicked(),
          rate < 0 ? 0 : rate};
}

ScreenRect CurrentCaptureRect(const ParameterBoxes& boxes, ScreenPoint pointer) {
  return CaptureRectAround(pointer, TextToInt(boxes.WidthText()), TextToInt(boxes.HeightText()));
}

namespace {

// Composes one frame on the canvas, reading the screen through `capture`; the
// canvas is made no larger than `max_width` x `max_height`, and what the
// settings' rectangle holds beyond that is left out.
void ComposeOnCanvas(FrameSources& s, const CaptureSettings& settings, Picture& capture,
                     std::int32_t max_width = FrameCanvas::kMaxSide,
                     std::int32_t max_height = FrameCanvas::kMaxSide) {
  ReadPointerPosition(s.pointer, s.position);
  const ScreenRect rect = CaptureRectAround(s.position.Load(), settings.width, settings.height);

  s.canvas.SetSize(std::min(settings.width, max_width), std::min(settings.height, max_height));
  if (rect.width >= 1 && rect.height >= 1) {
    // Only what the canvas shows is read: it keeps its size when a box asks
    // for more pixels than it may hold, and draws the capture clipped.
    const ScreenRect shown{rect.left, rect.top, std::min(rect.width, s.canvas.Width()),
                           std::min(rect.height, s.canvas.Height())};
    // A failed capture draws nothing: the canvas shows what it held.
    if (s.screen.CapturePixelsInto(capture, shown)) s.canvas.DrawTaking(capture);
  }

  if (settings.marker) {
    const auto lines = MarkerLines(settings.width, settings.height);
    for (const CanvasLine& line : lines) s.canvas.DrawLine(line.from, line.to);
  }
}

}  // namespace

Picture ComposeFrame(FrameSources& s) {
  Picture capture;
  ComposeOnCanvas(s, ReadCaptureSettings(s.boxes), capture);
  // The copy goes into the capture's memory: where the canvas took the
  // capture over, that is its old surface, already of the frame's size.
  CopyPixels(s.canvas.View(), capture);
  return capture;
}

PixelView FrameComposer::Compose(const CaptureSettings& settings) {
  ComposeOnCanvas(sources_, settings, capture_, limit_.width, limit_.height);
  return sources_.canvas.View();
}

}  // namespace orvamy
