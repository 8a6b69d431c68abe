#include "output/gif/gif_indexer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvamy::gif {
namespace {

// Quantised frames whose colours fall into at most this many 15-bit cells
// (besides their flat colours) are text and UI rather than photos.
constexpr std::size_t kFewCells = 300;

// The most entries a table may have beside a transparent one.
constexpr int kOpaqueEntries = kMaxTableEntries - 1;

// The first frame's table becomes the global one when a transparent entry
// fits into it without doubling it (the first frame would pay for that).
bool RoomForTransparent(std::size_t colours) {
  return BitsFor(colours + 1) == BitsFor(colours);
}

// Fills the table up to its power of two. Unused entries repeat the first,
// so that no colour appears in the table that no pixel was given.
void PadTable(IndexedFrame& frame) {
  const std::uint32_t filler = frame.palette.empty() ? 0 : frame.palette.front();
  frame.palette.resize(std::size_t{1} << frame.bits, filler);
}

// Ends a frame's table once its colours are in: a transparent entry after
// them when kept pixels may be transparent, the size, the padding. Returns
// the index kept pixels are written with (0 when none is transparent).
std::uint8_t CompleteTable(IndexedFrame& frame, KeptPixels kept) {
  if (kept == KeptPixels::kTransparent) {
    frame.transparent = static_cast<int>(frame.palette.size());
    frame.palette.push_back(0);
  }
  frame.bits = BitsFor(frame.palette.size());
  PadTable(frame);
  return static_cast<std::uint8_t>(std::max(frame.transparent, 0));
}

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

}  // namespace

void FrameIndexer::Build(std::span<const std::uint32_t> screen, std::size_t w, std::size_t h,
                         std::span<const std::uint8_t> stale, std::span<const std::uint32_t> bounds,
                         std::span<const std::uint32_t> shown, const PixelBox& box,
                         std::uint32_t ceiling, IndexedFrame& frame, RowSplit& split) {
  split_ = &split;
  TakeBox(screen, w, stale, bounds, shown, box, frame);
  Choose(screen, w, h, box, ceiling, frame);
  NarrowCodeSize(frame);
  split_ = nullptr;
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
  // box_pixels_ often comes back empty from the last quantised frame (it
  // went with it as its source): it grows without zeros, as every row is
  // copied into it below.
  box_pixels_.resize(n);
  must_write_.resize(has_previous ? n : 0);
  // The bounds are only read: a box of whole rows reads them in place.
  const bool whole_rows = bw == w;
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
      std::memcpy(box_pixels_.data() + y * bw, screen.data() + at, bw * sizeof(std::uint32_t));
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
    must_runs_.assign(1, PixelRun{0, box_pixels_.size()});
  }
  WriteQuantised(frame, has_previous ? KeptPixels::kTransparent : KeptPixels::kRewritten, screen, w,
                 h, box, ceiling);
}

// Too many colours: a quantised table for the pixels to write, the rest
// transparent. Each pixel gets its cell's entry when that lies within what
// its neighbourhood allows, else the entry nearest its own colour; LZW may
// put a stand-in in its place within the larger of the two errors.
void FrameIndexer::WriteQuantised(IndexedFrame& frame, KeptPixels kept,
                                  std::span<const std::uint32_t> screen, std::size_t w,
                                  std::size_t h, const PixelBox& box, std::uint32_t ceiling) {
  const std::size_t n = box_pixels_.size();
  quantiser_.PrepareRuns(box_pixels_, must_runs_, kOpaqueEntries);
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
  frame.source.swap(box_pixels_);  // box_pixels_ is written afresh for the next frame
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
  const std::uint32_t* const colours = box_pixels_.data();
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
    TrimUsedEntries(table, TrimPixels{box_pixels_, must_write_, frame.limit}, must_runs_, counts,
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

// The kept colour nearest to a colour left out by TrimExactColours.
std::uint8_t FrameIndexer::StandInFor(std::uint32_t colour) const {
  return static_cast<std::uint8_t>(kept_order_.Nearest(colour));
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
  const std::uint32_t* const colours = box_pixels_.data();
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

std::uint8_t FrameIndexer::EitherKind(std::size_t i) const {
  return !box_shown_.empty() && box_shown_[i] == box_pixels_[i] ? kEitherSame : kEither;
}

// WriteExact with the global table: every colour to write is in it (or,
// with StandIns::kWithinBound, its nearest entry is within the pixel's
// bound), and a pixel that may stay is offered either way wherever its
// colour is in it.
void FrameIndexer::WriteGlobalExact(IndexedFrame& frame, KeptPixels kept, StandIns stand_ins) {
  const bool transparent = kept == KeptPixels::kTransparent;
  const bool stand_in = stand_ins == StandIns::kWithinBound;
  global_.UseIn(frame, kept);
  const auto t = static_cast<std::uint8_t>(std::max(frame.transparent, 0));
  if (transparent) frame.either.assign(box_pixels_.size(), 0);
  // A stand-in's bound goes with the frame, so that the display state takes it
  // for what it is (within the bound) and not for the best a table could do.
  if (stand_in) frame.bound.assign(box_pixels_.size(), 0);
  std::uint32_t last = kNoColour;
  std::uint8_t last_index = 0;
  bool last_exact = true;
  for (std::size_t i = 0; i < box_pixels_.size(); ++i) {
    const bool may_stay = transparent && !must_write_[i];
    if (box_pixels_[i] != last) {
      last = box_pixels_[i];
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
  for (std::size_t i = 1; i < box_pixels_.size(); ++i) {
    const unsigned differs = box_pixels_[i] != box_pixels_[i - 1];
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
  for (std::size_t i = 0; i < box_pixels_.size(); ++i) {
    if (which == PixelSet::kStale && !must_write_[i]) continue;
    if (box_pixels_[i] == last) continue;
    last = box_pixels_[i];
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
    if (transparent && !lossless_ && global_.Serves(box_pixels_, must_write_, box_bounds_)) {
      WriteGlobalExact(frame, kept, StandIns::kWithinBound);
      return;
    }
  }
  // A colour given way to a stand-in lies within the bound of each of its pixels.
  const bool trimmed =
      transparent && !lossless_ &&
      TrimExactColours(colours, TrimPixels{box_pixels_, must_write_, box_bounds_}, trim_);
  if (trimmed) kept_order_.Build(colours.colours());
  frame.palette = colours.colours();
  const std::uint8_t t = CompleteTable(frame, kept);
  std::uint32_t last = kNoColour;
  std::uint8_t last_index = 0;
  bool last_kept = true;
  if (transparent) frame.either.assign(box_pixels_.size(), 0);
  // A colour left out lies within the bound of each of its pixels: that bound
  // goes with the frame (see WriteGlobalExact).
  if (trimmed) frame.bound.assign(box_pixels_.size(), 0);
  for (std::size_t i = 0; i < box_pixels_.size(); ++i) {
    if (transparent && !must_write_[i]) {
      if (colours.Contains(box_pixels_[i])) {
        frame.indices[i] = colours.IndexOf(box_pixels_[i]);
        frame.either[i] = EitherKind(i);
      } else {
        frame.indices[i] = t;
      }
      continue;
    }
    if (box_pixels_[i] != last) {
      last = box_pixels_[i];
      last_kept = !trimmed || colours.Contains(last);
      last_index = last_kept ? colours.IndexOf(last) : StandInFor(last);
    }
    frame.indices[i] = last_index;
    if (!last_kept) frame.bound[i] = box_bounds_[i];
  }
}

}  // namespace orvamy::gif
