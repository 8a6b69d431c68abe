#pragma once
// Table choice and indices for one frame's changed box: an exact table
// when the colours fit (all of them, or only those of the pixels that must be
// written, with the rest transparent), otherwise a quantised table for the
// pixels that must be written. The file's global table (gif_global_table.h)
// serves where it fits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "output/gif/gif_frame.h"
#include "output/gif/gif_frame_diff.h"
#include "output/gif/gif_global_table.h"
#include "output/gif/gif_palette.h"
#include "output/gif/gif_row_split.h"
#include "output/gif/gif_table_trim.h"

namespace orvamy::gif {

// Called on one thread only (the frame thread). Keeps the quantiser's table
// and the global table from frame to frame.
class FrameIndexer {
 public:
  // `lossless`: no colour but a pixel's own (or its nearest table entry)
  // is ever written for it.
  explicit FrameIndexer(bool lossless) : lossless_(lossless) {}

  // Called on the frame thread only. Fills `frame` (position, table, indices,
  // LZW freedom) for `box` of `screen` (rows of `screen_width` x
  // `screen_height` pixels). `stale` marks the pixels that must be written
  // (empty for the first frame: all of them); the others may keep what is
  // shown; `bounds` holds their NeighbourhoodBound for the stale pixels;
  // `shown` what the viewer shows (empty with `stale`). `ceiling` caps the
  // error any pixel may get. The large per-pixel passes run in the parts
  // `split` gives; the frame does not depend on it. A quantised frame of
  // whole rows reads its source colours in `screen` (source_in_place): the
  // caller keeps `screen` unchanged until the frame is coded.
  void Build(std::span<const std::uint32_t> screen, std::size_t screen_width,
             std::size_t screen_height, std::span<const std::uint8_t> stale,
             std::span<const std::uint32_t> bounds, std::span<const std::uint32_t> shown,
             const PixelBox& box, std::uint32_t ceiling, IndexedFrame& frame, RowSplit& split);
  void Build(std::span<const std::uint32_t> screen, std::size_t screen_width,
             std::size_t screen_height, std::span<const std::uint8_t> stale,
             std::span<const std::uint32_t> bounds, std::span<const std::uint32_t> shown,
             const PixelBox& box, std::uint32_t ceiling, IndexedFrame& frame) {
    SerialRows whole;
    Build(screen, screen_width, screen_height, stale, bounds, shown, box, ceiling, frame, whole);
  }

 private:
  // Which pixels of the box CountExact counts.
  enum class PixelSet { kAll, kStale };  // kStale: those that must be written
  // Whether a frame written with the global table may show a colour not in
  // it as its nearest entry.
  enum class StandIns { kNone, kWithinBound };

  void TakeBox(std::span<const std::uint32_t> screen, std::size_t screen_width,
               std::span<const std::uint8_t> stale, std::span<const std::uint32_t> bounds,
               std::span<const std::uint32_t> shown, const PixelBox& box, IndexedFrame& frame);
  void Choose(std::span<const std::uint32_t> screen, std::size_t screen_width,
              std::size_t screen_height, const PixelBox& box, std::uint32_t ceiling,
              IndexedFrame& frame);
  ExactColours* CountExact(PixelSet which, int max_colours, ExactColours& into) const;
  bool PreferOpaque() const;
  void WriteExact(IndexedFrame& frame, KeptPixels kept, ExactColours& colours);
  void WriteQuantised(IndexedFrame& frame, KeptPixels kept, std::span<const std::uint32_t> screen,
                      std::size_t screen_width, std::size_t screen_height, const PixelBox& box,
                      std::uint32_t ceiling);
  // Rows [first, end) of the box, run as part `part` of a RowSplit.
  struct RowPart {
    std::size_t first, end, part;
  };
  void IndexQuantisedRows(IndexedFrame& frame, KeptPixels kept,
                          std::span<const std::uint32_t> screen, std::size_t screen_width,
                          std::size_t screen_height, const PixelBox& box, std::uint32_t ceiling,
                          const RowPart& rows);
  void WriteUsedEntries(IndexedFrame& frame, const std::vector<std::uint32_t>& table,
                        KeptPixels kept, const EntryCounts& counts);
  void FinishKeptPixels(IndexedFrame& frame,
                        const std::array<std::uint8_t, kMaxTableEntries>& entry_of);
  void FinishKeptRows(IndexedFrame& frame,
                      const std::array<std::uint8_t, kMaxTableEntries>& entry_of, std::size_t begin,
                      std::size_t end) const;
  void WriteGlobalExact(IndexedFrame& frame, KeptPixels kept, StandIns stand_ins);
  std::uint8_t StandInFor(std::uint32_t colour) const;

  std::uint8_t EitherKind(std::size_t i) const;

  RowSplit* split_ = nullptr;  // during Build: Build's `split`

  bool has_previous_ = false;  // the box is judged against frames shown before
  // The box's pixels, row after row, valid during Build: a view of the
  // screen where the box spans whole rows, else of box_pixels_, a copy.
  std::span<const std::uint32_t> box_colours_;
  PixelPlane box_pixels_;
  // Per pixel of the box, MarkStale's mark: nonzero must be written
  // (kStandInShown only where an exact table can hold its colour).
  BytePlane must_write_;
  // The runs of pixels that must be written (quantised frames with transparency).
  std::vector<PixelRun> must_runs_;
  // Views valid during Build only: of the screen-sized planes where the box
  // spans whole rows, else of the copies beside them.
  // Per pixel that must be written: its bound.
  std::span<const std::uint32_t> box_bounds_;
  std::vector<std::uint32_t> bounds_copy_;
  // What the viewer shows of the box (empty: nothing). A pixel that may stay
  // and shows its very colour looks the same kept or written (LzwChoices'
  // kEitherSame).
  std::span<const std::uint32_t> box_shown_;
  std::vector<std::uint32_t> shown_copy_;
  // The frame table's colours, each to its first entry (FinishKeptPixels).
  ExactColours kept_lookup_;
  std::vector<std::uint8_t> kept_entry_;
  // Per part of a split quantised pass: its look-ups of table entries, and
  // how many of its pixels use each entry.
  std::array<Quantiser::Lookup, RowSplit::kMaxParts> lookups_;
  std::array<EntryCounts, RowSplit::kMaxParts> part_counts_{};
  // The colours of all pixels of the box, and of those that must be written.
  ExactColours all_colours_, must_write_colours_;
  TrimScratch trim_;
  GreenOrder kept_order_;  // the colours an exact trim kept, for StandInFor
  Quantiser quantiser_;
  GlobalTable global_;
  bool lossless_;
};

}  // namespace orvamy::gif
