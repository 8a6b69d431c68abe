#include "output/gif/gif_indexer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "output/gif/gif_indexer_tables.h"

namespace orvamy::gif {
namespace {

// A frame written with the global table carries no table of its own, so its
// codes need only be as wide as its largest index: LZW starts at the least
// code size that holds every index it may write (the transparent one too,
// which pixels that may stay can be written as). Stand-ins come from strings
// LZW has already written, so they add no larger index.
void NarrowCodeSize(IndexedFrame& frame) {
  if (!frame.global_table) return;
  const std::uint8_t top = *std::max_element(frame.indices.begin(), frame.indices.end());
  const int needed = std::max<int>(top, frame.transparent) + 1;
  frame.bits = std::min(frame.bits, BitsFor(static_cast<std::size_t>(needed)));
}

}  // namespace

using indexing::CompleteTable;
using indexing::kOpaqueEntries;
using indexing::RoomForTransparent;


void FrameIndexer::Build(std::span<const std::uint32_t> screen, std::size_t w, std::size_t h,
                         std::span<const std::uint8_t> stale, std::span<const std::uint32_t> bounds,
                         std::span<const std::uint32_t> shown, const PixelBox& box,
                         std::uint32_t ceiling, IndexedFrame& frame, RowSplit& split) {
  split_ = &split;
  TakeBox(screen, w, stale, bounds, shown, box, frame);
  Choose(screen, w, h, box, ceiling, frame);
  NarrowCodeSize(frame);
  split_ = nullptr;
  box_colours_ = {};  // may view the screen, which moves on
}

// The frame's place, and the box's pixels, marks and bounds copied out of
// the screen-sized planes.
void FrameIndexer::TakeBox(std::span<const std::uint32_t> screen, std::size_t w,
                           std::span<const std::uint8_t> stale,
                           std::span<const std::uint32_t> bounds,
                           std::span<const std::uint32_t> shown, const PixelBox& box,
                           IndexedFrame& frame) {
  const std::size_t bw = box.width(), bh = box.height();
  frame.left = static_cast<std::uint16_t>(box.x0);
  frame.top = static_cast<std::uint16_t>(box.y0);
  frame.width = static_cast<std::uint16_t>(bw);
  frame.height = static_cast<std::uint16_t>(bh);
  const std::size_t n = bw * bh;
  has_previous_ = !stale.empty();
  const bool has_previous = has_previous_;
  must_write_.resize(has_previous ? n : 0);
  // The colours, bounds and shown colours are only read: a box of whole rows
  // reads them in place (the screen is left alone while the frame is built).
  const bool whole_rows = bw == w;
  if (whole_rows) {
    box_colours_ = screen.subspan(box.y0 * w, n);
  } else {
    // box_pixels_ often comes back empty from the last quantised frame (it
    // went with it as its source): it grows without zeros, as every row is
    // copied into it below.
    box_pixels_.resize(n);
    box_colours_ = box_pixels_;
  }
  const bool copy_bounds = has_previous && !whole_rows;
  if (!has_previous) {
    box_bounds_ = {};
  } else if (whole_rows) {
    box_bounds_ = bounds.subspan(box.y0 * w, n);
  } else {
    bounds_copy_.resize(n);
    box_bounds_ = bounds_copy_;
  }
  // What is shown, read only where a pixel that may stay is offered: in
  // place for a box of whole rows, else copied.
  const bool copy_shown = has_previous && !shown.empty() && !whole_rows;
  if (!has_previous || shown.empty()) {
    box_shown_ = {};
  } else if (whole_rows) {
    box_shown_ = shown.subspan(box.y0 * w, n);
  } else {
    shown_copy_.resize(n);
    box_shown_ = shown_copy_;
  }
  split_->ForRows(bh, bw, [&](std::size_t first, std::size_t end, std::size_t) {
    for (std::size_t y = first; y < end; ++y) {
      const std::size_t at = (box.y0 + y) * w + box.x0;
      if (!whole_rows) {
        std::memcpy(box_pixels_.data() + y * bw, screen.data() + at, bw * sizeof(std::uint32_t));
      }
      if (has_previous) std::memcpy(must_write_.data() + y * bw, stale.data() + at, bw);
      if (copy_bounds) {
        std::memcpy(bounds_copy_.data() + y * bw, bounds.data() + at, bw * sizeof(std::uint32_t));
      }
      if (copy_shown) {
        std::memcpy(shown_copy_.data() + y * bw, shown.data() + at, bw * sizeof(std::uint32_t));
      }
    }
  });
  frame.indices.resize(n);
  frame.written.resize(n);
}

void FrameIndexer::Choose(std::span<const std::uint32_t> screen, std::size_t w, std::size_t h,
                          const PixelBox& box, std::uint32_t ceiling, IndexedFrame& frame) {
  const bool has_previous = has_previous_;
  // Exact colours. With transparency, LZW may write each pixel that may stay
  // and whose colour is in the table either way, whichever makes longer strings.
  if (has_previous && CountExact(PixelSet::kAll, kOpaqueEntries, all_colours_)) {
    WriteExact(frame, KeptPixels::kTransparent, all_colours_);
    return;
  }
  if (!has_previous) {
    if (CountExact(PixelSet::kAll, kMaxTableEntries, all_colours_)) {
      WriteExact(frame, KeptPixels::kRewritten, all_colours_);
      if (RoomForTransparent(all_colours_.colours().size())) {
        global_.Adopt(all_colours_.colours(), TableSource::kExactColours, quantiser_.generation(),
                      frame.indices);
        global_.ToEntries(frame.indices);
        global_.UseIn(frame, KeptPixels::kRewritten);
      }
      return;
    }
  } else {
    // All 256 colours opaque, or the colours of the pixels that must be
    // written with the rest transparent: where both fit, the stream with
    // fewer value changes is taken, as LZW makes longer strings of it.
    const ExactColours* all = CountExact(PixelSet::kAll, kMaxTableEntries, all_colours_);
    ExactColours* must = CountExact(PixelSet::kStale, kOpaqueEntries, must_write_colours_);
    if (all && (!must || PreferOpaque())) {
      WriteExact(frame, KeptPixels::kRewritten, all_colours_);
      return;
    }
    if (must) {
      WriteExact(frame, KeptPixels::kTransparent, *must);
      return;
    }
  }
  // Too many colours for an exact table: a pixel showing its stand-in keeps
  // it rather than take another.
  if (has_previous) {
    std::uint8_t* const marks = must_write_.data();
    const std::size_t n = must_write_.size();  // not reloaded after each byte stored
    for (std::size_t i = 0; i < n; ++i) {
      marks[i] = marks[i] == kStandInShown ? kMayStay : marks[i];
    }
    FindMarkedRuns(must_write_, must_runs_);
  } else {
    must_runs_.assign(1, PixelRun{0, box_colours_.size()});
  }
  WriteQuantised(frame, has_previous ? KeptPixels::kTransparent : KeptPixels::kRewritten, screen, w,
                 h, box, ceiling);
}

// The kept colour nearest to a colour left out by TrimExactColours.
std::uint8_t FrameIndexer::StandInFor(std::uint32_t colour) const {
  return static_cast<std::uint8_t>(kept_order_.Nearest(colour));
}

std::uint8_t FrameIndexer::EitherKind(std::size_t i) const {
  return !box_shown_.empty() && box_shown_[i] == box_colours_[i] ? kEitherSame : kEither;
}

void FrameIndexer::WriteGlobalExact(IndexedFrame& frame, KeptPixels kept, StandIns stand_ins) {
  const bool transparent = kept == KeptPixels::kTransparent;
  const bool stand_in = stand_ins == StandIns::kWithinBound;
  global_.UseIn(frame, kept);
  const auto t = static_cast<std::uint8_t>(std::max(frame.transparent, 0));
  if (transparent) frame.either.assign(box_colours_.size(), 0);
  // A stand-in's bound goes with the frame, so that the display state takes it
  // for what it is (within the bound) and not for the best a table could do.
  if (stand_in) frame.bound.assign(box_colours_.size(), 0);
  std::uint32_t last = kNoColour;
  std::uint8_t last_index = 0;
  bool last_exact = true;
  for (std::size_t i = 0; i < box_colours_.size(); ++i) {
    const bool may_stay = transparent && !must_write_[i];
    if (box_colours_[i] != last) {
      last = box_colours_[i];
      last_exact = global_.Contains(last);
      last_index = last_exact ? global_.ExactEntry(last) : stand_in ? global_.Nearest(last) : t;
    }
    if (may_stay) {
      frame.indices[i] = last_exact ? last_index : t;
      if (last_exact) frame.either[i] = EitherKind(i);
      continue;
    }
    frame.indices[i] = last_index;
    if (!last_exact) frame.bound[i] = box_bounds_[i];
  }
}

// Runs decide what LZW makes of a stream: whether the values change less
// often written opaque than with the pixels that may stay transparent.
bool FrameIndexer::PreferOpaque() const {
  std::size_t transitions_opaque = 0, transitions_transparent = 0;
  for (std::size_t i = 1; i < box_colours_.size(); ++i) {
    const unsigned differs = box_colours_[i] != box_colours_[i - 1];
    const unsigned a = must_write_[i] != 0, b = must_write_[i - 1] != 0;
    transitions_opaque += differs;
    transitions_transparent += (a ^ b) | (a & differs);
  }
  return transitions_opaque < transitions_transparent;
}

// The distinct colours of `which` pixels into `into`, in order of first
// sight. Returns `into`, or nothing past `max_colours` colours.
ExactColours* FrameIndexer::CountExact(PixelSet which, int max_colours,
                                       ExactColours& into) const {
  into.Clear();
  std::uint32_t last = kNoColour;
  for (std::size_t i = 0; i < box_colours_.size(); ++i) {
    if (which == PixelSet::kStale && !must_write_[i]) continue;
    if (box_colours_[i] == last) continue;
    last = box_colours_[i];
    if (!into.Add(last, max_colours)) return nullptr;
  }
  return &into;
}

// A frame of `colours` (CountExact's), exact: with the global table where
// that pays, else with a table of its own, trimmed where it is just past a
// power of two.
void FrameIndexer::WriteExact(IndexedFrame& frame, KeptPixels kept, ExactColours& colours) {
  const bool transparent = kept == KeptPixels::kTransparent;
  if (!global_.empty() && global_.Pays(colours.colours().size() + (transparent ? 1 : 0),
                                       global_.Top(colours.colours()))) {
    if (global_.Holds(colours.colours())) {
      WriteGlobalExact(frame, kept, StandIns::kNone);
      return;
    }
    // Only where the other pixels may stay: elsewhere no bound is known.
    if (transparent && !lossless_ && global_.Serves(box_colours_, must_write_, box_bounds_)) {
      WriteGlobalExact(frame, kept, StandIns::kWithinBound);
      return;
    }
  }
  // A colour given way to a stand-in lies within the bound of each of its pixels.
  const bool trimmed =
      transparent && !lossless_ &&
      TrimExactColours(colours, TrimPixels{box_colours_, must_write_, box_bounds_}, trim_);
  if (trimmed) kept_order_.Build(colours.colours());
  frame.palette = colours.colours();
  const std::uint8_t t = CompleteTable(frame, kept);
  std::uint32_t last = kNoColour;
  std::uint8_t last_index = 0;
  bool last_kept = true;
  if (transparent) frame.either.assign(box_colours_.size(), 0);
  // A colour left out lies within the bound of each of its pixels: that bound
  // goes with the frame (see WriteGlobalExact).
  if (trimmed) frame.bound.assign(box_colours_.size(), 0);
  for (std::size_t i = 0; i < box_colours_.size(); ++i) {
    if (transparent && !must_write_[i]) {
      if (colours.Contains(box_colours_[i])) {
        frame.indices[i] = colours.IndexOf(box_colours_[i]);
        frame.either[i] = EitherKind(i);
      } else {
        frame.indices[i] = t;
      }
      continue;
    }
    if (box_colours_[i] != last) {
      last = box_colours_[i];
      last_kept = !trimmed || colours.Contains(last);
      last_index = last_kept ? colours.IndexOf(last) : StandInFor(last);
    }
    frame.indices[i] = last_index;
    if (!last_kept) frame.bound[i] = box_bounds_[i];
  }
}

}  // namespace orvamy::gif
