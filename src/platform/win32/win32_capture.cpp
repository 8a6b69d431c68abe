#include "platform/win32/win32_capture.h"

#include <cstring>

#include "platform/win32/win32_util.h"

namespace orvamy::win32 {

namespace {

// The rectangle of the screen copied into a bitmap of its own (the screen's
// DC is given back at once); empty when GDI refuses.
GdiObject CopyScreenRect(const MemoryDc& memory, ScreenDc& screen, ScreenRect rect) {
  GdiObject bitmap(CreateCompatibleBitmap(screen.get(), rect.width, rect.height));
  if (!bitmap) return bitmap;
  SelectedObject selected(memory.get(), bitmap.get());
  // SRCCOPY alone: no CAPTUREBLT, so the copy does not make the cursor blink.
  BitBlt(memory.get(), 0, 0, rect.width, rect.height, screen.get(), rect.left, rect.top, SRCCOPY);
  screen.Release();
  // The bitmap must not be selected anywhere while its bits are read.
  selected.Restore();
  return bitmap;
}

}  // namespace

bool GdiScreenSource::CapturePixelsInto(Picture& into, ScreenRect rect) {
  if (rect.width < 1 || rect.height < 1) return false;
  ScreenDc screen;
  if (!screen) return false;
  MemoryDc memory(screen.get());
  const GdiObject bitmap = CopyScreenRect(memory, screen, rect);
  if (!bitmap || !into.Reshape(rect.width, rect.height)) return false;

  // 32 bits per pixel, top-down (negative height): GetDIBits writes B, G, R,
  // X per pixel, which read as a little-endian word is 0xXXRRGGBB, straight
  // into the picture's rows, converting from whatever depth the screen has.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = rect.width;
  info.bmiHeader.biHeight = -rect.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const int lines = GetDIBits(memory.get(), static_cast<HBITMAP>(bitmap.get()), 0,
                              static_cast<UINT>(rect.height), into.pixels.data(), &info,
                              DIB_RGB_COLORS);
  if (lines != rect.height) return false;
  // GDI leaves the fourth byte undefined.
  for (std::uint32_t& pixel : into.pixels) pixel &= 0x00FFFFFFu;
  return true;
}

std::optional<ScreenPoint> CursorPointerSource::QueryPointer() {
  POINT p{};
  if (!GetCursorPos(&p)) return std::nullopt;
  return ScreenPoint{static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)};
}

}  // namespace orvamy::win32
