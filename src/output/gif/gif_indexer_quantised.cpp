// The frame indexer's quantised frames: a table for more colours than fit,
// the indices of the pixels to write, the entries they use, the kept pixels.
#include "output/gif/gif_indexer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "output/gif/gif_indexer_tables.h"

namespace orvamy::gif {

using indexing::CompleteTable;
using indexing::ForRunsWithin;
using indexing::kFewCells;
using indexing::kOpaqueEntries;
using indexing::RoomForTransparent;

// Too many colours: a quantised table for the pixels to write, the rest
// transparent. Each pixel gets its cell's entry when that lies within what
// its neighbourhood allows, else the entry nearest its own colour; LZW may
// put a stand-in in its place within the larger of the two errors.
void FrameIndexer::WriteQuantised(IndexedFrame& frame, KeptPixels kept,
                                  std::span<const std::uint32_t> screen, std::size_t w,
                                  std::size_t h, const PixelBox& box, std::uint32_t ceiling) {
  const std::size_t n = box_colours_.size();
  quantiser_.PrepareRuns(box_colours_, must_runs_, kOpaqueEntries);
  const std::vector<std::uint32_t>& table = quantiser_.palette();
  // Every pixel's limit and bound is written by a part below.
  frame.limit.resize(n);
  frame.bound.resize(n);
  // Each part counts the entries of its own rows; the sum does not depend
  // on the split.
  part_counts_.fill(EntryCounts{});
  const std::size_t bw = box.width();
  split_->ForRows(box.height(), bw, [&](std::size_t first, std::size_t end, std::size_t part) {
    const RowPart rows{first, end, part};
    IndexQuantisedRows(frame, kept, screen, w, h, box, ceiling, rows);
  });
  EntryCounts counts{};
  for (const EntryCounts& part : part_counts_) {
    for (std::size_t k = 0; k < kMaxTableEntries; ++k) counts[k] += part[k];
  }
  WriteUsedEntries(frame, table, kept, counts);
  // The frame's source goes with it to the writer (lossy LZW). A box of
  // whole rows is read in place in the screen picture, which the caller
  // keeps until the frame is coded; a copied box gives the writer its copy.
  if (box_colours_.data() == box_pixels_.data()) {
    frame.source.swap(box_pixels_);  // box_pixels_ is written afresh for the next frame
  } else {
    frame.source_in_place = box_colours_;
  }
}

// WriteQuantised's indices, limits and bounds for rows [first, end) of the
// box, and their entry counts into part_counts_[part]. Runs on the thread of
// `part`, and uses only that part's look-ups.
void FrameIndexer::IndexQuantisedRows(IndexedFrame& frame, KeptPixels kept,
                                      std::span<const std::uint32_t> screen, std::size_t w,
                                      std::size_t h, const PixelBox& box, std::uint32_t ceiling,
                                      const RowPart& rows) {
  const std::vector<std::uint32_t>& table = quantiser_.palette();
  const std::size_t bw = box.width();
  // Text and UI (colours in few cells): the cell's entry can lie a few levels
  // off at every glyph edge, which shows; the entry nearest the colour itself
  // does not, and codes no worse there. Photo-like frames keep the cell's
  // entry: its runs are longer.
  const bool nearest_first = quantiser_.cells_used() <= kFewCells;
  Quantiser::Lookup& lookup = lookups_[rows.part];
  const Quantiser& quantiser = quantiser_;
  std::uint8_t* const indices = frame.indices.data();
  std::uint32_t* const limits = frame.limit.data();
  std::uint32_t* const bound_of = frame.bound.data();
  const std::uint32_t* const colours = box_colours_.data();
  // The entries of the colour last seen, worked out once per run of it.
  std::uint32_t last = 0;
  bool have_last = false;
  std::uint8_t first = 0, nearest = 0;
  std::uint32_t first_error = 0, nearest_error = 0;
  bool have_nearest = false;
  // How many pixels use each entry, counted a run of one entry at a time.
  EntryCounts& counts = part_counts_[rows.part];
  std::uint8_t counted = 0;
  std::uint32_t pending = 0;
  const auto index_pixel = [&](std::size_t i, std::uint32_t bound) {
    const std::uint32_t s = colours[i];
    if (s != last || !have_last) {
      last = s;
      have_last = true;
      first = nearest_first ? lookup.NearestEntry(quantiser, s) : lookup.CellEntry(quantiser, s);
      first_error = static_cast<std::uint32_t>(Distance(table[first], s));
      have_nearest = nearest_first;
      nearest = first;
      nearest_error = first_error;
    }
    std::uint8_t index = first;
    std::uint32_t error = first_error;
    if (error > bound) {
      if (!have_nearest) {
        nearest = lookup.NearestEntry(quantiser, s);
        nearest_error = static_cast<std::uint32_t>(Distance(table[nearest], s));
        have_nearest = true;
      }
      index = nearest;
      error = nearest_error;
    }
    indices[i] = index;
    bound_of[i] = bound;
    limits[i] = lossless_ ? 0 : std::max(bound, error);
    if (index != counted) {
      counts[counted] += pending;
      counted = index;
      pending = 0;
    }
    ++pending;
  };
  if (kept == KeptPixels::kTransparent) {
    // Stale pixels had their bounds worked out when they were found stale.
    const std::uint32_t* const box_bounds = box_bounds_.data();
    // Pixels that may stay have limit and bound 0; their indices are set
    // once the table is (FinishKeptPixels).
    const auto may_stay = [&](std::size_t from, std::size_t to) {
      std::fill(limits + from, limits + to, 0u);
      std::fill(bound_of + from, bound_of + to, 0u);
    };
    std::size_t done = rows.first * bw;
    ForRunsWithin(must_runs_, done, rows.end * bw, [&](std::size_t from, std::size_t to) {
      may_stay(done, from);
      for (std::size_t i = from; i < to; ++i) index_pixel(i, box_bounds[i]);
      done = to;
    });
    may_stay(done, rows.end * bw);
  } else {
    for (std::size_t row = rows.first, i = row * bw; row < rows.end; ++row) {
      const std::size_t y = box.y0 + row;
      for (std::size_t x = box.x0; x < box.x0 + bw; ++x, ++i) {
        index_pixel(i, NeighbourhoodBound(screen, w, h, x, y, ceiling));
      }
    }
  }
  counts[counted] += pending;
}

// The frame's table holds only the entries its pixels use, renumbered: a
// frame that needs 40 of the 255 colours gets a table of 64 and 6-bit
// codes instead of 256 and 8 bits. `counts`: how many pixels to write use
// each entry of `table`.
void FrameIndexer::WriteUsedEntries(IndexedFrame& frame, const std::vector<std::uint32_t>& table,
                                    KeptPixels kept, const EntryCounts& counts) {
  const bool transparent = kept == KeptPixels::kTransparent;
  std::array<bool, kMaxTableEntries> used{};
  for (std::size_t k = 0; k < kMaxTableEntries; ++k) used[k] = counts[k] != 0;
  const auto used_entries = static_cast<std::size_t>(std::count(used.begin(), used.end(), true));
  // The first frame: the whole quantised table becomes the global one when
  // the frame needs a table that large anyway.
  if (!transparent && global_.empty() && RoomForTransparent(table.size()) &&
      BitsFor(table.size()) == BitsFor(used_entries)) {
    global_.Adopt(table, TableSource::kQuantiser, quantiser_.generation(), frame.indices);
  }
  // The first frame writes the header: once adopted, it must use the table.
  const bool same_table = global_.IsQuantiserTable(quantiser_.generation());
  std::size_t top = 0;
  for (std::size_t k = 0; k < table.size() && same_table; ++k) {
    if (used[k]) top = std::max<std::size_t>(top, global_.EntryOfAdopted(k));
  }
  if (same_table && (!transparent || global_.Pays(used_entries + 1, top))) {
    // The quantiser's table is the global one, reordered.
    global_.UseIn(frame, kept);
    if (!transparent) {
      global_.ToEntries(frame.indices);
      return;
    }
    std::array<std::uint8_t, kMaxTableEntries> entry_of{};
    for (std::size_t k = 0; k < table.size(); ++k) entry_of[k] = global_.EntryOfAdopted(k);
    FinishKeptPixels(frame, entry_of);
    return;
  }
  if (transparent && !lossless_) {
    TrimUsedEntries(table, TrimPixels{box_colours_, must_write_, frame.limit}, must_runs_, counts,
                    frame.indices, used, trim_);
  }
  std::array<std::uint8_t, kMaxTableEntries> renumbered{};
  frame.palette.clear();
  for (std::size_t k = 0; k < table.size(); ++k) {
    if (!used[k]) continue;
    renumbered[k] = static_cast<std::uint8_t>(frame.palette.size());
    frame.palette.push_back(table[k]);
  }
  CompleteTable(frame, kept);
  if (transparent) {
    FinishKeptPixels(frame, renumbered);
    return;
  }
  std::uint8_t* const indices = frame.indices.data();
  for (std::size_t i = 0; i < frame.indices.size(); ++i) indices[i] = renumbered[indices[i]];
}

// The indices of a quantised frame with transparency, once its table is
// complete: the pixels to write get `entry_of` their quantiser entry. A pixel
// that may stay is transparent, unless its own colour is in the table: then
// it may as well be written with it, where that continues LZW's current
// string, and the viewer sees its exact colour instead of what was kept.
void FrameIndexer::FinishKeptPixels(IndexedFrame& frame,
                                    const std::array<std::uint8_t, kMaxTableEntries>& entry_of) {
  const auto entries = static_cast<std::size_t>(frame.transparent);
  // The table's colours by value, each to its first entry.
  kept_lookup_.Clear();
  kept_entry_.clear();
  for (std::size_t k = 0; k < entries; ++k) {
    const std::size_t distinct = kept_lookup_.colours().size();
    kept_lookup_.Add(frame.palette[k], kMaxTableEntries);
    if (kept_lookup_.colours().size() > distinct) kept_entry_.push_back(static_cast<std::uint8_t>(k));
  }
  const std::size_t n = frame.indices.size();
  frame.either.resize(n);
  const std::size_t bw = frame.width;
  split_->ForRows(frame.height, bw, [&](std::size_t first, std::size_t end, std::size_t) {
    FinishKeptRows(frame, entry_of, first * bw, end * bw);
  });
}

// FinishKeptPixels for pixels [begin, end) of the box.
void FrameIndexer::FinishKeptRows(IndexedFrame& frame,
                                  const std::array<std::uint8_t, kMaxTableEntries>& entry_of,
                                  std::size_t begin, std::size_t end) const {
  const auto t = static_cast<std::uint8_t>(frame.transparent);
  std::uint8_t* const indices = frame.indices.data();
  std::uint8_t* const either = frame.either.data();
  const std::uint32_t* const shown = box_shown_.data();
  const bool has_shown = !box_shown_.empty();
  const std::uint32_t* const colours = box_colours_.data();
  std::uint32_t last = kNoColour;
  int last_index = -1;
  const auto offer = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (colours[i] != last) {
        last = colours[i];
        last_index = kept_lookup_.Contains(last) ? kept_entry_[kept_lookup_.IndexOf(last)] : -1;
      }
      if (last_index < 0) {
        indices[i] = t;
        either[i] = 0;
      } else {
        indices[i] = static_cast<std::uint8_t>(last_index);
        either[i] = has_shown && shown[i] == colours[i] ? kEitherSame : kEither;
      }
    }
  };
  std::size_t done = begin;
  ForRunsWithin(must_runs_, begin, end, [&](std::size_t from, std::size_t to) {
    offer(done, from);
    for (std::size_t i = from; i < to; ++i) indices[i] = entry_of[indices[i]];
    std::fill(either + from, either + to, std::uint8_t{0});
    done = to;
  });
  offer(done, end);
}

// WriteExact with the global table: every colour to write is in it (or,
// with StandIns::kWithinBound, its nearest entry is within the pixel's
// bound), and a pixel that may stay is offered either way wherever its
// colour is in it.

}  // namespace orvamy::gif
