#include "output/gif/gif_palette.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvamy::gif {

void ExactColours::Clear() {
  std::fill(std::begin(keys_), std::end(keys_), kNoColour);
  colours_.clear();
  initialised_ = true;
}

bool ExactColours::Add(std::uint32_t colour, int max_colours) {
  if (!initialised_) Clear();
  std::uint32_t slot = Slot(colour);
  while (keys_[slot] != kNoColour) {
    if (keys_[slot] == colour) return true;
    slot = (slot + 1) & (kSlots - 1);
  }
  if (static_cast<int>(colours_.size()) >= max_colours) return false;
  keys_[slot] = colour;
  values_[slot] = static_cast<std::uint8_t>(colours_.size());
  colours_.push_back(colour);
  return true;
}

bool ExactColours::Contains(std::uint32_t colour) const {
  if (!initialised_) return false;
  std::uint32_t slot = Slot(colour);
  while (keys_[slot] != kNoColour) {
    if (keys_[slot] == colour) return true;
    slot = (slot + 1) & (kSlots - 1);
  }
  return false;
}

std::uint8_t ExactColours::IndexOf(std::uint32_t colour) const {
  std::uint32_t slot = Slot(colour);
  while (keys_[slot] != colour) slot = (slot + 1) & (kSlots - 1);
  return values_[slot];
}

void ColourCounts::Clear() {
  for (std::uint32_t slot : used_) {
    keys_[slot] = kNoColour;
    counts_[slot] = 0;
  }
  used_.clear();
}

bool ColourCounts::Add(std::uint32_t colour, std::uint32_t count) {
  std::uint32_t slot = HashSlot(colour, slot_bits_);
  while (keys_[slot] != kNoColour) {
    if (keys_[slot] == colour) {
      counts_[slot] += count;
      return true;
    }
    slot = (slot + 1) & (slots_ - 1);
  }
  if (used_.size() >= max_colours_) return false;
  keys_[slot] = colour;
  counts_[slot] = count;
  used_.push_back(slot);
  return true;
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> ColourCounts::Popular(std::uint64_t min_count,
                                                                           std::size_t limit) const {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
  for (std::uint32_t slot : used_) {
    if (counts_[slot] >= min_count) out.emplace_back(keys_[slot], counts_[slot]);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (out.size() > limit) out.resize(limit);
  return out;
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> ColourCounts::Sorted() const {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
  out.reserve(used_.size());
  for (std::uint32_t slot : used_) out.emplace_back(keys_[slot], counts_[slot]);
  std::sort(out.begin(), out.end());
  return out;
}

Quantiser::Quantiser() : cells_(kCells), touched_(kCells / 64, 0), cache_(kCells, kUnknown) {}

namespace {

int Channel(std::uint32_t c, int axis) { return static_cast<int>((c >> (16 - 8 * axis)) & 0xFF); }

// Whether `to` is lighter (+1) or darker (-1) than `from`, by the sum of its
// channels; 0 when neither.
int Direction(std::uint32_t from, std::uint32_t to) {
  const int change = Channel(to, 0) + Channel(to, 1) + Channel(to, 2) - Channel(from, 0) -
                     Channel(from, 1) - Channel(from, 2);
  return (change > 0) - (change < 0);
}

std::uint32_t CellCentre(std::uint32_t cell) {
  const std::uint32_t r = ((cell >> 10) & 31) << 3 | 4;
  const std::uint32_t g = ((cell >> 5) & 31) << 3 | 4;
  const std::uint32_t b = (cell & 31) << 3 | 4;
  return r << 16 | g << 8 | b;
}

}  // namespace

std::uint16_t Quantiser::NearestToCell(std::uint32_t cell) const {
  return static_cast<std::uint16_t>(order_.Nearest(CellCentre(cell)));
}

namespace {

// Adds a histogram of 32-bit sums to the 64-bit one and clears it.
void Spill(std::vector<Quantiser::Cell32>& from, std::vector<Quantiser::Cell64>& to) {
  for (std::size_t i = 0; i < from.size(); ++i) {
    Quantiser::Cell32& f = from[i];
    if (f.count == 0) continue;
    to[i].count += f.count;
    to[i].r += f.r;
    to[i].g += f.g;
    to[i].b += f.b;
    f = {};
  }
}

}  // namespace

void Quantiser::Prepare(std::span<const std::uint32_t> pixels, std::span<const std::uint8_t> use,
                        int max_colours) {
  if (use.empty()) {
    runs_of_use_.assign(1, PixelRun{0, pixels.size()});
  } else {
    FindMarkedRuns(use, runs_of_use_);
  }
  PrepareRuns(pixels, runs_of_use_, max_colours);
}

void Quantiser::PrepareRuns(std::span<const std::uint32_t> pixels, std::span<const PixelRun> runs,
                            int max_colours) {
  const std::uint64_t used = CountColours(pixels, runs);
  ReserveFlatColours(used, max_colours);
  cells_used_ = bins_.size();
  ramp_bins_ = false;
  if (bins_.size() + reserved_.size() < static_cast<std::size_t>(std::max(0, max_colours))) {
    SplitRampColours(pixels, runs);
  }
  if (bins_.empty() && reserved_.empty()) return;
  double fresh_error = 0;
  std::vector<std::uint32_t> fresh;
  if (!bins_.empty()) {
    fresh = MedianCut(max_colours - static_cast<int>(reserved_.size()), fresh_error);
    RefineOnce(fresh);
  }
  fresh.insert(fresh.begin(), reserved_.begin(), reserved_.end());
  fresh.resize(std::min(fresh.size(), static_cast<std::size_t>(std::max(1, max_colours))));
  if (KeepsCurrentTable(fresh_error, max_colours)) return;
  palette_ = std::move(fresh);
  ++generation_;
  order_.Build(palette_);
  std::fill(cache_.begin(), cache_.end(), kUnknown);
}

// Phase 1: counts and channel sums per 15-bit cell in one 16-byte entry,
// gathered into bins_. The 32-bit sums hold 2^24 pixels of 255; larger
// areas spill into 64-bit sums.
std::uint64_t Quantiser::CountColours(std::span<const std::uint32_t> pixels,
                                      std::span<const PixelRun> runs) {
  // Runs at least this long are flat areas: their colours are counted exactly.
  constexpr std::uint32_t kFlatRun = 4;
  runs_.Clear();
  std::uint64_t used = 0;
  constexpr std::size_t kChunk = std::size_t{1} << 24;
  const bool spills = pixels.size() > kChunk;
  if (spills) wide_.assign(cells_.size(), Cell64{});
  if (!cells_clear_) {
    std::fill(cells_.begin(), cells_.end(), Cell32{});
    std::fill(touched_.begin(), touched_.end(), 0);
  }
  cells_clear_ = false;
  const std::uint32_t* const px = pixels.data();
  std::size_t next_run = 0;
  for (std::size_t from = 0; from < pixels.size(); from += kChunk) {
    const std::size_t to = std::min(pixels.size(), from + kChunk);
    // Runs of one colour (common on screens) are added once; the pixels
    // between `runs` do not break them.
    std::uint32_t colour = 0, run = 0;
    const auto add = [&] {
      used += run;
      if (run >= kFlatRun) runs_.Add(colour, run);
      const std::uint32_t cell = Cell(colour);
      touched_[cell / 64] |= std::uint64_t{1} << (cell % 64);
      Cell32& e = cells_[cell];
      e.count += run;
      e.r += run * ((colour >> 16) & 0xFF);
      e.g += run * ((colour >> 8) & 0xFF);
      e.b += run * (colour & 0xFF);
    };
    // The runs within this chunk; one that goes on past it is taken up again
    // by the next chunk.
    while (next_run < runs.size() && runs[next_run].begin < to) {
      const PixelRun& r = runs[next_run];
      const std::size_t end = std::min(r.end, to);
      for (std::size_t i = std::max(r.begin, from); i < end; ++i) {
        const std::uint32_t c = px[i];
        if (c == colour && run > 0) {
          ++run;
          continue;
        }
        if (run > 0) add();
        colour = c;
        run = 1;
      }
      if (r.end > to) break;
      ++next_run;
    }
    if (run > 0) add();
    if (spills) Spill(cells_, wide_);
  }
  bins_.clear();
  if (spills) {
    // Spill left every cell clear.
    for (std::uint32_t cell = 0; cell < wide_.size(); ++cell) {
      const Cell64& e = wide_[cell];
      if (e.count) bins_.push_back({cell, static_cast<std::uint32_t>(e.count), e.r, e.g, e.b, {}});
    }
    std::fill(touched_.begin(), touched_.end(), 0);
  } else {
    // The touched cells in order, each cleared once read.
    for (std::uint32_t word = 0; word < touched_.size(); ++word) {
      for (std::uint64_t bits = touched_[word]; bits != 0; bits &= bits - 1) {
        const std::uint32_t cell = word * 64 + static_cast<std::uint32_t>(std::countr_zero(bits));
        Cell32& e = cells_[cell];
        bins_.push_back({cell, e.count, e.r, e.g, e.b, {}});
        e = {};
      }
      touched_[word] = 0;
    }
  }
  cells_clear_ = true;
  return used;
}

// Colours that cover flat areas get exact entries: a flat area in a colour
// the table only comes near shows as an even tint (a black terminal as
// 1/1/1), which the eye and SSIM both see. Their run pixels leave the
// histogram, so the median cut spends its entries on the rest.
void Quantiser::ReserveFlatColours(std::uint64_t used_pixels, int max_colours) {
  constexpr std::uint64_t kMinPixels = 16;
  constexpr std::uint64_t kShareOfArea = 500;  // 0.2 %
  reserved_.clear();
  const auto popular = runs_.Popular(std::max(kMinPixels, used_pixels / kShareOfArea),
                                     static_cast<std::size_t>(std::max(0, max_colours / 4)));
  for (const auto& [colour, count] : popular) {
    const std::uint32_t cell = Cell(colour);
    const auto bin = std::lower_bound(bins_.begin(), bins_.end(), cell,
                                      [](const Bin& b, std::uint32_t c) { return b.cell < c; });
    if (bin == bins_.end() || bin->cell != cell) continue;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, bin->count));
    bin->count -= n;
    bin->r -= std::min<std::uint64_t>(bin->r, std::uint64_t{n} * ((colour >> 16) & 0xFF));
    bin->g -= std::min<std::uint64_t>(bin->g, std::uint64_t{n} * ((colour >> 8) & 0xFF));
    bin->b -= std::min<std::uint64_t>(bin->b, std::uint64_t{n} * (colour & 0xFF));
    reserved_.push_back(colour);
  }
  bins_.erase(std::remove_if(bins_.begin(), bins_.end(), [](const Bin& b) { return b.count == 0; }),
              bins_.end());
}

// Phase 1b, for frames whose colours (flat ones aside) fall into fewer cells
// than the table has entries. A cell spans 8 levels per channel: its one
// entry shows a smooth ramp (a title bar, a wallpaper, a sky) in bands up to
// 8 levels apart. The colours of such ramps leave their cells for bins of
// kRampLevels levels per channel, so that the cut spends the spare entries
// on them; where a cell's entry already shows its ramp colours closely, they
// stay. Other colours, such as the edges of text, gain little from entries
// of their own and would cost bytes.
void Quantiser::SplitRampColours(std::span<const std::uint32_t> pixels,
                                 std::span<const PixelRun> runs) {
  FindRamps(pixels, runs);
  if (ramps_.empty()) return;
  colour_counts_.Clear();
  const std::uint32_t* const px = pixels.data();
  for (const PixelRun& r : ramps_) {
    for (std::size_t i = r.begin; i < r.end;) {
      const std::uint32_t c = px[i];
      std::size_t j = i + 1;
      while (j < r.end && px[j] == c) ++j;
      if (!colour_counts_.Add(c, static_cast<std::uint32_t>(j - i))) return;
      i = j;
    }
  }
  std::vector<ColourCount> colours = colour_counts_.Sorted();
  // Flat colours have exact entries already.
  colours.erase(std::remove_if(colours.begin(), colours.end(),
                               [&](const ColourCount& c) {
                                 return std::find(reserved_.begin(), reserved_.end(), c.first) !=
                                        reserved_.end();
                               }),
                colours.end());
  KeepWellShownCells(colours);
  if (!colours.empty()) MoveIntoRampBins(colours);
}

namespace {

// Neighbours this close are a step of a ramp (about 2 levels per channel).
constexpr std::int64_t kRampStep = 40;
// A ramp takes more steps than this.
constexpr std::size_t kRampSteps = 32;

// Follows chains of runs of one colour, in the order of the pixels, for
// FindRamps: each run a small step from the one before and all steps the
// same way (lighter or darker); those of more than kRampSteps steps go into
// `ramps`.
class RampChains {
 public:
  RampChains(const std::uint32_t* pixels, std::vector<PixelRun>& ramps)
      : px_(pixels), ramps_(ramps) {}

  // The pixels [from, to), after those followed before; a chain goes on only
  // where they join the pixels before.
  void Follow(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to;) {
      const std::uint32_t c = px_[i];
      std::size_t j = i + 1;
      while (j < to && px_[j] == c) ++j;
      if (before_end_ != i || before_ == kNoColour || Distance(before_, c) > kRampStep) {
        EndChain(before_end_);
        chain_begin_ = i;
        direction_ = 0;
      } else {
        const int step = Direction(before_, c);
        if (step != 0 && direction_ != 0 && step != direction_) {
          EndChain(before_begin_);
          chain_begin_ = before_begin_;  // the turn starts the next chain
          steps_ = 1;
        } else {
          ++steps_;
        }
        if (step != 0) direction_ = step;
      }
      before_ = c;
      before_begin_ = i;
      before_end_ = j;
      i = j;
    }
  }

  // Ends the chain under way; what follows starts afresh.
  void Finish() {
    EndChain(before_end_);
    chain_begin_ = 0;
    direction_ = 0;
    before_ = kNoColour;
    before_begin_ = before_end_ = 0;
  }

 private:
  void EndChain(std::size_t end) {
    if (steps_ > kRampSteps) ramps_.push_back({chain_begin_, end});
    steps_ = 0;
  }

  const std::uint32_t* px_;
  std::vector<PixelRun>& ramps_;
  std::size_t chain_begin_ = 0, steps_ = 0;
  int direction_ = 0;  // of the current chain: +1 lighter, -1 darker, 0 not yet known
  std::uint32_t before_ = kNoColour;
  std::size_t before_begin_ = 0, before_end_ = 0;
};

// Per pixel, against the pixel before it: whether it is too far for a step
// of a ramp, and whether its colour changes. Bit k is for pixel i + k.
struct StepMarks {
  unsigned far, changed;
};

// A channel that moves more than this (blue 4, green and red 3 levels) puts
// a pixel beyond kRampStep of the one before: 2 * 5^2, 4 * 4^2 and 3 * 4^2
// are all above 40. Smaller moves may still be; the chains find out.
constexpr std::uint32_t kNearChannels = 0xFF030304u;
static_assert(2 * 5 * 5 > kRampStep && 4 * 4 * 4 > kRampStep && 3 * 4 * 4 > kRampStep);

StepMarks MarkStep(const std::uint32_t* px, std::size_t i) {
  const std::uint32_t a = px[i], b = px[i - 1];
  bool far = false;
  for (int shift = 0; shift < 24; shift += 8) {
    const int move =
        std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    far = far || move > static_cast<int>((kNearChannels >> shift) & 0xFF);
  }
  return {far ? 1u : 0u, a != b ? 1u : 0u};
}

// The same for sixteen pixels from i on.
StepMarks MarkSixteenSteps(const std::uint32_t* px, std::size_t i) {
#if defined(__SSE2__)
  const __m128i near = _mm_set1_epi32(static_cast<int>(kNearChannels));
  const __m128i zero = _mm_setzero_si128();
  StepMarks marks{0, 0};
  for (int four = 0; four < 4; ++four) {
    const std::size_t at = i + 4 * static_cast<std::size_t>(four);
    const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + at));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + at - 1));
    const __m128i moved = _mm_or_si128(_mm_subs_epu8(now, before), _mm_subs_epu8(before, now));
    const __m128i within = _mm_cmpeq_epi32(_mm_subs_epu8(moved, near), zero);
    const __m128i same = _mm_cmpeq_epi32(now, before);
    const auto shift = static_cast<unsigned>(4 * four);
    marks.far |= (~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(within))) & 0xFu)
                 << shift;
    marks.changed |= (~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(same))) & 0xFu)
                     << shift;
  }
  return marks;
#else
  StepMarks marks{0, 0};
  for (unsigned k = 0; k < 16; ++k) {
    const StepMarks one = MarkStep(px, i + k);
    marks.far |= one.far << k;
    marks.changed |= one.changed << k;
  }
  return marks;
#endif
}

// The set bits of a 16-bit mask, counted in a few operations: std::popcount
// calls a library function where the processor's instruction is not assumed.
std::size_t CountMarks(unsigned marks) {
  marks = marks - ((marks >> 1) & 0x5555u);
  marks = (marks & 0x3333u) + ((marks >> 2) & 0x3333u);
  marks = (marks + (marks >> 4)) & 0x0F0Fu;
  return (marks + (marks >> 8)) & 0x1Fu;
}

// The stretches of runs that abut that may hold a ramp: split wherever a
// pixel is far from the one before, and kept where the colour changes often
// enough for a chain of more than kRampSteps steps. Each goes to
// `visit(from, to)`, in order.
class RampStretches {
 public:
  explicit RampStretches(std::span<const std::uint32_t> pixels) : pixels_(pixels) {}

  // Starts anew at `begin`, the first pixel of runs that abut.
  void Start(std::size_t begin) {
    from_ = begin;
    changes_ = 0;
  }
  // Where two runs abut, the chains see a possible step.
  void Join() { ++changes_; }
  // The pixels [from, to), each against the one before it.
  template <typename Visit>
  void Scan(std::size_t from, std::size_t to, Visit visit) {
    std::size_t i = from;
    // Sixteen at a time while they can be read, those past `to` left out.
    for (; i < to && i + 16 <= pixels_.size(); i += 16) {
      StepMarks marks = MarkSixteenSteps(pixels_.data(), i);
      if (to - i < 16) {
        const unsigned within = (1u << (to - i)) - 1u;
        marks.far &= within;
        marks.changed &= within;
      }
      Take(i, marks, visit);
    }
    for (; i < to; ++i) Take(i, MarkStep(pixels_.data(), i), visit);
  }
  // Ends the stretch under way at `end`.
  template <typename Visit>
  void Close(std::size_t end, Visit visit) {
    if (changes_ > kRampSteps) visit(from_, end);
  }

 private:
  template <typename Visit>
  void Take(std::size_t i, StepMarks marks, Visit visit) {
    while (marks.far != 0) {
      const int at = std::countr_zero(marks.far);
      const unsigned before = (1u << at) - 1u;
      changes_ += CountMarks(marks.changed & before);
      Close(i + static_cast<std::size_t>(at), visit);
      Start(i + static_cast<std::size_t>(at));
      const unsigned past = ~((2u << at) - 1u);
      marks.far &= past;
      marks.changed &= past;
    }
    changes_ += CountMarks(marks.changed);
  }

  std::span<const std::uint32_t> pixels_;
  std::size_t from_ = 0, changes_ = 0;
};

}  // namespace

// The pixels of smooth ramps among `runs`, into ramps_: chains of runs in
// the order of the pixels, each run a small step from the one before and
// all steps the same way (lighter or darker), more than kRampSteps of them.
// The edges of text take a step or two; the texture of a photo turns back
// and forth. Rows of one colour each follow one another as runs too, so that
// a ramp from top to bottom across the box is found as well. No colours are
// counted here: most frames have no ramp, and this pass costs them little.
// The chains are followed only within stretches that may hold one: short
// runs cannot, and a check of sixteen pixels at a time passes over flat
// areas, text and grain.
void Quantiser::FindRamps(std::span<const std::uint32_t> pixels, std::span<const PixelRun> runs) {
  ramps_.clear();
  RampChains chains(pixels.data(), ramps_);
  RampStretches stretches(pixels);
  std::size_t next = 0;  // the runs before it lie before the stretches still to come
  const auto follow = [&](std::size_t from, std::size_t to) {
    while (runs[next].end <= from) ++next;
    for (std::size_t r = next; r < runs.size() && runs[r].begin < to; ++r) {
      chains.Follow(std::max(runs[r].begin, from), std::min(runs[r].end, to));
    }
    chains.Finish();
  };
  for (std::size_t first = 0; first < runs.size();) {
    std::size_t last = first + 1;  // [first, last) abut
    while (last < runs.size() && runs[last].begin == runs[last - 1].end) ++last;
    const std::size_t begin = runs[first].begin, end = runs[last - 1].end;
    // A chain takes a pixel more than its steps.
    if (end - begin > kRampSteps + 1) {
      stretches.Start(begin);
      stretches.Scan(begin + 1, runs[first].end, follow);
      for (std::size_t r = first + 1; r < last; ++r) {
        stretches.Join();
        stretches.Scan(runs[r].begin, runs[r].end, follow);
      }
      stretches.Close(end, follow);
    }
    first = last;
  }
}

// Moves `colours` (by colour) out of their cells' bins into bins of
// kRampLevels levels per channel.
void Quantiser::MoveIntoRampBins(std::vector<ColourCount>& colours) {
  // Bins of 2 levels: a ramp shown at most a level off, in steps of 2, which
  // the eye does not see as bands; bins of single levels cost far more bytes.
  constexpr std::uint32_t kRampLevels = 2;
  constexpr std::uint32_t kLevelMask = (0xFFu & ~(kRampLevels - 1)) * 0x010101u;
  std::stable_sort(colours.begin(), colours.end(), [](const ColourCount& x, const ColourCount& y) {
    return (x.first & kLevelMask) < (y.first & kLevelMask);
  });
  std::vector<Bin> ramp;
  std::uint32_t ramp_key = kNoColour;
  for (const ColourCount& c : colours) {
    const std::uint32_t cell = Cell(c.first);
    const auto bin = std::lower_bound(bins_.begin(), bins_.end(), cell,
                                      [](const Bin& x, std::uint32_t y) { return x.cell < y; });
    if (bin == bins_.end() || bin->cell != cell) continue;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(c.second, bin->count));
    const std::uint64_t r = std::uint64_t{n} * ((c.first >> 16) & 0xFF);
    const std::uint64_t g = std::uint64_t{n} * ((c.first >> 8) & 0xFF);
    const std::uint64_t b = std::uint64_t{n} * (c.first & 0xFF);
    bin->count -= n;
    bin->r -= std::min(bin->r, r);
    bin->g -= std::min(bin->g, g);
    bin->b -= std::min(bin->b, b);
    if (ramp_key != (c.first & kLevelMask)) {
      ramp_key = c.first & kLevelMask;
      ramp.push_back({cell, 0, 0, 0, 0, {}});
    }
    Bin& into = ramp.back();
    into.count += n;
    into.r += r;
    into.g += g;
    into.b += b;
  }
  bins_.erase(std::remove_if(bins_.begin(), bins_.end(), [](const Bin& x) { return x.count == 0; }),
              bins_.end());
  bins_.insert(bins_.end(), ramp.begin(), ramp.end());
  ramp_bins_ = true;
}

// Takes out of `colours` (a ramp's, by colour) those whose cell shows them
// well enough as it is: each of the cell's ramp colours lies within
// kShownError of the cell's mean or of an exact entry of a flat colour. A
// wallpaper's diagonal ramp often does (its flat colours take many of its
// levels); a ramp a level a step along one channel does not. The rest stay
// in order of colour.
void Quantiser::KeepWellShownCells(std::vector<ColourCount>& colours) {
  constexpr std::int64_t kShownError = 81;  // 3 levels of grey
  fresh_order_.Build(reserved_);
  const auto by_cell = [](const ColourCount& x, const ColourCount& y) {
    return Cell(x.first) < Cell(y.first);
  };
  std::stable_sort(colours.begin(), colours.end(), by_cell);
  std::size_t kept = 0;
  for (std::size_t from = 0; from < colours.size();) {
    const std::uint32_t cell = Cell(colours[from].first);
    const auto bin = std::lower_bound(bins_.begin(), bins_.end(), cell,
                                      [](const Bin& x, std::uint32_t y) { return x.cell < y; });
    const bool has_mean = bin != bins_.end() && bin->cell == cell && bin->count > 0;
    const std::uint32_t mean = has_mean ? MeanColour(*bin) : 0;
    bool shown = true;
    std::size_t to = from;
    for (; to < colours.size() && Cell(colours[to].first) == cell; ++to) {
      const std::uint32_t c = colours[to].first;
      std::int64_t error = has_mean ? Distance(c, mean) : INT64_MAX;
      if (!reserved_.empty())
        error = std::min(error, Distance(c, reserved_[fresh_order_.Nearest(c)]));
      shown = shown && error <= kShownError;
    }
    if (!shown) {
      for (std::size_t k = from; k < to; ++k) colours[kept++] = colours[k];
    }
    from = to;
  }
  colours.resize(kept);
  std::sort(colours.begin(), colours.end(),
            [](const ColourCount& x, const ColourCount& y) { return x.first < y.first; });
}

// Phase 2, median cut: split the box with the largest weighted spread along
// its widest channel at the weighted median, until the table is full. Gives
// the boxes' means and, in `error`, their total spread.
std::vector<std::uint32_t> Quantiser::MedianCut(int max_colours, double& error) {
  struct Box {
    std::size_t begin, end;
    double error;
    int axis;
  };
  // The means are worked out once: the sorts and the spreads below ask for
  // them many times over.
  for (Bin& b : bins_) {
    b.mean[0] = static_cast<double>(b.r) / b.count;
    b.mean[1] = static_cast<double>(b.g) / b.count;
    b.mean[2] = static_cast<double>(b.b) / b.count;
  }
  const auto mean_of = [](const Bin& b, int axis) { return b.mean[axis]; };
  const auto measure = [&](std::size_t begin, std::size_t end) {
    Box box{begin, end, 0.0, 0};
    double best = -1;
    for (int axis = 0; axis < 3; ++axis) {
      double n = 0, s = 0, s2 = 0;
      for (std::size_t i = begin; i < end; ++i) {
        const double m = mean_of(bins_[i], axis);
        n += bins_[i].count;
        s += m * bins_[i].count;
        s2 += m * m * bins_[i].count;
      }
      const double spread = s2 - s * s / n;
      box.error += spread;
      if (spread > best) {
        best = spread;
        box.axis = axis;
      }
    }
    if (end - begin < 2) box.error = 0;
    return box;
  };
  std::vector<Box> boxes{measure(0, bins_.size())};
  while (static_cast<int>(boxes.size()) < max_colours) {
    auto widest = std::max_element(boxes.begin(), boxes.end(),
                                   [](const Box& a, const Box& b) { return a.error < b.error; });
    if (widest->error <= 0) break;
    const Box box = *widest;
    std::sort(bins_.begin() + static_cast<std::ptrdiff_t>(box.begin),
              bins_.begin() + static_cast<std::ptrdiff_t>(box.end),
              [&](const Bin& a, const Bin& b) { return mean_of(a, box.axis) < mean_of(b, box.axis); });
    std::uint64_t total = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) total += bins_[i].count;
    std::uint64_t run = 0;
    std::size_t split = box.begin + 1;
    for (std::size_t i = box.begin; i < box.end - 1; ++i) {
      run += bins_[i].count;
      split = i + 1;
      if (2 * run >= total) break;
    }
    *widest = measure(box.begin, split);
    boxes.push_back(measure(split, box.end));
  }

  std::vector<std::uint32_t> fresh;
  fresh.reserve(boxes.size());
  error = 0;
  for (const Box& box : boxes) {
    std::uint64_t n = 0, r = 0, g = 0, b = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) {
      n += bins_[i].count;
      r += bins_[i].r;
      g += bins_[i].g;
      b += bins_[i].b;
    }
    const auto avg = [n](std::uint64_t s) { return static_cast<std::uint32_t>((s + n / 2) / n); };
    fresh.push_back(avg(r) << 16 | avg(g) << 8 | avg(b));
    error += box.error;
  }
  return fresh;
}

// Phase 3, one k-means round: every bin moves to its nearest entry, every
// entry to the mean of its bins. Median cut's boxes have straight edges; this
// lets the entries follow the colour clusters.
void Quantiser::RefineOnce(std::vector<std::uint32_t>& fresh) {
  const std::size_t k = fresh.size();
  fresh_order_.Build(fresh);
  std::vector<std::uint64_t> acc(4 * k, 0);
  for (const Bin& b : bins_) {
    const std::size_t best = fresh_order_.Nearest(MeanColour(b));
    acc[4 * best] += b.count;
    acc[4 * best + 1] += b.r;
    acc[4 * best + 2] += b.g;
    acc[4 * best + 3] += b.b;
  }
  for (std::size_t i = 0; i < k; ++i) {
    const std::uint64_t n = acc[4 * i];
    if (n == 0) continue;
    const auto avg = [n](std::uint64_t v) { return static_cast<std::uint32_t>((v + n / 2) / n); };
    fresh[i] = avg(acc[4 * i + 1]) << 16 | avg(acc[4 * i + 2]) << 8 | avg(acc[4 * i + 3]);
  }
}

// Phase 4: keep the table in use when it does nearly as well as a fresh one:
// its colours stay put across frames, and its cache stays warm.
bool Quantiser::KeepsCurrentTable(double fresh_error, int max_colours) {
  if (palette_.empty() || palette_.size() > static_cast<std::size_t>(max_colours)) return false;
  for (const std::uint32_t colour : reserved_) {
    if (palette_[order_.Nearest(colour)] != colour) return false;
  }
  double kept_error = 0;
  std::uint64_t n = 0;
  for (const Bin& b : bins_) {
    const std::uint32_t mean = MeanColour(b);
    std::uint32_t p = 0;
    if (ramp_bins_) {
      // Several bins may share a cell: each is judged by its own nearest entry.
      p = palette_[order_.Nearest(mean)];
    } else {
      std::uint16_t& cached = cache_[b.cell];
      if (cached == kUnknown) cached = NearestToCell(b.cell);
      p = palette_[cached];
    }
    const double dr = Channel(mean, 0) - Channel(p, 0);
    const double dg = Channel(mean, 1) - Channel(p, 1);
    const double db = Channel(mean, 2) - Channel(p, 2);
    kept_error += (dr * dr + dg * dg + db * db) * b.count;
    n += b.count;
  }
  // Within 25 % of a fresh table, or below 2 levels per channel on average.
  return kept_error <= fresh_error * 1.25 || kept_error <= 12.0 * static_cast<double>(n);
}

std::uint32_t Quantiser::MeanColour(const Bin& b) {
  return static_cast<std::uint32_t>(b.r / b.count) << 16 |
         static_cast<std::uint32_t>(b.g / b.count) << 8 | static_cast<std::uint32_t>(b.b / b.count);
}

}  // namespace orvamy::gif
