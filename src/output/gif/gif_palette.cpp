#include "output/gif/gif_palette.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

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
