// The three builder operations over the streaming encoder.
#include "output/gif/gif_builder.h"

#include "output/gif/gif_encoder.h"

namespace orvamy {

// The special members are defined here, where GifEncoder is complete, as destroying or assigning
// the unique_ptr requires.
GifMaker::GifMaker() = default;
GifMaker::~GifMaker() = default;
GifMaker::GifMaker(GifMaker&&) noexcept = default;
GifMaker& GifMaker::operator=(GifMaker&&) noexcept = default;
void GifMaker::Reset(std::unique_ptr<GifEncoder> encoder) { encoder_ = std::move(encoder); }

void BeginAnimation(GifMaker& maker, AnimationInfo& /*info*/, const BeginOptions& options) {
  // The earlier encoder is destroyed before the new one is built, so two never exist at once.
  maker.Reset(nullptr);  // a maker serves one recording: drop any earlier one first
  maker.Reset(std::make_unique<GifEncoder>(options));
}

void AddFramePixels(GifMaker& maker, const FrameInfo& frame, PixelView pixels,
                    std::optional<FrameTiming> timing) {
  // Before BeginAnimation there is no encoder and the frame is dropped without notice.
  if (GifEncoder* encoder = maker.encoder()) encoder->Add(frame.delay, pixels, timing);
}

void AddFrame(GifMaker& maker, const FrameInfo& frame, std::span<const std::uint8_t> picture,
              std::optional<FrameTiming> timing) {
  if (GifEncoder* encoder = maker.encoder()) encoder->AddBmp(frame.delay, picture, timing);
}

void MarkAnimationEnd(GifMaker& maker, std::chrono::steady_clock::time_point stop_time) {
  if (GifEncoder* encoder = maker.encoder()) encoder->MarkEnd(stop_time);
}

SaveFailure StorageProblem(const GifMaker& maker) {
  const GifEncoder* encoder = maker.encoder();
  // A maker that was never begun reports kNotBegun.
  return encoder ? encoder->StorageProblem() : SaveFailure::kNotBegun;
}

SaveResult SaveAnimation(GifMaker& maker, std::string_view path) {
  GifEncoder* encoder = maker.encoder();
  if (!encoder) {
    SaveResult result;
    result.error = "no animation was begun";
    result.failure = SaveFailure::kNotBegun;
    return result;
  }
  SaveResult result = encoder->Save(path);
  // Only a successful save releases the encoder; after a failure the frames stay, so SaveAnimation
  // can be tried again with another path.
  if (result.saved) maker.Reset(nullptr);
  return result;
}

}  // namespace orvamy
