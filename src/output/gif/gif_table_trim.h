#pragma once
// Trimming a frame's table that is just past a power of two: such a table
// costs twice the entries and a bit more per code. Where its rarest entries
// each have another entry near enough for every pixel that must show them,
// they leave the table until it (with its transparent entry) fits the size
// below. Written once, for exact tables (colours) and quantised ones
// (entries) alike.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/uninitialised.h"
#include "output/gif/gif_frame.h"
#include "output/gif/gif_palette.h"

namespace orvamy::gif {

// The pixels of a frame's box a trim looks at, one entry per pixel each.
struct TrimPixels {
  std::span<const std::uint32_t> colours;    // the source colours
  std::span<const std::uint8_t> must_write;  // the others are transparent
  // The error a stand-in may have: the pixel's bound (exact tables), or its
  // LZW limit (quantised ones).
  std::span<const std::uint32_t> limit;
};

// Where a stretch of pixels of a box, all of one entry, begins, and the
// entry's stretch before it (its place in a list). It ends where the next
// stretch listed begins.
struct EntryStretch {
  std::uint32_t begin, before;
};

// Working memory kept from frame to frame. Called on one thread at a time.
struct TrimScratch {
  std::vector<std::uint32_t> count, least_limit;
  // The pixels that must be written, as stretches of one entry. Sized for a
  // stretch per pixel and the end of each run, of which far fewer are
  // written: it grows unset.
  std::vector<EntryStretch, UninitialisedAllocator<EntryStretch>> stretches;
  std::vector<std::size_t> order, candidates;
  std::vector<PixelRun> runs;  // the pixels that must be written, where not given
};

// How many of the pixels that must be written use each entry.
using EntryCounts = std::array<std::uint32_t, kMaxTableEntries>;

// A quantised frame: `indices` (entries of `table`; `used` marks those the
// pixels that must be written use). An entry gives way when its stand-in
// lies within the limit of every pixel that used it; its pixels are
// renumbered and `used` updated. False when the table stays as it is.
bool TrimUsedEntries(std::span<const std::uint32_t> table, const TrimPixels& pixels,
                     std::span<std::uint8_t> indices, std::array<bool, kMaxTableEntries>& used,
                     TrimScratch& scratch);
// The same, with what the caller knows already: `runs` of the pixels that must
// be written (the nonzero ones of `pixels.must_write`), and `counts` of them.
bool TrimUsedEntries(std::span<const std::uint32_t> table, const TrimPixels& pixels,
                     std::span<const PixelRun> runs, const EntryCounts& counts,
                     std::span<std::uint8_t> indices, std::array<bool, kMaxTableEntries>& used,
                     TrimScratch& scratch);

// An exact table, `colours` (numbering the pixels' colours): a colour gives
// way when its stand-in lies within the limit of every pixel that must show
// it. Leaves the kept colours in `colours`; false when it stays as it is.
bool TrimExactColours(ExactColours& colours, const TrimPixels& pixels, TrimScratch& scratch);

}  // namespace orvamy::gif
