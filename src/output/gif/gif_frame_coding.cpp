/*
 * Codes one indexed frame with LZW. Small frames are coded whole on the writer. For large frames,
 * the frame thread codes the first head_count indices into the frame's FrameHead while the writer
 * codes the rest, then waits for the head and joins both bit strings into the image data.
 */
#include "output/gif/gif_frame_coding.h"

#include <span>
#include <stdexcept>

namespace orvamy::gif {

void CodeFrameHead(IndexedFrame& frame, LzwWorkspace& workspace) {
  FrameHead& head = *frame.head;
  // The guard marks the head finished even when EncodeLzw throws, so the writer's Wait never
  // blocks forever. `ok` stays false in that case, and the writer then throws.
  struct FinishOnExit {
    FrameHead& head;
    bool ok = false;
    ~FinishOnExit() { head.Finish(ok); }
  } finish{head};
  const auto choices = frame.Choices(0);
  const auto indices = std::span<const std::uint8_t>(frame.indices).first(frame.head_count);
  EncodeLzw(indices, frame.bits, LzwPart::kHead, choices ? &*choices : nullptr, head.bits, workspace);
  finish.ok = true;
}

void AppendFrameImage(IndexedFrame& frame, LzwWorkspace& workspace, LzwBits& scratch,
                      std::vector<std::uint8_t>& out) {
  const std::span<const std::uint8_t> indices(frame.indices);
  // There is no head to wait for here: the frame is coded whole on this thread.
  if (frame.head_count == 0 || !frame.head) {
    const auto choices = frame.Choices(0);
    EncodeLzw(indices, frame.bits, LzwPart::kWhole, choices ? &*choices : nullptr, scratch, workspace);
    AppendImageData(frame.bits, scratch, nullptr, out);
    return;
  }
  // The tail's choices start at head_count so they line up with the tail's indices. For example,
  // with 120000 pixels and a 40% head, the tail starts at index 48000.
  const auto choices = frame.Choices(frame.head_count);
  EncodeLzw(indices.subspan(frame.head_count), frame.bits, LzwPart::kTail,
            choices ? &*choices : nullptr, scratch, workspace);
  if (!frame.head->Wait()) throw std::runtime_error("the encoder stopped");
  AppendImageData(frame.bits, frame.head->bits, &scratch, out);
}

}  // namespace orvamy::gif
