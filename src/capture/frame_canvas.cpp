/*
 * Keeps one Picture as the surface that frames are drawn on. The constructor fills a 72 x 72
 * background square, and the three setters clamp each side before passing it to Resize. Resize
 * rebuilds the buffer only when the size really changes and stays under the pixel cap, copying the
 * top-left overlap. DrawTaking swaps buffers when the sizes match and otherwise copies, clipped,
 * through DrawPixels. DrawLine walks the line and stamps each point with Plot's 2 x 2 pen, clipped
 * to the surface.
 */
#include "capture/frame_canvas.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace orvamy {
namespace {

// Clamps to 0..kMaxSide only; Resize then lifts 0 to 1.
std::int32_t ClampSide(std::int32_t side) { return std::clamp(side, 0, FrameCanvas::kMaxSide); }

}  // namespace

FrameCanvas::FrameCanvas() {
  surface_.width = kInitialSide;
  surface_.height = kInitialSide;
  surface_.pixels.assign(static_cast<std::size_t>(kInitialSide) * kInitialSide, kBackground);
}

void FrameCanvas::SetWidth(std::int32_t width) { Resize(ClampSide(width), surface_.height); }

void FrameCanvas::SetHeight(std::int32_t height) { Resize(surface_.width, ClampSide(height)); }

void FrameCanvas::SetSize(std::int32_t width, std::int32_t height) {
  Resize(ClampSide(width), ClampSide(height));
}

void FrameCanvas::Resize(std::int32_t width, std::int32_t height) {
  // The surface is never empty, so SetSize(0, -5) yields 1 x 1.
  width = std::max(width, 1);
  height = std::max(height, 1);
  // An unchanged size keeps the buffer and any view of it, which is the case on every frame of a
  // steady recording.
  if (width == surface_.width && height == surface_.height) return;
  // The product is taken in 64 bits, so 9000 x 8000 = 72,000,000 is refused against 67,108,864
  // rather than wrapping; the old surface stays as it is.
  if (static_cast<std::int64_t>(width) * height > kMaxPixels) return;
  Picture resized;
  resized.width = width;
  resized.height = height;
  resized.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                        kBackground);
  // Going from 100 x 50 to 80 x 60 copies 50 rows of 80 pixels, and rows 50 to 59 stay background.
  const std::int32_t keep_w = std::min(width, surface_.width);
  const std::int32_t keep_h = std::min(height, surface_.height);
  for (std::int32_t y = 0; y < keep_h; ++y) {
    const auto* from = surface_.pixels.data() + static_cast<std::size_t>(y) * surface_.width;
    std::copy(from, from + keep_w, resized.pixels.data() + static_cast<std::size_t>(y) * width);
  }
  surface_ = std::move(resized);
}

void FrameCanvas::DrawPixels(PixelView pixels) {
  if (pixels.empty()) return;
  const auto w = static_cast<std::size_t>(std::min(pixels.width, surface_.width));
  const std::int32_t h = std::min(pixels.height, surface_.height);
  for (std::int32_t y = 0; y < h; ++y) {
    const std::uint32_t* from = pixels.Row(y);
    std::copy(from, from + w, surface_.Row(y));
  }
}

// The buffer length must match too, so a picture whose pixel count disagrees with its width and
// height still goes the copying way. After the swap, picture's width and height still equal the
// surface's, so its buffer can be swapped again next frame.
void FrameCanvas::DrawTaking(Picture& picture) {
  if (picture.width == surface_.width && picture.height == surface_.height &&
      picture.pixels.size() == surface_.pixels.size()) {
    std::swap(surface_.pixels, picture.pixels);
    return;
  }
  DrawPixels(picture.View());
}

// Plot(5, 5) fills (4,4), (5,4), (4,5) and (5,5); Plot(0, 0) fills only (0,0).
void FrameCanvas::Plot(std::int32_t x, std::int32_t y) {
  // A 2-pixel pen centred on the ideal line covers the pixel of the point and
  // the one before it on each axis.
  for (std::int32_t py = y - 1; py <= y; ++py) {
    for (std::int32_t px = x - 1; px <= x; ++px) {
      if (px >= 0 && py >= 0 && px < surface_.width && py < surface_.height) {
        surface_.pixels[static_cast<std::size_t>(py) * surface_.width + px] = kPenColour;
      }
    }
  }
}

void FrameCanvas::DrawLine(ScreenPoint from, ScreenPoint to) {
  // Bresenham in 64-bit so that far-off end points cannot overflow.
  std::int64_t x = from.x;
  std::int64_t y = from.y;
  const std::int64_t dx = std::llabs(std::int64_t{to.x} - x);
  // dy is kept negative so that one error term covers every direction. From (0,0) to (2,1): error
  // = 1, plot (0,0); twice = 2 steps x and y to (1,1); twice = 4 steps only x to (2,1), which ends
  // the line.
  const std::int64_t dy = -std::llabs(std::int64_t{to.y} - y);
  const std::int64_t sx = x < to.x ? 1 : -1;
  const std::int64_t sy = y < to.y ? 1 : -1;
  std::int64_t error = dx + dy;
  // The window reaches past the right and bottom edges because the pen also covers the pixel
  // before the point. Points outside the window are skipped, but the walk goes on.
  const std::int64_t limit_x = surface_.width + 1;
  const std::int64_t limit_y = surface_.height + 1;
  while (true) {
    if (x >= 0 && y >= 0 && x <= limit_x && y <= limit_y) {
      Plot(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
    }
    if (x == to.x && y == to.y) break;
    const std::int64_t twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += sx;
    }
    if (twice <= dx) {
      error += dx;
      y += sy;
    }
  }
}

}  // namespace orvamy
