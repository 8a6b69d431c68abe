#pragma once
// Colour tables for GIF frames: exact tables for areas of up to 256 colours,
// and a median-cut quantiser for the rest whose table carries over from frame
// to frame while it still fits, so unchanged content keeps its colours.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace orvamy::gif {

// Colour distance weighted for the eye: 3 dR^2 + 4 dG^2 + 2 dB^2. Inline: the
// quantiser and the lossy LZW call it millions of times per large frame.
inline std::int64_t Distance(std::uint32_t a, std::uint32_t b) {
  const auto channel = [](std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
  const int dr = channel(a, 16) - channel(b, 16);
  const int dg = channel(a, 8) - channel(b, 8);
  const int db = channel(a, 0) - channel(b, 0);
  return 3 * dr * dr + 4 * dg * dg + 2 * db * db;  // at most 585225
}

// Marks "no colour" wherever a 0x00RRGGBB colour is expected: a free slot, or
// no colour seen yet. Never a 24-bit colour.
constexpr std::uint32_t kNoColour = 0xFFFFFFFFu;

// Fibonacci hashing: multiplying by 2^32 / golden ratio spreads keys (colours,
// LZW strings) evenly over the top bits, which pick one of 1 << slot_bits slots.
constexpr std::uint32_t kHashMultiplier = 2654435761u;
constexpr std::uint32_t HashSlot(std::uint32_t key, int slot_bits) {
  return (key * kHashMultiplier) >> (32 - slot_bits);
}

// A run of pixels of a box, [begin, end) in the order of its rows: the
// passes over the pixels that must be written walk these instead of testing
// every pixel's mark (about one change of mark per dozen pixels on a desktop,
// each a mispredicted branch).
struct PixelRun {
  std::size_t begin, end;
};

// The runs of nonzero `marks`, in order, into `runs`.
void FindMarkedRuns(std::span<const std::uint8_t> marks, std::vector<PixelRun>& runs);

// A small open-addressed set of 0x00RRGGBB colours, each with its table index
// in order of first sight. Gives up (returns false) past a number of colours.
class ExactColours {
 public:
  void Clear();
  // Adds `colour`; false once more than `max_colours` distinct colours were seen.
  bool Add(std::uint32_t colour, int max_colours);
  bool Contains(std::uint32_t colour) const;
  // The index of a colour that was added.
  std::uint8_t IndexOf(std::uint32_t colour) const;
  const std::vector<std::uint32_t>& colours() const { return colours_; }

 private:
  static constexpr int kSlotBits = 10;  // 1024 slots: 256 colours at most a quarter full
  static constexpr std::uint32_t kSlots = 1u << kSlotBits;
  static std::uint32_t Slot(std::uint32_t colour) { return HashSlot(colour, kSlotBits); }
  std::uint32_t keys_[kSlots];
  std::uint8_t values_[kSlots];
  std::vector<std::uint32_t> colours_;
  bool initialised_ = false;
};

// A colour table ordered by green, for nearest-entry searches (gif::Distance)
// that start at the colour's green and stop on each side once the green term
// alone exceeds the best distance found. Gives the same entry as a search of
// the whole table: the lowest index among the nearest.
class GreenOrder {
 public:
  void Build(std::span<const std::uint32_t> table);
  // The index in the table; 0 for an empty table.
  std::size_t Nearest(std::uint32_t colour) const;

 private:
  struct Entry {
    std::uint32_t colour;
    std::uint16_t index;
    std::uint8_t green;
  };
  std::vector<Entry> entries_;
  std::uint16_t first_[257] = {};  // per green level: the first entry at or above it
};

// Nearest-entry searches (gif::Distance) for a table that serves many
// colours, such as a photo's: per cell of 16 x 16 x 16 levels, the entries
// that can be nearest to some colour in it, worked out the first time a
// colour of that cell is asked about. An entry whose least distance to the
// cell exceeds the greatest distance of another entry to all of the cell can
// never be nearest there. Gives the same entry as a search of the whole
// table: the lowest index among the nearest.
class CellCandidates {
 public:
  // Forgets the cells worked out for the table before.
  void Reset(std::span<const std::uint32_t> table);
  // The index in the table; 0 for an empty table.
  std::size_t Nearest(std::uint32_t colour);

 private:
  static constexpr int kLevelBits = 4;  // per channel: 16 cells of 16 levels
  static constexpr std::uint32_t kCells = 1u << (3 * kLevelBits);
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;
  void WorkOut(std::uint32_t cell);
  std::vector<std::uint32_t> table_;
  std::vector<std::uint32_t> first_ = std::vector<std::uint32_t>(kCells, kUnknown);
  std::vector<std::uint32_t> end_ = std::vector<std::uint32_t>(kCells, 0);
  struct Candidate {
    std::uint32_t colour, index;
  };
  std::vector<Candidate> candidates_;  // per cell worked out: its entries
  std::vector<std::uint32_t> worked_out_;  // cells to forget on Reset
};

// Exact counts of colours, in an open-addressed hash of 2^slot_bits slots,
// for up to `max_colours` distinct colours; colours past that are not counted.
class ColourCounts {
 public:
  ColourCounts(int slot_bits, std::size_t max_colours)
      : slots_(1u << slot_bits),
        slot_bits_(slot_bits),
        max_colours_(max_colours),
        keys_(slots_, kNoColour),
        counts_(slots_, 0) {}
  void Clear();
  // False when `colour` is new and max_colours are counted already.
  bool Add(std::uint32_t colour, std::uint32_t count);
  // The colours with at least `min_count` pixels, most frequent first, at
  // most `limit` of them.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> Popular(std::uint64_t min_count,
                                                                std::size_t limit) const;
  // All colours counted with their counts, by colour.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> Sorted() const;

 private:
  std::uint32_t slots_;
  int slot_bits_;
  std::size_t max_colours_;
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint64_t> counts_;
  std::vector<std::uint32_t> used_;  // slots in use
};

// Median cut over a 15-bit histogram, with a nearest-colour cache per 15-bit
// cell. Colours that cover flat areas get exact entries of their own. Where
// the colours fall into fewer cells than the table has entries, the colours
// of smooth ramps leave their cells for bins of their own: a cell spans 8
// levels per channel, and one entry per cell shows a ramp in bands that
// wide. The table in use is kept while its error on a new frame stays close
// to that of a fresh table.
class Quantiser {
 public:
  Quantiser();
  // Builds (or keeps) the table for the pixels where `use` is true (all
  // pixels when `use` is empty); at most `max_colours` entries.
  void Prepare(std::span<const std::uint32_t> pixels, std::span<const std::uint8_t> use,
               int max_colours);
  // The same for the pixels of `runs` (in order, not overlapping).
  void PrepareRuns(std::span<const std::uint32_t> pixels, std::span<const PixelRun> runs,
                   int max_colours);
  const std::vector<std::uint32_t>& palette() const { return palette_; }
  // The 15-bit cells the last Prepare counted, its flat colours aside.
  std::size_t cells_used() const { return cells_used_; }
  // Changes whenever the table does.
  std::uint64_t generation() const { return generation_; }
  // Entries of the quantiser's table for colours, with caches of its own,
  // so that each thread of a split pass looks entries up without touching
  // another's caches. The quantiser's table must not change while a Lookup
  // is in use; it is followed anew by the first look-up after a change.
  class Lookup {
   public:
    // The entry nearest to the centre of the colour's 15-bit cell, cached
    // per cell.
    std::uint8_t CellEntry(const Quantiser& quantiser, std::uint32_t colour) {
      Follow(quantiser);
      std::uint16_t& cached = cell_cache_[Cell(colour)];
      if (cached == kUnknown) cached = quantiser.NearestToCell(Cell(colour));
      return static_cast<std::uint8_t>(cached);
    }
    // The entry nearest to the colour itself (CellEntry answers for the
    // centre of its 15-bit cell, a few levels off), cached per colour.
    std::uint8_t NearestEntry(const Quantiser& quantiser, std::uint32_t colour);

   private:
    static constexpr int kNearSlotBits = 14;  // colours cached by NearestEntry
    void Follow(const Quantiser& quantiser) {
      if (following_ != &quantiser || generation_ != quantiser.generation_) Restart(quantiser);
    }
    void Restart(const Quantiser& quantiser);
    const Quantiser* following_ = nullptr;
    std::uint64_t generation_ = 0;
    std::vector<std::uint16_t> cell_cache_;
    CellCandidates candidates_;
    std::vector<std::uint32_t> near_key_;  // direct-mapped by HashSlot
    std::vector<std::uint8_t> near_index_;
  };

  // Histogram entries per 15-bit cell: a pixel count and channel sums.
  struct Cell32 {
    std::uint32_t count, r, g, b;
  };
  struct Cell64 {
    std::uint64_t count, r, g, b;
  };

 private:
  static constexpr std::uint16_t kUnknown = 0xFFFF;
  static constexpr std::uint32_t kCells = 1u << 15;  // 5 bits per channel
  static std::uint32_t Cell(std::uint32_t c) {
    return ((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x001F);
  }
  std::uint16_t NearestToCell(std::uint32_t cell) const;
  struct Bin {
    std::uint32_t cell;
    std::uint32_t count;
    std::uint64_t r, g, b;
    double mean[3];  // per channel; set by MedianCut, which sorts by them
  };
  // The phases of Prepare.
  std::uint64_t CountColours(std::span<const std::uint32_t> pixels, std::span<const PixelRun> runs);
  void ReserveFlatColours(std::uint64_t used_pixels, int max_colours);
  void SplitRampColours(std::span<const std::uint32_t> pixels, std::span<const PixelRun> runs);
  void FindRamps(std::span<const std::uint32_t> pixels, std::span<const PixelRun> runs);
  using ColourCount = std::pair<std::uint32_t, std::uint64_t>;
  void KeepWellShownCells(std::vector<ColourCount>& colours);
  void MoveIntoRampBins(std::vector<ColourCount>& colours);
  std::vector<std::uint32_t> MedianCut(int max_colours, double& error);
  void RefineOnce(std::vector<std::uint32_t>& fresh);
  bool KeepsCurrentTable(double fresh_error, int max_colours);
  static std::uint32_t MeanColour(const Bin& b);
  // All zero between calls of CountColours, which clears only the cells it
  // touched (listed in touched_, a bit per cell) instead of all 32768.
  std::vector<Cell32> cells_;
  std::vector<std::uint64_t> touched_;
  bool cells_clear_ = true;   // false while counting, and after a count that did not finish
  std::vector<Cell64> wide_;  // only for areas beyond 2^24 pixels
  std::vector<std::uint16_t> cache_;
  std::vector<std::uint32_t> palette_;
  GreenOrder order_;        // palette_ by green
  GreenOrder fresh_order_;  // a candidate table by green
  std::vector<Bin> bins_;
  // The colours of runs (flat areas): 4096 slots, at most three quarters
  // full, so that probes stay short.
  ColourCounts runs_{12, 3072};
  std::size_t cells_used_ = 0;
  // Some bins hold ramp colours rather than a cell (SplitRampColours).
  bool ramp_bins_ = false;
  ColourCounts colour_counts_{13, 4096};  // ramp colours: at most half full
  std::vector<PixelRun> ramps_;          // FindRamps' pixels of smooth ramps
  std::vector<std::uint32_t> reserved_;  // exact entries for flat colours
  std::vector<PixelRun> runs_of_use_;    // Prepare's `use` as runs
  std::uint64_t generation_ = 0;
};

}  // namespace orvamy::gif
