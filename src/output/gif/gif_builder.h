#pragma once
// The GIF builder: one GifMaker per recording, described by an AnimationInfo
// and a FrameInfo record and driven by three operations, in this order:
//   BeginAnimation once, AddFramePixels (or AddFrame, its BMP form) per
//   captured frame, SaveAnimation once.
// All three are called on the recorder thread; a GifMaker is not shared.
//
// The two records keep the layout the recorder has always filled in, and the
// recorder keeps filling them in: AnimationInfo's width, height, the members
// at offsets 8 and 12 and the frame count, FrameInfo's delay. The builder
// itself reads nothing of AnimationInfo (the logical screen is the first
// picture's size) and FrameInfo's delay only for frames that come without a
// FrameTiming: every recorded frame has one. Only these declarations know the
// records; the encoder behind them sees plain values.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/pixels.h"
#include "output/gif/gif_types.h"

namespace orvamy {

// Animation header: nine 4-byte slots.
struct AnimationInfo {
  std::uint16_t width = 0;  // low 16 bits of the width box
  std::uint16_t width_high_unused = 0;
  std::uint16_t height = 0;  // low 16 bits of the height box
  std::uint16_t height_high_unused = 0;
  std::int32_t member8 = 1;  // set to 1 by the recorder
  std::int16_t member12 = 0;
  std::uint16_t slot12_high_unused = 0;
  std::uint32_t slot16 = 0;
  std::uint32_t owned_reference20 = 0;  // never set
  std::int32_t frame_count = 0;         // written after the last AddFrame
  std::uint32_t slot28 = 0;
  std::uint32_t slot32 = 0;
};
static_assert(sizeof(AnimationInfo) == 36);
static_assert(offsetof(AnimationInfo, width) == 0 && offsetof(AnimationInfo, height) == 4);
static_assert(offsetof(AnimationInfo, member8) == 8 && offsetof(AnimationInfo, member12) == 12);
static_assert(offsetof(AnimationInfo, owned_reference20) == 20);
static_assert(offsetof(AnimationInfo, frame_count) == 24);

// Per-frame settings: eleven 4-byte slots.
struct FrameInfo {
  std::uint16_t delay = 60;  // hundredths of a second per frame without a FrameTiming
  std::uint16_t slot0_high_unused = 0;
  std::uint32_t slots4_to_28[7] = {};
  std::uint32_t owned_reference32 = 0;  // never set
  std::uint32_t slot36 = 0;
  std::uint32_t slot40 = 0;
};
static_assert(sizeof(FrameInfo) == 44);
static_assert(offsetof(FrameInfo, delay) == 0 && offsetof(FrameInfo, owned_reference32) == 32);

class GifEncoder;  // the streaming encoder behind a GifMaker (gif_encoder.h)

// The builder object: one pointer-sized word, empty until BeginAnimation.
// Destroying it abandons an unsaved animation and removes its temporary file.
class GifMaker {
 public:
  GifMaker();
  ~GifMaker();
  GifMaker(GifMaker&&) noexcept;
  GifMaker& operator=(GifMaker&&) noexcept;
  GifMaker(const GifMaker&) = delete;
  GifMaker& operator=(const GifMaker&) = delete;

  GifEncoder* encoder() const { return encoder_.get(); }
  void Reset(std::unique_ptr<GifEncoder> encoder);

 private:
  std::unique_ptr<GifEncoder> encoder_;
};
static_assert(sizeof(GifMaker) == sizeof(void*));

// Starts a recording in `maker`, dropping any earlier one. `info` is the
// recorder's record (see above); the builder keeps no reference to it.
void BeginAnimation(GifMaker& maker, AnimationInfo& info, const BeginOptions& options = {});

// Copies `pixels` (the recorder's frame) before it returns; the caller may
// change them at once. An empty view is counted all the same: it lengthens
// the previous frame. The delay is read from `frame` now.
void AddFramePixels(GifMaker& maker, const FrameInfo& frame, PixelView pixels,
                    std::optional<FrameTiming> timing = std::nullopt);

// The same for `picture`, a 24- or 32-bit BMP file image (files, tools),
// decoded into the same pixel form before it returns; from there both take
// one path. An empty or undecodable picture lengthens the previous frame.
void AddFrame(GifMaker& maker, const FrameInfo& frame, std::span<const std::uint8_t> picture,
              std::optional<FrameTiming> timing = std::nullopt);

// Ends the last frame at `stop_time` (when recording stopped) instead of one
// frame period after its capture time; at least 2 hundredths all the same.
// Called after the last AddFrame and before SaveAnimation; without the call
// the last frame lasts its pacing interval (untimed frames: their delay).
void MarkAnimationEnd(GifMaker& maker, std::chrono::steady_clock::time_point stop_time);

// kNone while the frames added so far are all being kept; otherwise why they
// are not (kDiskFull, kFramesNotStored, kEncoderFailed): the animation can no
// longer be saved, and a recording should stop and say so rather than go on.
// The frames are kept behind the caller's back, so a failure shows up a frame
// or two after the frame that met it.
SaveFailure StorageProblem(const GifMaker& maker);

// Writes the animation to `path`, or to path-2.gif, -3, ... when a file of
// that name exists; never overwrites. On failure nothing is left behind at the
// target and the frames are kept, so the caller may try another folder. On
// success the maker's state is released.
SaveResult SaveAnimation(GifMaker& maker, std::string_view path);

}  // namespace orvamy
