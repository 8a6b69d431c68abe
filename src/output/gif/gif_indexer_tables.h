#pragma once
// What the frame indexer's two source files share (gif_indexer.cpp: boxes,
// exact tables, the global table; gif_indexer_quantised.cpp: quantised
// frames). Private to them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "output/gif/gif_frame.h"
#include "output/gif/gif_palette.h"

namespace orvamy::gif::indexing {

// Quantised frames whose colours fall into at most this many 15-bit cells
// (besides their flat colours) are text and UI rather than photos.
constexpr std::size_t kFewCells = 300;

// The most entries a table may have beside a transparent one.
constexpr int kOpaqueEntries = kMaxTableEntries - 1;

// The first frame's table becomes the global one when a transparent entry
// fits into it without doubling it (the first frame would pay for that).
inline bool RoomForTransparent(std::size_t colours) {
  return BitsFor(colours + 1) == BitsFor(colours);
}

// Fills the table up to its power of two. Unused entries repeat the first,
// so that no colour appears in the table that no pixel was given.
inline void PadTable(IndexedFrame& frame) {
  const std::uint32_t filler = frame.palette.empty() ? 0 : frame.palette.front();
  frame.palette.resize(std::size_t{1} << frame.bits, filler);
}

// Ends a frame's table once its colours are in: a transparent entry after
// them when kept pixels may be transparent, the size, the padding. Returns
// the index kept pixels are written with (0 when none is transparent).
inline std::uint8_t CompleteTable(IndexedFrame& frame, KeptPixels kept) {
  if (kept == KeptPixels::kTransparent) {
    frame.transparent = static_cast<int>(frame.palette.size());
    frame.palette.push_back(0);
  }
  frame.bits = BitsFor(frame.palette.size());
  PadTable(frame);
  return static_cast<std::uint8_t>(std::max(frame.transparent, 0));
}

// Calls `visit(from, to)` for the pieces of `runs` (in order, not
// overlapping) that lie within pixels [begin, end).
template <class Visit>
void ForRunsWithin(std::span<const PixelRun> runs, std::size_t begin, std::size_t end,
                   const Visit& visit) {
  auto run = std::partition_point(runs.begin(), runs.end(),
                                  [begin](const PixelRun& r) { return r.end <= begin; });
  for (; run != runs.end() && run->begin < end; ++run) {
    visit(std::max(run->begin, begin), std::min(run->end, end));
  }
}

}  // namespace orvamy::gif::indexing
