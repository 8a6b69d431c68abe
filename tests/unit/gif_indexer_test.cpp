// The indexer's per-pixel passes split between two threads: the frames built
// must be those built on one thread, byte for byte, also where runs of
// pixels to write cross the row where the parts meet and where the box is
// narrower than the screen (its planes are copied rather than read in place).
#include "output/gif/gif_indexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "output/gif/gif_frame_diff.h"
#include "output/gif/gif_row_split.h"

namespace orvamy::gif {
namespace {

constexpr std::size_t kWidth = 1024, kHeight = 540;

// Colours of `levels` per channel: 16 keeps them in a few of the
// quantiser's cells (text-like: nearest entries first), 256 spreads them
// (photo-like: cell entries first). Both have far more than 256 colours.
std::vector<std::uint32_t> Scene(std::mt19937& rng, int levels) {
  std::vector<std::uint32_t> screen(kWidth * kHeight);
  std::uniform_int_distribution<int> level(0, levels - 1), run(1, 12);
  for (std::size_t i = 0; i < screen.size();) {
    const auto c = static_cast<std::uint32_t>(level(rng) << 16 | level(rng) << 8 | level(rng));
    for (int k = run(rng); k > 0 && i < screen.size(); --k) screen[i++] = c;
  }
  return screen;
}

// Marks in runs of random length, and every pixel of the rows around the
// middle of `box`, where the two parts meet: runs cross from one part into
// the other.
std::vector<std::uint8_t> Marks(std::mt19937& rng, const PixelBox& box) {
  std::vector<std::uint8_t> stale(kWidth * kHeight, kMayStay);
  std::uniform_int_distribution<int> run(1, 40), kind(0, 3);
  for (std::size_t i = 0; i < stale.size();) {
    const int drawn = kind(rng);
    const std::uint8_t mark = drawn == 0 ? kMayStay : drawn == 1 ? kStandInShown : kMustWrite;
    for (int k = run(rng); k > 0 && i < stale.size(); --k) stale[i++] = mark;
  }
  const std::size_t middle = box.y0 + box.height() / 2;
  for (std::size_t i = (middle - 1) * kWidth; i < (middle + 1) * kWidth; ++i) stale[i] = kMustWrite;
  return stale;
}

void ExpectSameFrame(const IndexedFrame& one, const IndexedFrame& two, int frame) {
  SCOPED_TRACE(::testing::Message() << "frame " << frame);
  EXPECT_EQ(std::tie(one.left, one.top, one.width, one.height, one.transparent, one.bits,
                     one.global_table),
            std::tie(two.left, two.top, two.width, two.height, two.transparent, two.bits,
                     two.global_table));
  EXPECT_EQ(one.palette, two.palette);
  EXPECT_EQ(one.indices, two.indices);
  EXPECT_EQ(one.either, two.either);
  EXPECT_TRUE(std::ranges::equal(one.SourceColours(), two.SourceColours()));
  EXPECT_EQ(one.limit, two.limit);
  EXPECT_EQ(one.bound, two.bound);
  // The indexer only sizes `written`: LZW fills it.
  EXPECT_EQ(one.written.size(), two.written.size());
}

TEST(GifIndexer, TwoThreadsIndexAsOneDoes) {
  struct Case {
    const char* name;
    int levels;
    bool lossless;
    PixelBox box;  // of the frames after the first
  };
  const PixelBox whole{0, 0, kWidth, kHeight};
  const PixelBox inner{6, 5, kWidth - 10, kHeight - 3};
  const Case cases[] = {
      {"text-like, whole rows", 16, false, whole},
      {"text-like, inner box", 16, false, inner},
      {"photo-like, inner box", 256, false, inner},
      {"photo-like, lossless", 256, true, inner},
  };
  ASSERT_GE(inner.width() * inner.height(), TwoThreadRows::kMinSplitPixels);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(5);
    const std::uint32_t ceiling = c.lossless ? 0 : 300;
    FrameIndexer one(c.lossless), two(c.lossless);
    SerialRows serial;
    TwoThreadRows split;
    std::vector<std::uint32_t> shown;
    for (int f = 0; f < 3; ++f) {
      const std::vector<std::uint32_t> screen = Scene(rng, c.levels);
      IndexedFrame a, b;
      if (f == 0) {
        one.Build(screen, kWidth, kHeight, {}, {}, {}, whole, ceiling, a, serial);
        two.Build(screen, kWidth, kHeight, {}, {}, {}, whole, ceiling, b, split);
      } else {
        const std::vector<std::uint8_t> stale = Marks(rng, c.box);
        std::vector<std::uint32_t> bounds(screen.size());
        std::uniform_int_distribution<std::uint32_t> bound(0, 400);
        for (auto& v : bounds) v = bound(rng);
        // Some pixels show their very colour (either way, the same).
        for (std::size_t i = 0; i < shown.size(); i += 3) shown[i] = screen[i];
        one.Build(screen, kWidth, kHeight, stale, bounds, shown, c.box, ceiling, a, serial);
        two.Build(screen, kWidth, kHeight, stale, bounds, shown, c.box, ceiling, b, split);
      }
      ASSERT_GT(a.palette.size(), 0u);
      ExpectSameFrame(a, b, f);
      shown = screen;
    }
  }
}

}  // namespace
}  // namespace orvamy::gif
