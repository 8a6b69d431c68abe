#pragma once
// The screen as a BMP file image, for callers outside the frame loop (tests,
// tools, probes): one route for every back end, through the frame loop's own
// CapturePixelsInto, so there is no second capture path to keep in step.

#include <cstdint>

#include "base/byte_array.h"
#include "ports/ports.h"

namespace orvamy {

// The rectangle as a complete 32-bit BMP file image (bottom-up rows, the
// fourth byte 0), black where it leaves the screen; empty when it has no
// pixels or cannot be read.
ByteArray CaptureScreenRect(ScreenSource& screen, std::int32_t x, std::int32_t y,
                            std::int32_t width, std::int32_t height);

}  // namespace orvamy
