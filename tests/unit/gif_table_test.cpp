// A frame's table and the file's global table: the trim that lets a table
// just past a power of two drop its rarest colours for near ones, the global
// table's order and when it serves a frame, and the frame's reusable memory.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "output/gif/gif_frame.h"
#include "output/gif/gif_global_table.h"
#include "output/gif/gif_palette.h"
#include "output/gif/gif_table_trim.h"

namespace orvamy::gif {
namespace {

constexpr std::uint32_t kBlack = 0x000000, kGrey = 0x808080, kWhite = 0xFFFFFF;

// `many` pixels of each of the first colours and one pixel of each of the rest.
std::vector<std::uint32_t> Pixels(const std::vector<std::uint32_t>& colours, std::size_t common,
                                  std::size_t many) {
  std::vector<std::uint32_t> pixels;
  for (std::size_t k = 0; k < colours.size(); ++k)
    pixels.insert(pixels.end(), k < common ? many : 1, colours[k]);
  return pixels;
}

TEST(GifTableTrim, AnExactTableJustPastAPowerOfTwoGivesUpItsRarestColours) {
  // Five colours and a transparent entry need 8 entries; two colours fewer fit 4.
  const struct Case {
    const char* name;
    std::vector<std::uint32_t> colours;  // the first three common, the others one pixel each
    std::uint32_t limit;
    bool trimmed;
    std::vector<std::uint32_t> kept;
  } cases[] = {
      {"near colours within the limit",
       {kBlack, kGrey, kWhite, 0x010101, 0xFEFEFE},
       9,
       true,
       {kBlack, kGrey, kWhite}},
      {"just beyond the limit", {kBlack, kGrey, kWhite, 0x010101, 0xFEFEFE}, 8, false, {}},
      // 0x040404's nearest is 0x020202, which gives way first and so cannot
      // stand in: black, 144 away, must be within the limit.
      {"a colour left out stands in for none",
       {kBlack, kGrey, kWhite, 0x020202, 0x040404},
       40,
       false,
       {}},
      {"the next nearest within the limit",
       {kBlack, kGrey, kWhite, 0x020202, 0x040404},
       144,
       true,
       {kBlack, kGrey, kWhite}},
      // The rare colours find no stand-in; the common 0x7E7E7E gives way to
      // grey, and so does the last colour tried, 0x828282, equally near.
      {"common colours give way where the rare ones cannot",
       {0x7E7E7E, kGrey, 0x828282, 0x010101, 0xC0C0C0},
       36,
       true,
       {kGrey, 0x010101, 0xC0C0C0}},
      {"three and a transparent entry fit 4 already", {kBlack, kGrey, kWhite}, 1000, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint32_t> pixels = Pixels(c.colours, 3, 10);
    const std::vector<std::uint8_t> must_write(pixels.size(), 1);
    const std::vector<std::uint32_t> limit(pixels.size(), c.limit);
    ExactColours colours;
    colours.Clear();
    for (const std::uint32_t p : pixels) colours.Add(p, kMaxTableEntries);
    TrimScratch scratch;
    EXPECT_EQ(TrimExactColours(colours, TrimPixels{pixels, must_write, limit}, scratch), c.trimmed);
    EXPECT_EQ(colours.colours(), c.trimmed ? c.kept : c.colours);
  }
}

TEST(GifTableTrim, AQuantisedFrameRenumbersTheGivenUpEntriesPixels) {
  const std::vector<std::uint32_t> table = {kBlack, kGrey, kWhite, 0x010101, 0xFEFEFE};
  std::vector<std::uint8_t> indices = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 4, 3};
  std::vector<std::uint32_t> pixels;
  for (const std::uint8_t k : indices) pixels.push_back(table[k]);
  // The last pixel may stay as shown: it neither counts nor changes.
  std::vector<std::uint8_t> must_write(indices.size(), 1);
  must_write.back() = 0;
  const std::vector<std::uint32_t> limit(indices.size(), 9);
  std::array<bool, kMaxTableEntries> used{};
  for (std::size_t k = 0; k < table.size(); ++k) used[k] = true;
  TrimScratch scratch;
  ASSERT_TRUE(
      TrimUsedEntries(table, TrimPixels{pixels, must_write, limit}, indices, used, scratch));
  EXPECT_EQ(indices, (std::vector<std::uint8_t>{0, 0, 0, 1, 1, 1, 2, 2, 2, 0, 2, 3}));
  EXPECT_TRUE(used[0] && used[1] && used[2]);
  EXPECT_FALSE(used[3] || used[4]);
}

TEST(GifTableTrim, LongStretchesOfAnEntryAreRenumberedOnlyWhereTheyMustBeWritten) {
  const std::vector<std::uint32_t> table = {kBlack, kGrey, kWhite, 0x010101, 0xFEFEFE};
  // Flat areas of each entry; 0x010101's is cut by pixels that may stay as
  // shown (of an entry that gives way), and only the pixels of 0x010101 and
  // 0xFEFEFE may move by a level.
  const struct Area {
    std::uint8_t entry;
    std::size_t pixels;
    bool must_write;
    std::uint8_t after;
  } areas[] = {{0, 40, true, 0},  {1, 40, true, 1}, {2, 40, true, 2}, {3, 20, true, 0},
               {4, 3, false, 4}, {3, 20, true, 0}, {4, 5, true, 2}};
  std::vector<std::uint8_t> indices, must_write, expected;
  std::vector<std::uint32_t> pixels, limit;
  for (const Area& area : areas) {
    indices.insert(indices.end(), area.pixels, area.entry);
    must_write.insert(must_write.end(), area.pixels, area.must_write ? 1 : 0);
    expected.insert(expected.end(), area.pixels, area.after);
    pixels.insert(pixels.end(), area.pixels, table[area.entry]);
    limit.insert(limit.end(), area.pixels, area.entry >= 3 ? 9 : 0);
  }
  std::array<bool, kMaxTableEntries> used{};
  for (std::size_t k = 0; k < table.size(); ++k) used[k] = true;
  TrimScratch scratch;
  ASSERT_TRUE(
      TrimUsedEntries(table, TrimPixels{pixels, must_write, limit}, indices, used, scratch));
  EXPECT_EQ(indices, expected);
  EXPECT_TRUE(used[0] && used[1] && used[2]);
  EXPECT_FALSE(used[3] || used[4]);
}

TEST(GifGlobalTable, TheTransparentEntryComesFirstThenTheColoursMostUsed) {
  GlobalTable global;
  EXPECT_TRUE(global.empty());
  EXPECT_FALSE(global.Holds({kBlack}));
  const std::vector<std::uint32_t> colours = {kBlack, kGrey, kWhite};
  const std::vector<std::uint8_t> indices = {1, 1, 1, 2, 2, 0};  // grey, white, black
  global.Adopt(colours, TableSource::kExactColours, 0, indices);
  ASSERT_EQ(global.palette().size(), 4u);
  EXPECT_EQ(global.palette()[1], kGrey);
  EXPECT_EQ(global.palette()[2], kWhite);
  EXPECT_EQ(global.palette()[3], kBlack);
  EXPECT_EQ(global.EntryOfAdopted(0), 3);
  EXPECT_TRUE(global.Holds({kWhite, kBlack}));
  EXPECT_FALSE(global.Holds({kWhite, 0x010101}));
  EXPECT_EQ(global.Top({kGrey, 0x7F7F7F}), 1u);  // the nearest to a colour not in it
  EXPECT_FALSE(global.IsQuantiserTable(0));

  IndexedFrame frame;
  global.UseIn(frame, KeptPixels::kTransparent);
  EXPECT_TRUE(frame.global_table);
  EXPECT_EQ(frame.transparent, 0);
  global.UseIn(frame, KeptPixels::kRewritten);
  EXPECT_EQ(frame.transparent, -1);
}

TEST(GifGlobalTable, ServesAFrameWhoseMissingColoursAreWithinTheirBounds) {
  GlobalTable global;
  global.Adopt(std::vector<std::uint32_t>{kBlack, kWhite}, TableSource::kExactColours, 0,
               std::vector<std::uint8_t>{0, 1});
  const std::vector<std::uint32_t> pixels = {kBlack, 0x010101, kWhite, 0x808080};
  const std::uint32_t near_black = 9;  // Distance(0x010101, black)
  const struct {
    const char* name;
    std::vector<std::uint8_t> must_write;
    std::vector<std::uint32_t> bounds;
    bool serves;
  } cases[] = {
      {"within the bound", {1, 1, 1, 0}, {0, near_black, 0, 0}, true},
      {"beyond the bound", {1, 1, 1, 0}, {0, near_black - 1, 0, 0}, false},
      {"grey far from both must be written", {1, 1, 1, 1}, {0, near_black, 0, 300}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(global.Serves(pixels, c.must_write, c.bounds), c.serves);
  }
}

TEST(GifFrame, ClearingAFrameResetsItsSettingsAndKeepsItsBuffers) {
  IndexedFrame frame;
  frame.width = 7;
  frame.transparent = 3;
  frame.global_table = true;
  frame.indices.assign(1000, 1);
  frame.source.assign(1000, 2);
  frame.written.assign(1000, 3);
  const std::uint8_t* indices = frame.indices.data();
  frame.ClearKeepingMemory();
  EXPECT_EQ(frame.width, 0);
  EXPECT_EQ(frame.transparent, -1);
  EXPECT_FALSE(frame.global_table);
  EXPECT_TRUE(frame.indices.empty() && frame.source.empty() && frame.written.empty());
  EXPECT_GE(frame.source.capacity(), 1000u);
  frame.indices.resize(1000);
  EXPECT_EQ(frame.indices.data(), indices);
}

}  // namespace
}  // namespace orvamy::gif
