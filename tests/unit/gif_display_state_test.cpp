// The display state's marks: a pixel of a fresh state (showing black) may stay
// exactly when its distance to black is within the bound its neighbourhood
// allows, and the bound kept for it is NeighbourhoodBound's. The marking runs
// several pixels at a time; odd widths and every kind of contrast check its
// edges and tails against the one-pixel definition. A written frame may be
// taken in while the next picture is marked, with the same result.
#include "output/gif/gif_frame_diff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "output/gif/gif_palette.h"

namespace orvamy::gif {
namespace {

// Dark colours whose distances to black and to each other straddle the
// flat threshold and the bounds; now and then a flat patch, now and then a
// bright pixel whose contrast saturates.
std::vector<std::uint32_t> DarkScene(std::size_t w, std::size_t h, std::mt19937& rng) {
  std::vector<std::uint32_t> screen(w * h);
  std::uniform_int_distribution<int> level(0, 12), kind(0, 9);
  std::uint32_t patch = 0;
  for (auto& c : screen) {
    const int k = kind(rng);
    if (k < 3) {
      c = patch;  // flat runs
    } else if (k == 9) {
      c = 0xFFFFFFu & static_cast<std::uint32_t>(rng());
    } else {
      c = static_cast<std::uint32_t>(level(rng) << 16 | level(rng) << 8 | level(rng));
      patch = c;
    }
  }
  return screen;
}

TEST(GifDisplayState, FreshStateMarksPixelsByTheirOwnNeighbourhoodBound) {
  struct Case {
    std::size_t w, h;
    std::uint32_t ceiling;
  };
  const Case cases[] = {{1, 1, 300},  {2, 5, 300},    {3, 3, 300},   {9, 4, 300},
                        {17, 6, 300}, {33, 7, 300},   {64, 9, 300},  {35, 8, 8191},
                        {35, 8, 9000}, {35, 8, 20},   {35, 8, 0}};
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " ceiling " << c.ceiling);
    const std::vector<std::uint32_t> source = DarkScene(c.w, c.h, rng);
    const std::vector<std::uint32_t> previous(source.size(), 0x010203);
    DisplayState state;
    state.Reset(c.w, c.h);
    state.MarkStale(source, previous, c.ceiling);
    for (std::size_t y = 0; y < c.h; ++y) {
      for (std::size_t x = 0; x < c.w; ++x) {
        const std::size_t i = y * c.w + x;
        const std::uint32_t bound = NeighbourhoodBound(source, c.w, c.h, x, y, c.ceiling);
        const bool may_stay = source[i] == 0 || Distance(source[i], 0) <= bound;
        ASSERT_EQ(state.stale()[i] == kMayStay, may_stay) << "at " << x << "," << y;
        if (!may_stay) {
          ASSERT_EQ(state.bounds()[i], bound) << "at " << x << "," << y;
        }
      }
    }
  }
}

// A recording: each picture changes a few boxes of the last one, is marked
// against what is shown, and a frame writing its stale pixels exactly is
// taken in. Every stale pixel's bound is its own neighbourhood's, while open
// spans of every width, rows left alone and rows marked in part follow each
// other, so that distances kept from one row for the next (or from the
// picture before) are used only where they still apply.
TEST(GifDisplayState, EveryPictureOfARecordingGetsTheBoundsOfItsOwnNeighbourhoods) {
  const std::size_t w = 64, h = 48;
  std::vector<std::uint32_t> palette;
  for (std::uint32_t k = 0; k < 12; ++k) palette.push_back(k * 0x030201u + (k % 4) * 0x100000u);
  std::mt19937 rng(21);
  std::uniform_int_distribution<std::size_t> colour(0, palette.size() - 1);
  std::vector<std::uint8_t> picture(w * h);
  for (auto& p : picture) p = static_cast<std::uint8_t>(colour(rng));
  const auto colours = [&] {
    std::vector<std::uint32_t> out(picture.size());
    for (std::size_t i = 0; i < picture.size(); ++i) out[i] = palette[picture[i]];
    return out;
  };
  for (const std::uint32_t ceiling : {300u, 20u}) {
    SCOPED_TRACE(testing::Message() << "ceiling " << ceiling);
    DisplayState state;
    state.Reset(w, h);
    std::vector<std::uint32_t> previous(w * h, 0);
    std::size_t checked = 0;
    for (int n = 0; n < 40; ++n) {
      SCOPED_TRACE(testing::Message() << "picture " << n);
      // A few boxes of new colours: narrow, wide, a row, a column.
      for (int b = 0; b < 3; ++b) {
        const std::size_t x0 = rng() % w, y0 = rng() % h;
        const std::size_t bw = 1 + rng() % (b == 0 ? w : 8), bh = 1 + rng() % (b == 1 ? h : 4);
        for (std::size_t y = y0; y < std::min(h, y0 + bh); ++y) {
          for (std::size_t x = x0; x < std::min(w, x0 + bw); ++x) picture[y * w + x] = static_cast<std::uint8_t>(colour(rng));
        }
      }
      const std::vector<std::uint32_t> source = colours();
      const PixelBox box = state.MarkStale(source, previous, ceiling);
      for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
          if (state.stale()[y * w + x] == kMayStay) continue;
          ASSERT_EQ(state.bounds()[y * w + x], NeighbourhoodBound(source, w, h, x, y, ceiling))
              << "at " << x << "," << y;
          ++checked;
        }
      }
      if (!box.empty()) {
        // The stale pixels in their own colours, the rest transparent.
        IndexedFrame frame;
        frame.left = static_cast<std::uint16_t>(box.x0);
        frame.top = static_cast<std::uint16_t>(box.y0);
        frame.width = static_cast<std::uint16_t>(box.width());
        frame.height = static_cast<std::uint16_t>(box.height());
        frame.palette = palette;
        frame.transparent = static_cast<int>(palette.size());
        frame.palette.push_back(0);
        for (std::size_t y = box.y0; y < box.y1; ++y) {
          for (std::size_t x = box.x0; x < box.x1; ++x) {
            const std::size_t i = y * w + x;
            frame.indices.push_back(state.stale()[i] == kMayStay ? static_cast<std::uint8_t>(palette.size())
                                                                  : picture[i]);
          }
        }
        state.Apply(frame, source);
      }
      previous = source;
    }
    EXPECT_GT(checked, w * h);
  }
}

// Distances kept for the next row belong to the picture they were worked out
// for. The first picture's last bounded row (near black, flat) lies just above
// the second picture's first (bright under black): kept, the first
// picture's distances would make that row flat.
TEST(GifDisplayState, NothingIsKeptFromThePictureBefore) {
  const std::size_t w = 40, h = 20;
  std::vector<std::uint32_t> first(w * h, 0), second(w * h, 0);
  std::fill(first.begin(), first.begin() + 10 * w, 0x010101u);
  std::fill(second.begin() + 10 * w, second.end(), 0xC0C0C0u);
  DisplayState state;
  state.Reset(w, h);
  const std::vector<std::uint32_t> black(w * h, 0);
  state.MarkStale(first, black, 300);
  state.MarkStale(second, first, 300);
  for (std::size_t x = 0; x < w; ++x) {
    ASSERT_NE(state.stale()[10 * w + x], kMayStay) << x;
    ASSERT_EQ(state.bounds()[10 * w + x], NeighbourhoodBound(second, w, h, x, 10, 300)) << x;
  }
}

// A frame large enough to be split between two threads is marked exactly as
// on one, also on the row where the halves meet.
TEST(GifDisplayState, TwoThreadsMarkAsOneDoes) {
  const std::size_t w = 1024, h = 513;
  ASSERT_GE(w * h, TwoThreadRows::kMinSplitPixels);
  std::mt19937 rng(8);
  const std::vector<std::uint32_t> source = DarkScene(w, h, rng);
  std::vector<std::uint32_t> previous = source;
  for (std::size_t i = 0; i < previous.size(); i += 7) previous[i] ^= 0x010000;
  DisplayState one, two;
  one.Reset(w, h);
  two.Reset(w, h);
  SerialRows serial;
  TwoThreadRows split;
  const PixelBox a = one.MarkStale(source, previous, 300, serial);
  const PixelBox b = two.MarkStale(source, previous, 300, split);
  EXPECT_EQ(std::tie(a.x0, a.y0, a.x1, a.y1), std::tie(b.x0, b.y0, b.x1, b.y1));
  EXPECT_EQ(one.stale(), two.stale());
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (one.stale()[i] != kMayStay) {
      ASSERT_EQ(one.bounds()[i], two.bounds()[i]) << i;
    }
  }
}

// A written frame over part of the screen: a table of dark colours, some
// pixels transparent (kept as shown), and per pixel bounds when asked for.
IndexedFrame WrittenFrame(std::size_t left, std::size_t top, std::size_t w, std::size_t h,
                          bool with_bounds, std::mt19937& rng) {
  IndexedFrame frame;
  frame.left = static_cast<std::uint16_t>(left);
  frame.top = static_cast<std::uint16_t>(top);
  frame.width = static_cast<std::uint16_t>(w);
  frame.height = static_cast<std::uint16_t>(h);
  for (std::uint32_t k = 0; k < 15; ++k) frame.palette.push_back(k * 0x010101u + (k % 3) * 0x020000u);
  frame.transparent = 15;
  frame.palette.push_back(0);
  std::uniform_int_distribution<int> index(0, 15);
  std::uniform_int_distribution<std::uint32_t> bound(0, 40);
  for (std::size_t i = 0; i < w * h; ++i) {
    frame.written.push_back(static_cast<std::uint8_t>(index(rng)));
    if (with_bounds) frame.bound.push_back(bound(rng));
  }
  frame.indices.assign(w * h, 0);  // what LZW wrote is `written`
  return frame;
}

// Taking a written frame in row by row while the next picture is marked
// leaves the same state as taking it in first: the same marks, bounds and
// shown colours, and the next marking (which reads what each pixel was
// written for and its error then) agrees too.
TEST(GifDisplayState, TakingInWhileMarkingMatchesTakingInFirst) {
  struct Case {
    std::size_t w, h;        // the screen
    std::size_t left, top, fw, fh;  // the written frame
    bool with_bounds;
    bool two_threads;
  };
  const Case cases[] = {
      {40, 30, 0, 0, 40, 30, true, false},
      {40, 30, 5, 7, 21, 9, false, false},
      {1024, 600, 100, 250, 700, 300, true, true},  // the halves meet inside the frame
      {1024, 600, 0, 0, 1024, 200, true, true},      // the frame lies in the first half only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " frame at " << c.left << "," << c.top);
    std::mt19937 rng(11);
    const std::vector<std::uint32_t> first = DarkScene(c.w, c.h, rng);
    std::vector<std::uint32_t> second = first;
    for (std::size_t i = 0; i < second.size(); i += 5) second[i] ^= 0x030100;
    std::vector<std::uint32_t> third = second;
    for (std::size_t i = 0; i < third.size(); i += 3) third[i] ^= 0x000201;
    const IndexedFrame frame = WrittenFrame(c.left, c.top, c.fw, c.fh, c.with_bounds, rng);
    DisplayState apart, fused;
    apart.Reset(c.w, c.h);
    fused.Reset(c.w, c.h);
    SerialRows serial;
    TwoThreadRows two;
    RowSplit& split = c.two_threads ? static_cast<RowSplit&>(two) : serial;
    if (c.two_threads) {
      ASSERT_GE(c.w * c.h, TwoThreadRows::kMinSplitPixels);
    }
    // `frame` was written from `first`; `second` is judged next, then `third`.
    apart.Apply(frame, first, split);
    const PixelBox a = apart.MarkStale(second, first, 300, split);
    const PixelBox b = fused.MarkStale(second, first, 300, split, &frame);
    EXPECT_EQ(std::tie(a.x0, a.y0, a.x1, a.y1), std::tie(b.x0, b.y0, b.x1, b.y1));
    ASSERT_EQ(apart.stale(), fused.stale());
    ASSERT_EQ(apart.shown(), fused.shown());
    for (std::size_t i = 0; i < first.size(); ++i) {
      if (apart.stale()[i] != kMayStay) {
        ASSERT_EQ(apart.bounds()[i], fused.bounds()[i]) << i;
      }
    }
    apart.MarkStale(third, second, 300, split);
    fused.MarkStale(third, second, 300, split);
    ASSERT_EQ(apart.stale(), fused.stale());
  }
}

TEST(GifRowSplit, EveryRowRunsOnceAndFailuresReachTheCaller) {
  TwoThreadRows split;
  for (const std::size_t rows : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
    std::vector<std::atomic<int>> runs(rows);
    split.ForRows(rows, 1000, [&](std::size_t first, std::size_t end, std::size_t part) {
      ASSERT_LT(part, RowSplit::kMaxParts);
      for (std::size_t y = first; y < end; ++y) ++runs[y];
    });
    for (std::size_t y = 0; y < rows; ++y) ASSERT_EQ(runs[y], 1) << rows << " rows, row " << y;
  }
  // Either half failing is thrown on the calling thread, and the split
  // still works afterwards.
  for (const std::size_t failing_part : {0u, 1u}) {
    EXPECT_THROW(split.ForRows(1000, 1000,
                               [&](std::size_t, std::size_t, std::size_t part) {
                                 if (part == failing_part) throw std::runtime_error("no memory");
                               }),
                 std::runtime_error);
  }
  std::atomic<std::size_t> rows_run = 0;
  split.ForRows(1000, 1000, [&](std::size_t first, std::size_t end, std::size_t) { rows_run += end - first; });
  EXPECT_EQ(rows_run, 1000u);
}

}  // namespace
}  // namespace orvamy::gif
