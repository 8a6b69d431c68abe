#pragma once
// What the viewer sees, and what the next picture needs written.
//
// The display state is what a decoder shows after every frame written so
// far: the colours actually decoded, stand-ins included. Each pixel of a new
// picture is judged against it, never against the previous picture, so that
// error cannot build up from frame to frame. A pixel may keep what is shown
// when that is within the error its neighbourhood allows (none where the
// neighbourhood is flat; more with local contrast), or when its source has
// not changed since it was written and the shown colour was the best its
// table could give it then.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "output/gif/gif_frame.h"
#include "output/gif/gif_row_split.h"

namespace orvamy::gif {

// A box of pixels of the logical screen, half-open: [x0, x1) x [y0, y1).
struct PixelBox {
  std::size_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  std::size_t width() const { return x1 - x0; }
  std::size_t height() const { return y1 - y0; }
};

// What MarkStale says of each pixel.
constexpr std::uint8_t kMayStay = 0;  // what is shown is good enough
constexpr std::uint8_t kMustWrite = 1;
// Lossless only: shows the nearest colour of a table that could not hold its
// own; to be written again once a table can.
constexpr std::uint8_t kStandInShown = 2;

// The error a pixel may show instead of its own colour, in gif::Distance
// units (3 dR^2 + 4 dG^2 + 2 dB^2), has two names:
// - the ceiling: the most any pixel may show, whatever its neighbourhood
//   (kErrorCeiling; 0 when recording lossless);
// - a pixel's bound: what its 3x3 neighbourhood allows, at most the ceiling
//   (NeighbourhoodBound).
// LZW's per-pixel `limit` (gif_lzw.h) is derived from them: the bound, or the
// table's own error where no entry comes closer.
//
// The ceiling: about 5 levels per channel, where the neighbourhood has strong
// contrast. Flat and smooth areas get none.
constexpr std::uint32_t kErrorCeiling = 300;

// The bound of pixel (x, y) of `screen`: 0 where its 3x3 neighbourhood is flat
// or nearly so, growing with the largest difference to a neighbour, at most
// `ceiling`.
std::uint32_t NeighbourhoodBound(std::span<const std::uint32_t> screen, std::size_t width,
                           std::size_t height, std::size_t x, std::size_t y, std::uint32_t ceiling);

// Called on one thread only (the frame thread).
class DisplayState {
 public:
  // Called on the frame thread only. A blank state of width x height.
  void Reset(std::size_t width, std::size_t height);

  // Called on the frame thread only. Marks the pixels of `source` whose shown
  // colour is not good enough (stale(i) != kMayStay) and returns their
  // bounding box; empty when every pixel may stay. `previous` is the source of
  // the frames taken in: where a pixel and its neighbours are unchanged, what
  // was good enough for it then still is.
  // The rows are marked in the parts `split` gives; the marks do not
  // depend on it.
  // `written`, when given, is the frame last encoded from `previous`, not yet
  // taken in: it is taken in first (as Apply does), each row just before
  // that row is marked, while the row's planes are still in the cache.
  PixelBox MarkStale(std::span<const std::uint32_t> source,
                     std::span<const std::uint32_t> previous, std::uint32_t ceiling,
                     RowSplit& split, const IndexedFrame* written = nullptr);
  PixelBox MarkStale(std::span<const std::uint32_t> source,
                     std::span<const std::uint32_t> previous, std::uint32_t ceiling) {
    SerialRows whole;
    return MarkStale(source, previous, ceiling, whole);
  }

  // Called on the frame thread only. Takes in what `frame` (encoded from
  // `source`, and with its `written` indices filled in by LZW) shows.
  void Apply(const IndexedFrame& frame, std::span<const std::uint32_t> source, RowSplit& split);
  void Apply(const IndexedFrame& frame, std::span<const std::uint32_t> source) {
    SerialRows whole;
    Apply(frame, source, whole);
  }

  // Called on the frame thread only.
  const std::vector<std::uint32_t>& shown() const { return shown_; }
  const std::vector<std::uint8_t>& stale() const { return stale_; }
  // Per pixel, valid where stale: NeighbourhoodBound of the source last marked.
  const std::vector<std::uint32_t>& bounds() const { return bound_; }

 private:
  class FrameRows;
  struct PairRows;
  // NeighbourhoodBound for pixels [x0, x1) of row y of `screen`, into
  // out[x0, x1), with the scratch of one part.
  void RowBounds(std::span<const std::uint32_t> screen, std::size_t y, std::size_t x0,
                 std::size_t x1, std::uint32_t ceiling, PairRows& pairs, std::uint32_t* out) const;
  std::size_t InsideBounds(std::span<const std::uint32_t> screen, std::size_t y, std::size_t x0,
                           std::size_t x1, std::uint32_t ceiling, PairRows& pairs,
                           std::uint32_t* out) const;
  // Rows [first, end), with the scratch of `part`.
  // `written`, when given, takes in its rows first (see MarkStale).
  PixelBox MarkRows(std::span<const std::uint32_t> source, std::uint32_t ceiling,
                    std::size_t first, std::size_t end, std::size_t part,
                    const FrameRows* written);

  std::size_t width_ = 0, height_ = 0;
  std::vector<std::uint32_t> shown_;    // the decoded colour per pixel
  std::vector<std::uint32_t> written_for_;  // the source colour it was written for
  // 1 where its error then was beyond its bound: no table could do better,
  // so the same source may keep it. (The error itself need not be kept: for
  // that source it is the distance to what is shown.)
  std::vector<std::uint8_t> at_floor_;
  std::vector<std::uint8_t> stale_;
  std::vector<std::uint32_t> bound_;
  std::vector<std::uint8_t> row_same_;
  // Per part: 16-bit distances between neighbouring source pixels, each
  // worked out once for the two pixels of its pair: within the row being
  // bounded, and between it and the rows above and below. Those with the row
  // below serve the next row as those with the row above.
  struct PairRows {
    std::vector<std::int16_t> rows;   // kPairRowCount rows of the screen's width
    std::size_t held = 0;             // the set (0 or 1) holding the pairs of held_row and the row after
    std::size_t held_row = SIZE_MAX;  // none yet
    std::size_t lo = 0, hi = 0;       // the columns those cover
  };
  static constexpr std::size_t kPairRowCount = 7;  // within a row; two sets of three between rows
  std::array<PairRows, RowSplit::kMaxParts> pairs_;
  // Per part, a row of scratch: source to shown distances for marking.
  std::vector<std::uint32_t> row_scratch_;
  std::uint32_t* MarkScratch(std::size_t part) { return row_scratch_.data() + part * width_; }
};

}  // namespace orvamy::gif
