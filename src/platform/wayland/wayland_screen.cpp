/*
 * Adapts FrameStore to the recorder's screen and pointer ports, rejecting empty rectangles and
 * hiding the pointer where the desktop shares none.
 */
#include "platform/wayland/wayland_screen.h"

namespace orvamy::wayland {

WaylandScreen::WaylandScreen(const FrameStore& store, bool follows_pointer)
    : store_(store), follows_pointer_(follows_pointer) {}

bool WaylandScreen::CapturePixelsInto(Picture& into, ScreenRect rect) {
  if (rect.width < 1 || rect.height < 1) return false;
  return store_.CopyRect(rect, into);
}

std::optional<ScreenPoint> WaylandScreen::QueryPointer() {
  if (!follows_pointer_) return std::nullopt;
  return store_.Pointer();
}

}  // namespace orvamy::wayland
