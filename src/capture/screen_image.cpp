/*
 * Captures the rectangle into a fresh Picture and encodes it as a 32-bit BMP; it returns empty for
 * no pixels or a failed capture.
 */
#include "capture/screen_image.h"

#include "capture/bmp.h"

namespace orvamy {

ByteArray CaptureScreenRect(ScreenSource& screen, std::int32_t x, std::int32_t y,
                            std::int32_t width, std::int32_t height) {
  if (width < 1 || height < 1) return {};
  Picture picture;
  if (!screen.CapturePixelsInto(picture, ScreenRect{x, y, width, height})) return {};
  return EncodeBmp(picture.View(), 32);
}

}  // namespace orvamy
