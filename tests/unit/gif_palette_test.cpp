// Colour tables: the nearest-entry searches (by green order, by cells of
// colour) must pick exactly the entry a search of the whole table picks (the
// lowest index among the nearest), since the encoder's output depends on it.
#include "output/gif/gif_palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace orvamy::gif {
namespace {

std::size_t NearestByFullSearch(std::uint32_t c, const std::vector<std::uint32_t>& table) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < table.size(); ++i) {
    if (Distance(c, table[i]) < Distance(c, table[best])) best = i;
  }
  return best;
}

TEST(GifPalette, NearestEntrySearchesFindTheSameEntryAsAFullSearch) {
  struct Case {
    const char* name;
    std::size_t size;
    std::uint32_t mask;  // narrows the colours, so that greens and distances tie
  };
  const Case cases[] = {{"one entry", 1, 0xFFFFFF},
                        {"full table", 255, 0xFFFFFF},
                        {"coarse colours with ties and duplicates", 200, 0xC0C0C0},
                        {"one green level", 64, 0xFF00FF},
                        {"a few entries", 5, 0xF0F0F0}};
  std::mt19937 rng(11);
  // One for all tables: the cells worked out for a table must not outlive it.
  CellCandidates cells;
  for (const Case& c : cases) {
    std::vector<std::uint32_t> table(c.size);
    for (auto& e : table) e = static_cast<std::uint32_t>(rng()) & c.mask;
    GreenOrder order;
    order.Build(table);
    cells.Reset(table);
    for (int k = 0; k < 4000; ++k) {
      const std::uint32_t colour = k < 256 ? (static_cast<std::uint32_t>(k) * 0x010101u) : (static_cast<std::uint32_t>(rng()) & 0xFFFFFFu);
      const std::size_t expected = NearestByFullSearch(colour, table);
      ASSERT_EQ(order.Nearest(colour), expected) << c.name << ", colour " << std::hex << colour;
      ASSERT_EQ(cells.Nearest(colour), expected) << c.name << ", colour " << std::hex << colour;
    }
  }
  GreenOrder empty;
  empty.Build({});
  EXPECT_EQ(empty.Nearest(0x123456), 0u);
  cells.Reset({});
  EXPECT_EQ(cells.Nearest(0x123456), 0u);
}

// The runs of marked pixels the quantised passes walk: every marked pixel in
// exactly one run, runs in order and never touching, whatever the length and
// wherever a run starts or ends against the blocks the search reads at once.
TEST(GifPalette, MarkedRunsCoverExactlyTheMarkedPixels) {
  struct Case {
    const char* name;
    std::size_t size;
    unsigned one_in;  // how rarely the mark changes
  };
  const Case cases[] = {{"empty", 0, 2},
                        {"a few marks", 7, 2},
                        {"a change at every mark", 301, 1},
                        {"runs of a dozen", 4099, 12},
                        {"long runs", 5000, 300}};
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    std::vector<std::uint8_t> marks(c.size);
    std::uint8_t mark = 0;
    for (auto& m : marks) {
      if (rng() % c.one_in == 0) mark = mark ? 0 : static_cast<std::uint8_t>(1 + rng() % 2);
      m = mark;
    }
    std::vector<PixelRun> runs;
    FindMarkedRuns(marks, runs);
    std::vector<std::uint8_t> covered(c.size, 0);
    std::size_t previous_end = 0;
    for (std::size_t k = 0; k < runs.size(); ++k) {
      const PixelRun& r = runs[k];
      ASSERT_LT(r.begin, r.end) << c.name;
      ASSERT_LE(r.end, c.size) << c.name;
      if (k > 0) {
        ASSERT_LT(previous_end, r.begin) << c.name << ": runs out of order or touching";
      }
      previous_end = r.end;
      for (std::size_t i = r.begin; i < r.end; ++i) covered[i] = 1;
    }
    for (std::size_t i = 0; i < c.size; ++i) {
      ASSERT_EQ(covered[i], marks[i] != 0) << c.name << ", mark " << i;
    }
  }
}

// Flat areas in colours a median cut would blend with their neighbours (a
// black terminal next to dark grey text) keep their exact colours.
TEST(GifPalette, ColoursOfFlatAreasGetExactEntries) {
  std::vector<std::uint32_t> pixels;
  std::mt19937 rng(5);
  for (int row = 0; row < 200; ++row) {
    for (int x = 0; x < 300; ++x) {
      std::uint32_t c = 0x000000;                  // the terminal's background
      if (x >= 200) c = 0xF0F0F0;                  // a light panel
      if (x % 6 == 1) c = 0x010101u * static_cast<std::uint32_t>(1 + rng() % 6);  // near-black anti-aliased edges
      if (row >= 150) c = static_cast<std::uint32_t>(rng() & 0xFFFFFF);  // a photo
      pixels.push_back(c);
    }
  }
  Quantiser q;
  q.Prepare(pixels, {}, 255);
  Quantiser::Lookup lookup;
  for (const std::uint32_t flat : {0x000000u, 0xF0F0F0u}) {
    const auto& table = q.palette();
    EXPECT_NE(std::find(table.begin(), table.end(), flat), table.end()) << std::hex << flat;
    EXPECT_EQ(table[lookup.NearestEntry(q, flat)], flat) << std::hex << flat;
  }
  EXPECT_LE(q.palette().size(), 255u);
}

// Each picture is counted on its own: after a picture of many colours, one of
// a few fills as many cells as it does in a quantiser that saw nothing before
// (the cells of the picture before are all cleared, also those counted at
// pixels outside the runs of the next).
TEST(GifPalette, EachPictureIsCountedOnItsOwn) {
  std::mt19937 rng(9);
  std::vector<std::uint32_t> many(200 * 150), few(200 * 150);
  for (std::size_t i = 0; i < few.size(); ++i) {
    few[i] = 0x102030u * static_cast<std::uint32_t>(i % 7);
    // Half of the first picture lies in the same cells as the second's
    // colours, a few levels off them.
    many[i] = i % 2 == 0 ? few[i] + 0x040404u : static_cast<std::uint32_t>(rng() & 0xFFFFFF);
  }
  Quantiser fresh;
  fresh.Prepare(few, {}, 255);
  Quantiser reused;
  reused.Prepare(many, {}, 255);
  ASSERT_GT(reused.cells_used(), 1000u);
  reused.Prepare(few, {}, 255);
  EXPECT_EQ(reused.cells_used(), fresh.cells_used());
  EXPECT_LE(fresh.cells_used(), 7u);
  // The same counts give the same table: the seven colours exactly.
  auto a = reused.palette(), b = fresh.palette();
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
}

// A smooth ramp (more than 32 steps of a level or two, all the same way)
// gets more entries than the cells it falls into; shorter chains, cut by
// jumps, get one per cell. The same whether a colour spans one pixel or
// several, and whether the pixels come as one run or as runs that abut.
TEST(GifPalette, OnlyChainsOfMoreThan32SmallStepsCountAsRamps) {
  const struct Case {
    const char* name;
    std::uint32_t steps;      // per chain, each a level lighter
    std::size_t pixels_each;  // of each colour
    std::size_t run_length;   // runs that abut; 0 for one run
    bool ramp;
  } cases[] = {
      {"33 steps", 33, 1, 0, true},
      {"32 steps", 32, 1, 0, false},
      {"33 steps of wider colours", 33, 3, 0, true},
      {"32 steps of wider colours", 32, 3, 0, false},
      {"33 steps in runs that abut", 33, 1, 7, true},
      {"32 steps in runs that abut", 32, 1, 7, false},
      {"one ramp across the box", 200, 2, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> pixels;
    // Chains of grey from level 10 up, each followed by a jump of 12 levels.
    for (std::uint32_t level = 10; level + c.steps <= 250; level += c.steps + 12) {
      for (std::uint32_t step = 0; step <= c.steps; ++step)
        pixels.insert(pixels.end(), c.pixels_each, 0x010101u * (level + step));
    }
    std::vector<PixelRun> runs;
    const std::size_t length = c.run_length == 0 ? pixels.size() : c.run_length;
    for (std::size_t at = 0; at < pixels.size(); at += length)
      runs.push_back({at, std::min(pixels.size(), at + length)});
    Quantiser q;
    q.PrepareRuns(pixels, runs, 255);
    if (c.ramp) {
      EXPECT_GT(q.palette().size(), q.cells_used());
    } else {
      EXPECT_EQ(q.palette().size(), q.cells_used());
    }
  }
}

}  // namespace
}  // namespace orvamy::gif
