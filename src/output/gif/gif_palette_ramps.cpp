// The quantiser's ramp pass: smooth ramps (a title bar, a wallpaper, a sky)
// among a frame's colours get entries of their own where the table has room,
// instead of one per 15-bit cell, which shows them in bands.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "output/gif/gif_palette.h"

namespace orvamy::gif {
namespace {

int ChannelSum(std::uint32_t c) {
  return static_cast<int>(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF));
}

// Whether `to` is lighter (+1) or darker (-1) than `from`, by the sum of its
// channels; 0 when neither.
int Direction(std::uint32_t from, std::uint32_t to) {
  const int change = ChannelSum(to) - ChannelSum(from);
  return (change > 0) - (change < 0);
}

}  // namespace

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

}  // namespace orvamy::gif
