#include "output/gif/gif_encoder.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "capture/bmp.h"
#include "capture/frame_canvas.h"
#include "output/gif/gif_frame.h"
#include "output/gif/gif_frame_coding.h"
#include "output/gif/gif_frame_diff.h"
#include "output/gif/gif_indexer.h"
#include "output/gif/gif_lzw.h"
#include "output/gif/gif_queue.h"
#include "output/gif/gif_row_split.h"
#include "output/gif/gif_spool.h"
#include "output/gif/gif_syntax.h"
#include "output/gif/gif_timeline.h"

namespace orvamy {
namespace {

using gif::IndexedFrame;
// A frame between the stages. Shared: a large frame is coded by two threads
// at once, and each keeps alive what it reads, whatever the other does with
// the frame (a closed queue drops it, a failing writer unwinds).
using SharedFrame = std::shared_ptr<IndexedFrame>;

constexpr std::uint32_t kMaxDelay = gif::kMaxField;
// A longer delay is cut into steps of this many hundredths.
constexpr std::uint16_t kLongDelayStep = 65000;
// Pictures waiting for the frame thread: as many as fit, up to
// kMaxQueuedFrames; the recorder waits beyond that. At full HD (8 MB each)
// three: 300 ms of slack at 10 frames/s, where eight held 64 MB (a third of
// the builder's peak) for slack it never needed.
constexpr std::size_t kMaxQueuedBytes = 24u << 20;
// Indexed frames waiting for the writer (one byte per pixel).
constexpr std::size_t kMaxQueuedIndexBytes = 24u << 20;
constexpr std::size_t kMaxQueuedFrames = 8;
// From this many pixels on, the frame thread compresses the first kHeadShare %
// of a frame itself while the writer compresses the rest; the writer also
// writes the file, so it takes the larger share.
constexpr std::size_t kSplitPixels = 120000;
constexpr std::size_t kHeadShare = 40;

struct RawFrame {
  Picture picture;  // no pixels: the frame only lengthens the one before
  gif::FrameClock clock;
  // Not a frame: the recording stopped at this time (MarkAnimationEnd).
  std::optional<std::chrono::steady_clock::time_point> stop;
  bool finish = false;  // no more frames: end the file
};

// What the stages share: the queues between them, the pools that hand memory
// back, and the first error any of them met.
struct Pipeline {
  gif::BoundedQueue<RawFrame> raw{kMaxQueuedFrames, kMaxQueuedBytes};
  gif::BoundedQueue<SharedFrame> indexed{3, kMaxQueuedIndexBytes};
  // Written frames back to the frame thread, which takes in what they show.
  gif::BoundedQueue<SharedFrame> done{2, SIZE_MAX};
  gif::RecyclePool<Picture> pictures{kMaxQueuedFrames + 2};

  // Thread-safe. Keeps the first message and stops the whole pipeline.
  void Fail(const std::string& message) {
    {
      std::lock_guard lock(error_mutex);
      if (error.empty()) error = message;
    }
    Close();
  }
  // Thread-safe.
  std::string Error() {
    std::lock_guard lock(error_mutex);
    return error;
  }
  // Thread-safe.
  void Close() {
    raw.Close();
    indexed.Close();
    done.Close();
  }

  std::mutex error_mutex;  // guards error
  std::string error;
};

// Runs `body` on a thread of its own; an exception stops the pipeline with a
// message instead of ending the program. The thread ends by itself once its
// input queue is closed and empty; the destructor waits for it.
class StageThread {
 public:
  template <typename F>
  StageThread(Pipeline& pipeline, F body)
      : thread_([&pipeline, body] {
          try {
            body();
          } catch (const std::exception& e) {
            pipeline.Fail(e.what());
          } catch (...) {
            pipeline.Fail("the encoder stopped");
          }
        }) {}
  ~StageThread() { Join(); }
  StageThread(const StageThread&) = delete;
  StageThread& operator=(const StageThread&) = delete;
  // Called by the owner's thread only.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// The frame thread: fits each picture onto the logical screen, places it
// on the timeline, and turns each finished picture into an indexed frame for
// the writer (compressing the head of large ones itself).
class FrameStage {
 public:
  FrameStage(Pipeline& pipeline, bool lossless)
      : pipeline_(pipeline),
        indexer_(lossless),
        ceiling_(lossless ? 0 : gif::kErrorCeiling),
        thread_(pipeline, [this] { Run(); }) {}
  // Called on the recorder thread only.
  void Join() { thread_.Join(); }

 private:
  void Run() {
    while (auto raw = pipeline_.raw.Pop()) {
      // Woken by AddFrame, possibly on the recorder's own core: let the
      // recorder return first, it has a frame deadline to keep.
      std::this_thread::yield();
      if (raw->finish) {
        if (const auto delay = timeline_.Finish()) Emit(*delay);
        auto end = std::make_shared<IndexedFrame>();
        end->finish = true;
        pipeline_.indexed.Push(std::move(end), 0);
        return;
      }
      if (raw->stop) {
        timeline_.MarkEnd(*raw->stop);
        continue;
      }
      Take(*raw);
      // Whatever memory the frame holds now (its own, or the picture it was
      // swapped with) goes back for the recorder's next copy.
      pipeline_.pictures.Give(std::move(raw->picture));
    }
  }

  void Take(RawFrame& raw) {
    timeline_.Arrive(raw.clock);
    Picture& picture = raw.picture;
    if (picture.width < 1 || picture.height < 1) return;  // the frame shown now stays longer

    if (screen_w_ == 0) SetScreen(raw);
    Fit(picture);
    std::int64_t finished_delay = 0;
    const bool same = timeline_.HasPending() && incoming_ == pending_;
    switch (timeline_.Place(same, finished_delay)) {
      case gif::FrameTimeline::Step::kMerge:
        return;
      case gif::FrameTimeline::Step::kReplace:
        std::swap(pending_, incoming_);
        return;
      case gif::FrameTimeline::Step::kEmit:
        Emit(finished_delay);
        break;
      case gif::FrameTimeline::Step::kFirst:
        break;
    }
    std::swap(pending_, incoming_);
    has_pending_ = true;
  }

  // The logical screen: the first picture's size (up to 16 bits).
  void SetScreen(const RawFrame& raw) {
    const Picture& p = raw.picture;
    screen_w_ = static_cast<std::uint16_t>(std::min<std::int32_t>(p.width, gif::kMaxField));
    screen_h_ = static_cast<std::uint16_t>(std::min<std::int32_t>(p.height, gif::kMaxField));
    const std::size_t n = static_cast<std::size_t>(screen_w_) * screen_h_;
    incoming_.assign(n, FrameCanvas::kBackground);
    pending_.assign(n, 0);
    emitted_.assign(n, 0);
    display_.Reset(screen_w_, screen_h_);
  }

  // Makes the picture incoming_: cropped to the screen, or at its top left
  // over the latest content when it is smaller. A picture of the screen's
  // size (every frame of a recording) is taken over whole, not copied: the
  // old incoming_ memory leaves in `p` instead.
  void Fit(Picture& p) {
    const std::size_t w = screen_w_, h = screen_h_;
    const auto pw = static_cast<std::size_t>(p.width), ph = static_cast<std::size_t>(p.height);
    if (pw == w && ph == h) {
      std::swap(incoming_, p.pixels);
      return;
    }
    if (pw < w || ph < h) {
      const auto& base = has_pending_ ? pending_ : emitted_;
      std::copy(base.begin(), base.end(), incoming_.begin());
    }
    const std::size_t cw = std::min(w, pw), ch = std::min(h, ph);
    for (std::size_t y = 0; y < ch; ++y) {
      const std::uint32_t* from = p.Row(static_cast<std::int32_t>(y));
      std::copy(from, from + cw, incoming_.data() + y * w);
    }
  }

  // Encodes the pending picture against what the viewer is shown and sends
  // it on.
  void Emit(std::int64_t delay) {
    // The frame written last is taken in while the new picture is judged,
    // row by row (the same result as taking it in first).
    SharedFrame written = AwaitShown();
    const std::size_t w = screen_w_, h = screen_h_;
    gif::PixelBox r{0, 0, w, h};
    std::span<const std::uint8_t> stale;
    std::span<const std::uint32_t> bounds;
    std::span<const std::uint32_t> shown;
    if (has_shown_) {
      r = display_.MarkStale(pending_, emitted_, ceiling_, rows_, written.get());
      stale = display_.stale();
      bounds = display_.bounds();
      shown = display_.shown();
    } else if (written) {
      display_.Apply(*written, emitted_, rows_);
    }
    if (written) spare_ = std::move(written);
    SharedFrame frame = FreshFrame();
    if (first_frame_) {
      frame->screen_width = screen_w_;
      frame->screen_height = screen_h_;
      first_frame_ = false;
    }
    if (r.empty()) {
      // Nothing to show after all (a replaced picture came back to what is
      // shown): one transparent pixel carries the time.
      MakeFiller(*frame);
    } else {
      indexer_.Build(pending_, w, h, stale, bounds, shown, r, ceiling_, *frame, rows_);
    }
    std::swap(emitted_, pending_);
    has_shown_ = true;
    if (!frame->written.empty()) ++outstanding_;
    if (frame->indices.size() < kSplitPixels) {
      SendWithDelay(std::move(frame), delay);
      return;
    }
    // The writer compresses the tail while this thread compresses the head;
    // the two write different parts of `written`. `frame` stays this
    // thread's own handle, so the head's input lives until it is coded even
    // when the queue refuses the frame or the writer lets go of it.
    frame->head_count = frame->indices.size() * kHeadShare / 100;
    frame->head = FreshHead();
    SendWithDelay(frame, delay);
    gif::CodeFrameHead(*frame, lzw_);
  }

  // A head whose memory an earlier frame left, once nobody else holds it.
  std::shared_ptr<gif::FrameHead> FreshHead() {
    if (!head_ || head_.use_count() != 1) head_ = std::make_shared<gif::FrameHead>();
    head_->Restart();
    return head_;
  }

  // Waits for the writer to finish the frames sent: the next picture is
  // judged against what they show. Returns the last of them, not yet taken
  // in (nothing when none was outstanding); any before it are taken in here.
  SharedFrame AwaitShown() {
    SharedFrame last;
    while (outstanding_ > 0) {
      auto done = pipeline_.done.Pop();
      if (!done) throw std::runtime_error("the encoder stopped");
      --outstanding_;
      if (last) {
        display_.Apply(*last, emitted_, rows_);
        spare_ = std::move(last);
      }
      last = std::move(*done);
    }
    return last;
  }

  // An empty frame that keeps the memory of one written before.
  // Only a spare no other thread holds any more is reused.
  SharedFrame FreshFrame() {
    SharedFrame frame = std::move(spare_);
    if (!frame || frame.use_count() != 1) return std::make_shared<IndexedFrame>();
    frame->ClearKeepingMemory();
    return frame;
  }

  static void MakeFiller(IndexedFrame& frame) {
    frame.left = frame.top = 0;
    frame.width = frame.height = 1;
    frame.palette.assign(4, 0);
    frame.transparent = 0;
    frame.bits = 2;
    frame.indices.assign(1, 0);
  }

  void SendWithDelay(SharedFrame frame, std::int64_t delay) {
    delay = std::max<std::int64_t>(delay, gif::kMinDelay);
    // A delay beyond the 16-bit field continues on transparent filler frames.
    while (delay > static_cast<std::int64_t>(kMaxDelay)) {
      frame->delay = kLongDelayStep;
      delay -= kLongDelayStep;
      Send(std::move(frame));
      frame = std::make_shared<IndexedFrame>();
      MakeFiller(*frame);
    }
    frame->delay = static_cast<std::uint16_t>(delay);
    Send(std::move(frame));
  }

  void Send(SharedFrame frame) {
    const std::size_t weight = frame->indices.size();
    pipeline_.indexed.Push(std::move(frame), weight);
  }

  Pipeline& pipeline_;
  gif::FrameTimeline timeline_;
  gif::FrameIndexer indexer_;
  std::uint32_t ceiling_;
  std::uint16_t screen_w_ = 0, screen_h_ = 0;
  // incoming_: the picture being decoded; pending_: the latest picture, not
  // yet written; emitted_: the last picture sent to the writer.
  std::vector<std::uint32_t> incoming_, pending_, emitted_;
  gif::DisplayState display_;      // what the viewer sees once the frames taken in are drawn
  // The second half of large frames' per-pixel passes runs on a thread of
  // its own while this one does the first: the writer is idle meanwhile.
  gif::TwoThreadRows rows_;
  gif::LzwWorkspace lzw_;          // for the heads of large frames
  std::shared_ptr<gif::FrameHead> head_;
  std::size_t outstanding_ = 0;    // frames sent whose display is not taken in yet
  SharedFrame spare_;
  bool has_pending_ = false, has_shown_ = false, first_frame_ = true;
  StageThread thread_;  // last: starts once everything above is ready
};

// The writer thread: LZW-compresses each indexed frame and appends it, with
// the file's own blocks, to the spool file.
class WriterStage {
 public:
  WriterStage(Pipeline& pipeline, gif::SpoolFile& spool)
      : pipeline_(pipeline), spool_(spool), thread_(pipeline, [this] { Run(); }) {}
  // Called on the recorder thread only.
  void Join() { thread_.Join(); }
  // Called on the recorder thread only, after Join.
  bool wrote_header() const { return wrote_header_; }
  bool finished_ok() const { return finished_ok_; }

 private:
  void Run() {
    std::vector<std::uint8_t> out;
    gif::LzwWorkspace lzw;
    gif::LzwBits bits;
    while (auto next = pipeline_.indexed.Pop()) {
      SharedFrame frame = std::move(*next);
      out.clear();
      if (frame->finish) {
        if (wrote_header_) {
          gif::AppendTrailer(out);
          spool_.Append(out);
          spool_.Finish();
        }
        finished_ok_ = wrote_header_ && !spool_.failed();
        return;
      }
      if (frame->screen_width != 0) {
        const auto global = frame->global_table ? std::span<const std::uint32_t>(frame->palette)
                                                : std::span<const std::uint32_t>();
        gif::AppendHeader(frame->screen_width, frame->screen_height, global, out);
        wrote_header_ = true;
      }
      gif::AppendFrameStart(*frame, out);
      gif::AppendFrameImage(*frame, lzw, bits, out);
      spool_.Append(out);  // a failure is sticky and reported by Save
      if (!frame->written.empty()) pipeline_.done.Push(std::move(frame), 0);
    }
  }

  Pipeline& pipeline_;
  gif::SpoolFile& spool_;
  bool wrote_header_ = false;
  bool finished_ok_ = false;
  StageThread thread_;  // last: starts once everything above is ready
};

}  // namespace

struct GifEncoder::Impl {
  explicit Impl(const BeginOptions& options)
      : spool(options.work_directory, options.spool_owner), frame_stage(pipeline, options.lossless) {}
  // Abandoning: the stages end once their queues are closed; the spool file
  // goes with `spool`, destroyed after them.
  ~Impl() { pipeline.Close(); }

  Pipeline pipeline;
  gif::SpoolFile spool;
  bool drained = false;  // recorder thread: Save has ended the stages
  FrameStage frame_stage;
  WriterStage writer_stage{pipeline, spool};
};

GifEncoder::GifEncoder(const BeginOptions& options) : impl_(std::make_unique<Impl>(options)) {}

GifEncoder::~GifEncoder() = default;

namespace {

// A frame to fill, with a pooled picture's memory when one is free.
RawFrame StartRawFrame(gif::RecyclePool<Picture>& pool, std::uint16_t delay,
                       const std::optional<FrameTiming>& timing) {
  RawFrame raw;
  if (auto spare = pool.Take()) raw.picture = std::move(*spare);
  raw.clock.delay = delay;
  if (timing) {
    raw.clock.captured = timing->capture_time;
    raw.clock.nominal_micros = timing->nominal_interval.count();
  }
  return raw;
}

void PushRaw(Pipeline& pipeline, RawFrame raw) {
  const std::size_t weight = raw.picture.pixels.size() * sizeof(std::uint32_t);
  pipeline.raw.Push(std::move(raw), weight);
}

}  // namespace

void GifEncoder::Add(std::uint16_t delay, PixelView pixels, std::optional<FrameTiming> timing) {
  if (impl_->drained) return;  // saved already: nothing more goes in
  RawFrame raw = StartRawFrame(impl_->pipeline.pictures, delay, timing);
  // The one copy of the frame's pixels: from here the frame thread owns them.
  // A picture that cannot be held is counted as an empty one.
  CopyPixels(pixels, raw.picture);
  PushRaw(impl_->pipeline, std::move(raw));
}

void GifEncoder::AddBmp(std::uint16_t delay, std::span<const std::uint8_t> picture,
                        std::optional<FrameTiming> timing) {
  if (impl_->drained) return;
  RawFrame raw = StartRawFrame(impl_->pipeline.pictures, delay, timing);
  // Undecodable bytes leave the picture empty: counted like an empty picture.
  DecodeBmpInto(picture, raw.picture);
  PushRaw(impl_->pipeline, std::move(raw));
}

void GifEncoder::MarkEnd(std::chrono::steady_clock::time_point stop_time) {
  if (impl_->drained) return;
  RawFrame mark;
  mark.stop = stop_time;
  impl_->pipeline.raw.Push(std::move(mark), 0);
}

SaveResult GifEncoder::Save(std::string_view path) {
  Impl& m = *impl_;
  if (!m.drained) {
    RawFrame end;
    end.finish = true;
    m.pipeline.raw.Push(std::move(end), 0);
    // Both stages end by themselves once the last frame is written.
    m.frame_stage.Join();
    m.writer_stage.Join();
    m.drained = true;
  }
  SaveResult result;
  result.error = m.pipeline.Error();
  if (!result.error.empty()) {
    result.failure = SaveFailure::kEncoderFailed;
    return result;
  }
  if (m.spool.failed() || (m.writer_stage.wrote_header() && !m.writer_stage.finished_ok())) {
    result.failure = m.spool.problem();
    if (result.failure == SaveFailure::kNone) result.failure = SaveFailure::kFramesNotStored;
    result.error = result.failure == SaveFailure::kDiskFull
                       ? "the disk is full: the frames could not be stored"
                       : "the frames could not be stored on disk";
    return result;
  }
  if (!m.writer_stage.wrote_header()) {
    result.error = "no picture was recorded";
    result.failure = SaveFailure::kNothingRecorded;
    return result;
  }
  return m.spool.Place(path);
}

SaveFailure GifEncoder::StorageProblem() const {
  if (!impl_->pipeline.Error().empty()) return SaveFailure::kEncoderFailed;
  return impl_->spool.problem();
}

}  // namespace orvamy
