#include "output/gif/gif_frame_diff.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "output/gif/gif_palette.h"

namespace orvamy::gif {
namespace {

// Below this largest difference to a neighbour (about 2 levels per channel)
// an area counts as flat: its pixels get no error at all.
constexpr std::uint32_t kFlatContrast = 40;
// Beyond that, the bound is this share of the local contrast.
constexpr std::uint32_t kContrastShare = 4;

}  // namespace

std::uint32_t NeighbourhoodBound(std::span<const std::uint32_t> screen, std::size_t w, std::size_t h,
                           std::size_t x, std::size_t y, std::uint32_t ceiling) {
  if (ceiling == 0) return 0;
  const std::uint32_t c = screen[y * w + x];
  std::int64_t contrast = 0;
  if (x > 0 && y > 0 && x + 1 < w && y + 1 < h) {
    // Inside: all eight neighbours, without branches.
    const std::uint32_t* above = screen.data() + (y - 1) * w + x;
    const std::uint32_t* here = above + w;
    const std::uint32_t* below = here + w;
    for (const std::uint32_t* row : {above, here, below}) {
      contrast = std::max({contrast, Distance(c, row[-1]), Distance(c, row[0]), Distance(c, row[1])});
    }
    if (contrast < kFlatContrast) return 0;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(ceiling, contrast / kContrastShare));
  }
  const std::size_t y0 = y > 0 ? y - 1 : 0, y1 = std::min(h, y + 2);
  const std::size_t x0 = x > 0 ? x - 1 : 0, x1 = std::min(w, x + 2);
  for (std::size_t ny = y0; ny < y1; ++ny) {
    const std::uint32_t* row = screen.data() + ny * w;
    for (std::size_t nx = x0; nx < x1; ++nx) {
      if (row[nx] != c) contrast = std::max(contrast, Distance(c, row[nx]));
    }
  }
  if (contrast < kFlatContrast) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(ceiling, contrast / kContrastShare));
}

namespace {

// gif::Distance in 32 bits (it is at most 585225), written so that the
// compiler can work on several pixels at once.
inline std::uint32_t NarrowDistance(std::uint32_t a, std::uint32_t b) {
  const auto dr = static_cast<std::int32_t>((a >> 16) & 0xFF) - static_cast<std::int32_t>((b >> 16) & 0xFF);
  const auto dg = static_cast<std::int32_t>((a >> 8) & 0xFF) - static_cast<std::int32_t>((b >> 8) & 0xFF);
  const auto db = static_cast<std::int32_t>(a & 0xFF) - static_cast<std::int32_t>(b & 0xFF);
  return static_cast<std::uint32_t>(3 * dr * dr + 4 * dg * dg + 2 * db * db);
}

#if defined(__SSE2__)
// NarrowDistance of four pixel pairs at once, exact, one per 32-bit lane. The
// channels are widened to 16 bits (B, G, R, unused per pixel, as they lie in
// memory); each difference is multiplied by its weight and then by itself,
// the pairs summed by pmaddwd: (2 dB^2 + 4 dG^2, 3 dR^2 + 0) per pixel.
inline __m128i Distance4(__m128i a, __m128i b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i weights = _mm_setr_epi16(2, 4, 3, 0, 2, 4, 3, 0);
  const __m128i low = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
  const __m128i high = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
  const __m128 low_sums = _mm_castsi128_ps(_mm_madd_epi16(low, _mm_mullo_epi16(low, weights)));
  const __m128 high_sums = _mm_castsi128_ps(_mm_madd_epi16(high, _mm_mullo_epi16(high, weights)));
  const __m128i blue_green = _mm_castps_si128(_mm_shuffle_ps(low_sums, high_sums, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i red = _mm_castps_si128(_mm_shuffle_ps(low_sums, high_sums, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm_add_epi32(blue_green, red);
}

inline __m128i Load4(const std::uint32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store4(std::uint32_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Distances of pixel pairs saturated to 16 bits (which still gives every
// bound, see InsideBounds): out[x] = NarrowDistance(a[x], b[x]) for x in
// [lo, hi).
void PairRow(const std::uint32_t* a, const std::uint32_t* b, std::size_t lo, std::size_t hi,
             std::int16_t* out) {
  std::size_t x = lo;
  for (; x + 8 <= hi; x += 8) {
    const __m128i d = _mm_packs_epi32(Distance4(Load4(a + x), Load4(b + x)),
                                      Distance4(Load4(a + x + 4), Load4(b + x + 4)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), d);
  }
  for (; x < hi; ++x) out[x] = static_cast<std::int16_t>(std::min<std::uint32_t>(NarrowDistance(a[x], b[x]), 32767));
}

// The three distances between rows r and r1 for columns [lo, hi): straight
// down (r[x], r1[x]), down right (r[x], r1[x + 1]) and down left seen from
// x + 1 (r[x + 1], r1[x]).
void PairsBetweenRows(const std::uint32_t* r, const std::uint32_t* r1, std::size_t lo, std::size_t hi,
                      std::int16_t* down, std::int16_t* down_right, std::int16_t* down_left) {
  PairRow(r, r1, lo, hi, down);
  PairRow(r, r1 + 1, lo, hi, down_right);
  PairRow(r + 1, r1, lo, hi, down_left);
}

inline __m128i Load8(const std::int16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
#endif

// NarrowDistance(a[i], b[i]) into out[i] for i in [0, n).
void RowDistances(const std::uint32_t* a, const std::uint32_t* b, std::size_t n, std::uint32_t* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= n; i += 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Distance4(Load4(a + i), Load4(b + i)));
  }
#endif
  for (; i < n; ++i) out[i] = NarrowDistance(a[i], b[i]);
}

}  // namespace

// NeighbourhoodBound for the inside pixels [x0, x1) of row y (0 < x0,
// x1 < w, 0 < y < h - 1): returns the first pixel it left to the caller. Of
// the eight distances of a pixel to its neighbours, each is shared with the
// neighbour: the distances within the row, and those between two rows, are
// worked out once for both, and those with the row below are kept for the
// next row. Half the arithmetic of one pixel at a time.
std::size_t DisplayState::InsideBounds(std::span<const std::uint32_t> screen, std::size_t y,
                                       std::size_t x0, std::size_t x1, std::uint32_t ceiling,
                                       PairRows& pairs, std::uint32_t* out) const {
  std::size_t x = x0;
#if defined(__SSE2__)
  // Distances saturate at 32767 in 16 bits, which still gives the ceiling
  // as long as it is below a quarter of that.
  if (ceiling > 8191) return x;
  const std::size_t w = width_;
  const std::uint32_t* above = screen.data() + (y - 1) * w;
  const std::uint32_t* here = above + w;
  const std::uint32_t* below = here + w;
  pairs.rows.resize(kPairRowCount * w);
  std::int16_t* const across = pairs.rows.data();  // across[x]: here[x] to here[x + 1]
  const auto set = [&](std::size_t which, std::size_t k) { return pairs.rows.data() + (1 + 3 * which + k) * w; };
  const std::size_t lo = x0 - 1, hi = x1;
  PairRow(here, here + 1, lo, hi, across);
  // The pairs with the row above: kept from the row before, or worked out.
  std::size_t up = pairs.held;
  if (pairs.held_row != y - 1 || pairs.lo > lo || pairs.hi < hi) {
    PairsBetweenRows(above, here, lo, hi, set(up, 0), set(up, 1), set(up, 2));
  }
  const std::size_t down = 1 - up;
  PairsBetweenRows(here, below, lo, hi, set(down, 0), set(down, 1), set(down, 2));
  pairs.held = down;
  pairs.held_row = y;
  pairs.lo = lo;
  pairs.hi = hi;
  // Pixel x's neighbours: across x - 1 and x; above: straight (up[0][x]),
  // up left (the down right of x - 1 above, up[1][x - 1]), up right (the down
  // left of x above, up[2][x]); below: down[0][x], down[1][x], down[2][x - 1].
  const std::int16_t *up_straight = set(up, 0), *up_left = set(up, 1), *up_right = set(up, 2);
  const std::int16_t *down_straight = set(down, 0), *down_right = set(down, 1), *down_left = set(down, 2);
  const __m128i flat = _mm_set1_epi16(static_cast<std::int16_t>(kFlatContrast));
  const __m128i top = _mm_set1_epi16(static_cast<std::int16_t>(ceiling));
  const __m128i zero = _mm_setzero_si128();
  static_assert(kContrastShare == 4, "the share is taken by a shift of 2");
  for (; x + 8 <= x1; x += 8) {
    __m128i largest = _mm_max_epi16(Load8(across + x - 1), Load8(across + x));
    largest = _mm_max_epi16(largest, _mm_max_epi16(Load8(up_straight + x), Load8(up_left + x - 1)));
    largest = _mm_max_epi16(largest, _mm_max_epi16(Load8(up_right + x), Load8(down_straight + x)));
    largest = _mm_max_epi16(largest, _mm_max_epi16(Load8(down_right + x), Load8(down_left + x - 1)));
    const __m128i share = _mm_min_epi16(_mm_srli_epi16(largest, 2), top);
    const __m128i bound = _mm_andnot_si128(_mm_cmplt_epi16(largest, flat), share);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(bound, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi16(bound, zero));
  }
  for (; x < x1; ++x) {
    const std::int16_t largest = std::max({across[x - 1], across[x], up_straight[x], up_left[x - 1],
                                           up_right[x], down_straight[x], down_right[x], down_left[x - 1]});
    const auto m = static_cast<std::uint32_t>(largest);
    out[x] = m < kFlatContrast ? 0 : std::min(ceiling, m / kContrastShare);
  }
#else
  (void)screen, (void)y, (void)x1, (void)ceiling, (void)pairs, (void)out;
#endif
  return x;
}

// NeighbourhoodBound for pixels [x0, x1) of row y, into out[x0, x1). The inside of
// the row goes to InsideBounds; the edges, and what it leaves, one pixel at a
// time.
void DisplayState::RowBounds(std::span<const std::uint32_t> screen, std::size_t y,
                             std::size_t x0, std::size_t x1, std::uint32_t ceiling, PairRows& pairs,
                             std::uint32_t* out) const {
  const std::size_t w = width_, h = height_;
  if (ceiling == 0 || y == 0 || y + 1 >= h || w < 3) {
    for (std::size_t x = x0; x < x1; ++x) out[x] = NeighbourhoodBound(screen, w, h, x, y, ceiling);
    return;
  }
  const std::uint32_t* above = screen.data() + (y - 1) * w;
  const std::uint32_t* here = above + w;
  const std::uint32_t* below = here + w;
  if (x0 == 0) out[0] = NeighbourhoodBound(screen, w, h, 0, y, ceiling);
  if (x1 == w) out[w - 1] = NeighbourhoodBound(screen, w, h, w - 1, y, ceiling);
  const std::size_t inside_end = std::min(x1, w - 1);
  const std::size_t inside_begin = std::max<std::size_t>(x0, 1);
  const std::size_t rest = inside_begin < inside_end
                               ? InsideBounds(screen, y, inside_begin, inside_end, ceiling, pairs, out)
                               : inside_end;
  for (std::size_t x = rest; x < inside_end; ++x) {
    const std::uint32_t c = here[x];
    std::uint32_t m = std::max(NarrowDistance(c, here[x - 1]), NarrowDistance(c, here[x + 1]));
    m = std::max(m, std::max(NarrowDistance(c, above[x - 1]), NarrowDistance(c, above[x])));
    m = std::max(m, std::max(NarrowDistance(c, above[x + 1]), NarrowDistance(c, below[x - 1])));
    m = std::max(m, std::max(NarrowDistance(c, below[x]), NarrowDistance(c, below[x + 1])));
    out[x] = m < kFlatContrast ? 0 : std::min(ceiling, m / kContrastShare);
  }
}

namespace {

// The first and one past the last nonzero flag of a row; first == end when none.
std::pair<std::size_t, std::size_t> FlaggedSpan(const std::uint8_t* flags, std::size_t w) {
  std::size_t first = 0;
  while (first < w && flags[first] == 0) ++first;
  if (first == w) return {w, w};
  std::size_t end = w;
  while (flags[end - 1] == 0) --end;
  return {first, end};
}

}  // namespace

// What a written frame shows, taken into the display state a row at a time.
// Rows are taken in from any thread, each row by one; the rows of a frame
// are independent of each other.
class DisplayState::FrameRows {
 public:
  FrameRows(DisplayState& state, const IndexedFrame& frame, std::span<const std::uint32_t> source)
      : state_(state),
        frame_(frame),
        source_(source),
        decoded_(frame.written.empty() ? frame.indices : frame.written),
        has_transparent_(frame.transparent >= 0 && frame.transparent < 256),
        transparent_(static_cast<std::uint8_t>(has_transparent_ ? frame.transparent : 0)) {
    // Every byte value maps to a colour, so that a row is looked up without
    // a branch; a transparent index's colour is never kept.
    std::copy_n(frame.palette.begin(), std::min<std::size_t>(frame.palette.size(), table_.size()),
                table_.begin());
  }

  // Takes in screen row y, if the frame covers it.
  void TakeIn(std::size_t y) const {
    if (y < frame_.top || y >= std::size_t{frame_.top} + frame_.height) return;
    const std::size_t fy = y - frame_.top;
    const std::size_t fw = frame_.width;
    const std::size_t row = y * state_.width_ + frame_.left;
    const Row r{decoded_.data() + fy * fw,
                source_.data() + row,
                frame_.bound.empty() ? nullptr : frame_.bound.data() + fy * fw,
                state_.shown_.data() + row,
                state_.written_for_.data() + row,
                state_.at_floor_.data() + row};
    const std::size_t done = TakeInFours(r, fw);
    for (std::size_t x = done; x < fw; ++x) TakeInPixel(r, x);
  }

 private:
  // One row of the frame and the display state's planes under it.
  struct Row {
    const std::uint8_t* index;
    const std::uint32_t* source;
    const std::uint32_t* bound;  // nullptr: 0 everywhere
    std::uint32_t* shown;
    std::uint32_t* written_for;
    std::uint8_t* at_floor;
  };

  // A written pixel shows its index's colour; an error beyond the pixel's
  // bound was the table's best (see FrameIndexer), so the same source may
  // keep it. A transparent pixel changes nothing.
  void TakeInPixel(const Row& r, std::size_t x) const {
    if (has_transparent_ && r.index[x] == transparent_) return;
    const std::uint32_t colour = table_[r.index[x]];
    const std::uint32_t bound = r.bound ? r.bound[x] : 0;
    r.shown[x] = colour;
    r.written_for[x] = r.source[x];
    r.at_floor[x] = NarrowDistance(r.source[x], colour) > bound ? 1 : 0;
  }

  // TakeInPixel for pixels [0, n) four at a time, with selects in place of
  // the branch; returns the first pixel left to the caller.
  std::size_t TakeInFours(const Row& r, std::size_t n) const {
    std::size_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Indices are below 256: with no transparent index no lane matches.
    const __m128i transparent = _mm_set1_epi32(has_transparent_ ? transparent_ : -1);
    // Distances and bounds compared as unsigned, by flipping their top bits.
    const __m128i top_bit = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i one = _mm_set1_epi32(1);
    const auto widen4 = [&](const std::uint8_t* p) {
      std::uint32_t bytes = 0;
      std::memcpy(&bytes, p, sizeof bytes);
      const __m128i b = _mm_cvtsi32_si128(static_cast<int>(bytes));
      return _mm_unpacklo_epi16(_mm_unpacklo_epi8(b, zero), zero);
    };
    const auto select = [](__m128i keep, __m128i old_value, __m128i new_value) {
      return _mm_or_si128(_mm_and_si128(keep, old_value), _mm_andnot_si128(keep, new_value));
    };
    for (; x + 4 <= n; x += 4) {
      const std::uint8_t* index = r.index + x;
      const __m128i kept = _mm_cmpeq_epi32(widen4(index), transparent);
      const __m128i colour = _mm_setr_epi32(
          static_cast<int>(table_[index[0]]), static_cast<int>(table_[index[1]]),
          static_cast<int>(table_[index[2]]), static_cast<int>(table_[index[3]]));
      const __m128i source = Load4(r.source + x);
      const __m128i bound = r.bound ? Load4(r.bound + x) : zero;
      const __m128i beyond = _mm_and_si128(
          _mm_cmpgt_epi32(_mm_xor_si128(Distance4(source, colour), top_bit),
                          _mm_xor_si128(bound, top_bit)),
          one);
      Store4(r.shown + x, select(kept, Load4(r.shown + x), colour));
      Store4(r.written_for + x, select(kept, Load4(r.written_for + x), source));
      const __m128i floor = select(kept, widen4(r.at_floor + x), beyond);
      const auto packed = static_cast<std::uint32_t>(
          _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(floor, zero), zero)));
      std::memcpy(r.at_floor + x, &packed, sizeof packed);
    }
#else
    (void)r, (void)n;
#endif
    return x;
  }

  DisplayState& state_;
  const IndexedFrame& frame_;
  std::span<const std::uint32_t> source_;
  const BytePlane& decoded_;
  std::array<std::uint32_t, 256> table_{};
  bool has_transparent_;
  std::uint8_t transparent_;
};

void DisplayState::Reset(std::size_t width, std::size_t height) {
  width_ = width;
  height_ = height;
  const std::size_t n = width * height;
  shown_.assign(n, 0);
  written_for_.assign(n, 0);
  at_floor_.assign(n, 0);
  stale_.assign(n, 1);
  bound_.assign(n, 0);
  row_scratch_.assign(width * RowSplit::kMaxParts, 0);
}

PixelBox DisplayState::MarkStale(std::span<const std::uint32_t> source,
                                   std::span<const std::uint32_t> previous, std::uint32_t ceiling,
                                   RowSplit& split, const IndexedFrame* written) {
  const std::size_t w = width_, h = height_;
  // Pairs kept from the last call are of another source.
  for (PairRows& pairs : pairs_) pairs.held_row = SIZE_MAX;
  std::optional<FrameRows> written_rows;
  if (written) written_rows.emplace(*this, *written, previous);
  row_same_.resize(h);
  split.ForRows(h, w, [&](std::size_t first, std::size_t end, std::size_t) {
    const std::size_t bytes = w * sizeof(std::uint32_t);
    for (std::size_t y = first; y < end; ++y) {
      row_same_[y] = std::memcmp(source.data() + y * w, previous.data() + y * w, bytes) == 0;
    }
  });
  // Each part marks its own rows; the rows of a part are consecutive, so the
  // union of the parts' boxes is the box of them all.
  std::array<PixelBox, RowSplit::kMaxParts> boxes;
  boxes.fill(PixelBox{w, h, 0, 0});
  split.ForRows(h, w, [&](std::size_t first, std::size_t end, std::size_t part) {
    boxes[part] = MarkRows(source, ceiling, first, end, part, written_rows ? &*written_rows : nullptr);
  });
  PixelBox r{w, h, 0, 0};
  for (const PixelBox& b : boxes) {
    if (b.empty()) continue;
    r.x0 = std::min(r.x0, b.x0);
    r.x1 = std::max(r.x1, b.x1);
    r.y0 = std::min(r.y0, b.y0);
    r.y1 = std::max(r.y1, b.y1);
  }
  return r;
}

PixelBox DisplayState::MarkRows(std::span<const std::uint32_t> source, std::uint32_t ceiling,
                                std::size_t first, std::size_t end, std::size_t part,
                                const FrameRows* written) {
  std::uint32_t* const distance = MarkScratch(part);
  const std::size_t w = width_, h = height_;
  const std::size_t bytes = w * sizeof(std::uint32_t);
  // With a ceiling of 0 (lossless), a pixel that shows the stand-in its
  // table gave it is marked so that a frame whose colours all fit writes it
  // again in its own colour.
  const std::uint8_t settled_mark = ceiling == 0 ? kStandInShown : kMayStay;
  PixelBox r{w, h, 0, 0};
  for (std::size_t y = first; y < end; ++y) {
    if (written) written->TakeIn(y);
    const std::size_t row = y * w;
    std::uint8_t* stale = stale_.data() + row;
    // Unchanged with its neighbours, what was good enough then still is;
    // with a ceiling of 0 a stand-in shown there is looked at again.
    const bool window_same = ceiling > 0 && row_same_[y] && (y == 0 || row_same_[y - 1]) &&
                             (y + 1 == h || row_same_[y + 1]);
    if (window_same || std::memcmp(source.data() + row, shown_.data() + row, bytes) == 0) {
      std::memset(stale, 0, w);
      continue;
    }
    // First what the pixel's own history settles, branch-free over the row:
    // the same colour, or the same source whose error no table could lower.
    const std::uint32_t* src = source.data() + row;
    const std::uint32_t* shown = shown_.data() + row;
    const std::uint32_t* written_for = written_for_.data() + row;
    const std::uint8_t* at_floor = at_floor_.data() + row;
    RowDistances(src, shown, w, distance);
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint32_t s = src[x], d = shown[x];
      // & rather than &&: no branch, so that the loop is vectorised. For the
      // source it was written for, the distance is the error it was written
      // with: settled where that was the table's best, or none.
      const bool settled = (s == written_for[x]) & ((at_floor[x] != 0) | (distance[x] == 0));
      const std::uint8_t open = settled ? settled_mark : kMustWrite;
      stale[x] = s == d ? kMayStay : open;
    }
    // Then, where that left pixels open, what their neighbourhood allows.
    const auto [open_first, open_end] = FlaggedSpan(stale, w);
    if (open_first == open_end) continue;
    std::uint32_t* bound = bound_.data() + row;
    RowBounds(source, y, open_first, open_end, ceiling, pairs_[part], bound);
    for (std::size_t x = open_first; x < open_end; ++x) {
      // A select rather than a branch, so that the loop is vectorised.
      const bool within_bound = distance[x] <= bound[x];
      const std::uint8_t mark = stale[x];
      stale[x] = mark == kMustWrite && within_bound ? kMayStay : mark;
    }
    const auto [left, right] = FlaggedSpan(stale, w);
    if (right > left) {
      r.x0 = std::min(r.x0, left);
      r.x1 = std::max(r.x1, right);
      r.y0 = std::min(r.y0, y);
      r.y1 = y + 1;
    }
  }
  return r;
}

void DisplayState::Apply(const IndexedFrame& frame, std::span<const std::uint32_t> source,
                         RowSplit& split) {
  const FrameRows rows(*this, frame, source);
  split.ForRows(frame.height, frame.width, [&](std::size_t first, std::size_t end, std::size_t) {
    for (std::size_t y = first; y < end; ++y) rows.TakeIn(frame.top + y);
  });
}

}  // namespace orvamy::gif
