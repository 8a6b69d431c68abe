/*
 * Tests for BMP support: computing a layout from width, height and bits per pixel, building the
 * 54-byte headers, encoding 24-bit pixels into a fresh or reused buffer, and decoding 24- and
 * 32-bit files stored bottom-up or top-down. Worked sizes pin the row padding and file length.
 * Hand-built 32-bit files and mutated good files exercise the decoder. ParseBmpHeader is checked
 * to judge a file from its headers alone, before any pixel is present.
 */
#include "capture/bmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace orvamy {
namespace {

// Little-endian read. The top byte is widened to uint32 before the 24-bit shift, because an
// int-promoted byte of 0x80 or more shifted by 24 would overflow int.
std::uint32_t Read32(const ByteArray& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint32_t Read16(const ByteArray& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

// A worked case: the input size and depth, and the row stride, pixel-data size and total file
// length expected for them.
struct LayoutCase {
  std::int32_t width, height;
  int bpp;
  std::uint32_t row_bytes, image_size, file_size;
};

class BmpLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(BmpLayoutTest, HeadersMatchTheCaptureLayout) {
  const LayoutCase& c = GetParam();
  const auto layout = ComputeBmpLayout(c.width, c.height, c.bpp);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->row_bytes, c.row_bytes);
  EXPECT_EQ(layout->image_size, c.image_size);
  EXPECT_EQ(layout->file_size, c.file_size);

  const ByteArray image = BuildBmpFileImage(*layout);
  ASSERT_EQ(image.size(), c.file_size);
  EXPECT_EQ(image[0], 'B');
  EXPECT_EQ(image[1], 'M');
  EXPECT_EQ(Read32(image, 2), c.file_size);  // bfSize is the length of the image
  // Bytes 6 to 13: four zero reserved bytes, then the pixel offset 0x36, which is 54, right after
  // the two headers.
  const std::uint8_t fixed[] = {0, 0, 0, 0, 0x36, 0, 0, 0};
  EXPECT_EQ(std::memcmp(image.data() + 6, fixed, 8), 0);
  // The info header is the 40-byte form, with one colour plane and the requested bit depth stored
  // as 16-bit fields.
  EXPECT_EQ(Read32(image, 14), 40u);
  EXPECT_EQ(Read32(image, 18), static_cast<std::uint32_t>(c.width));
  EXPECT_EQ(Read32(image, 22), static_cast<std::uint32_t>(c.height));
  EXPECT_EQ(Read16(image, 26), 1u);
  EXPECT_EQ(Read16(image, 28), static_cast<std::uint32_t>(c.bpp));
  // The six remaining 32-bit fields, bytes 30 to 53, are all written as zero.
  for (std::size_t at = 30; at < 54; at += 4) EXPECT_EQ(Read32(image, at), 0u) << at;
}

// Rows are padded to a multiple of 4 bytes, and 54 header bytes are added to the pixel data. For
// 350 at 24 bits: 1050 bytes pad to 1052, times 250 rows is 263000, plus 54 is 263054. For 351:
// 1053 bytes pad to 1056. For 3x2: 9 bytes pad to 12, giving 24 and 78.
INSTANTIATE_TEST_SUITE_P(WorkedSizes, BmpLayoutTest,
                         testing::Values(LayoutCase{350, 250, 32, 1400, 350000, 350054},
                                         LayoutCase{350, 250, 24, 1052, 263000, 263054},
                                         LayoutCase{351, 250, 24, 1056, 264000, 264054},
                                         LayoutCase{3, 2, 24, 12, 24, 78},
                                         LayoutCase{1, 1, 32, 4, 4, 58}));

// Zero or negative sizes, depths of 0 or above 32, and sizes whose byte counts leave 32 bits are
// refused.
TEST(BmpLayout, RefusesSizesOutsideTheDomain) {
  const struct {
    std::int32_t w, h;
    int bpp;
  } refused[] = {{0, 10, 24},         {10, 0, 24},         {-1, 10, 24},
                 {10, -5, 24},        {10, 10, 0},         {10, 10, 33},
                 {67108864, 1, 32},   // the row alone leaves the 32-bit range
                 {32627, 32627, 32},  // the image does
                 {46341, 46341, 8}};
  for (const auto& r : refused) {
    EXPECT_FALSE(ComputeBmpLayout(r.w, r.h, r.bpp)) << r.w << "x" << r.h << "@" << r.bpp;
  }
}

// Packs each pixel as 0xRRGGBB from x and y. Large x or x+y spill into the next channel, but the
// mask keeps 24 bits, so every value is one a 24-bit file can carry.
Picture Gradient(std::int32_t w, std::int32_t h) {
  Picture p{w, h, {}};
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      p.pixels.push_back(static_cast<std::uint32_t>((x * 40) << 16 | (y * 30) << 8 | (x + y)) & 0xFFFFFFu);
  return p;
}

TEST(Bmp, Encode24DecodesBackExactly) {
  // Width 351 gives 1053 bytes per row and so 3 padding bytes, a case the small widths do not
  // reach.
  for (const auto& [w, h] : {std::pair{1, 1}, {3, 2}, {5, 7}, {351, 3}}) {
    const Picture original = Gradient(w, h);
    const ByteArray file = EncodeBmp24(original);
    ASSERT_EQ(Read16(file, 28), 24u);
    const auto decoded = DecodeBmp(file);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels, original.pixels) << w << "x" << h;
  }
}

// Writes a 32-bit image by hand, bottom-up or top-down, with an alpha byte.
ByteArray Make32(const Picture& p, bool top_down) {
  // Reuses the 24-bit-free header path at 32 bits. For top-down, the height field at bytes 22 to
  // 25 is rewritten as the negated height, little-endian.
  const auto layout = *ComputeBmpLayout(p.width, p.height, 32);
  ByteArray file = BuildBmpFileImage(layout);
  if (top_down) {
    const auto h = static_cast<std::uint32_t>(-p.height);
    for (int i = 0; i < 4; ++i) file[22 + i] = static_cast<std::uint8_t>(h >> (8 * i));
  }
  for (std::int32_t y = 0; y < p.height; ++y) {
    // Bottom-up files store the last picture row first.
    const std::int32_t row = top_down ? y : p.height - 1 - y;
    for (std::int32_t x = 0; x < p.width; ++x) {
      // Each 32-bit pixel is blue, green, red, then a fourth byte the decoder must ignore.
      std::uint8_t* px = file.data() + 54 + row * layout.row_bytes + x * 4;
      const std::uint32_t c = p.At(x, y);
      px[0] = static_cast<std::uint8_t>(c);
      px[1] = static_cast<std::uint8_t>(c >> 8);
      px[2] = static_cast<std::uint8_t>(c >> 16);
      px[3] = 0xAB;  // ignored
    }
  }
  return file;
}

TEST(Bmp, Decodes32BitBottomUpAndTopDown) {
  const Picture p = Gradient(4, 3);
  for (const bool top_down : {false, true}) {
    const auto decoded = DecodeBmp(Make32(p, top_down));
    ASSERT_TRUE(decoded) << top_down;
    EXPECT_EQ(decoded->height, 3);
    EXPECT_EQ(decoded->pixels, p.pixels) << "top_down=" << top_down;
  }
}

// Rows are read and written a word at a time with a byte-wise tail, into
// buffers that may hold an older frame: every width up to 9 meets each tail,
// and each pixel and padding byte is checked at its place in the file.
TEST(Bmp, EveryWidthKeepsEachPixelAtItsPlace) {
  // Up to 13: rows read four pixels at a time, more than once, with each
  // kind of tail.
  for (std::int32_t w = 1; w <= 13; ++w) {
    const Picture p = Gradient(w, 3);
    const auto layout = *ComputeBmpLayout(w, 3, 24);
    // The target buffer starts empty, smaller than the headers (20) or larger than any file here
    // (4096), all filled with 0xEE. EncodeBmp24Into must resize it and overwrite every byte.
    for (const std::size_t old_size : {std::size_t{0}, std::size_t{20}, std::size_t{4096}}) {
      ByteArray file(old_size, 0xEE);  // a reused buffer with stale bytes
      ASSERT_TRUE(EncodeBmp24Into(p, file));
      ASSERT_EQ(file.size(), layout.file_size);
      EXPECT_EQ(file, EncodeBmp24(p)) << w << " after " << old_size;
      for (std::int32_t y = 0; y < 3; ++y) {
        // With height 3 stored bottom-up, picture row y sits at file row 2 - y.
        const std::uint8_t* row = file.data() + 54 + static_cast<std::size_t>(2 - y) * layout.row_bytes;
        for (std::int32_t x = 0; x < w; ++x) {
          const std::uint8_t* px = row + 3 * x;
          EXPECT_EQ(px[0] | px[1] << 8 | px[2] << 16, static_cast<int>(p.At(x, y))) << w << ":" << x;
        }
        // After the 3*w pixel bytes the row is zero-padded. For w = 5: 15 bytes, a stride of 16,
        // one zero byte.
        for (std::size_t pad = 3 * static_cast<std::size_t>(w); pad < layout.row_bytes; ++pad) {
          EXPECT_EQ(row[pad], 0) << w << " padding " << pad;
        }
      }
    }
    const auto decoded24 = DecodeBmp(EncodeBmp24(p));
    ASSERT_TRUE(decoded24);
    EXPECT_EQ(decoded24->pixels, p.pixels) << w;
    for (const bool top_down : {false, true}) {
      const auto decoded32 = DecodeBmp(Make32(p, top_down));
      ASSERT_TRUE(decoded32);
      EXPECT_EQ(decoded32->pixels, p.pixels) << w << " top_down=" << top_down;
    }
  }
}

// Preparing a 9000-byte stale buffer for 351x2 (stride 1056, file 2166) must shrink it to the
// built size with identical first 54 bytes.
TEST(Bmp, PreparedImagesHaveTheHeadersOfBuiltOnes) {
  const auto layout = *ComputeBmpLayout(351, 2, 24);
  ByteArray reused(9000, 0xEE);
  ASSERT_TRUE(PrepareBmpFileImage(reused, layout));
  const ByteArray built = BuildBmpFileImage(layout);
  ASSERT_EQ(reused.size(), built.size());
  EXPECT_TRUE(std::equal(built.begin(), built.begin() + 54, reused.begin()));
}

// Each mutation of a valid 4x3 file must make DecodeBmp give nothing.
TEST(Bmp, RejectsBrokenImages) {
  const ByteArray good = EncodeBmp24(Gradient(4, 3));
  auto broken = [&](auto mutate) {
    ByteArray b = good;
    mutate(b);
    return DecodeBmp(b).has_value();
  };
  EXPECT_FALSE(DecodeBmp({}));
  EXPECT_FALSE(broken([](ByteArray& b) { b[0] = 'X'; }));
  EXPECT_FALSE(broken([](ByteArray& b) { b.resize(b.size() - 1); }));  // truncated rows
  // Cut to 40 bytes, inside the headers.
  EXPECT_FALSE(broken([](ByteArray& b) { b.resize(40); }));
  EXPECT_FALSE(broken([](ByteArray& b) { b[28] = 16; }));              // 16 bits per pixel
  EXPECT_FALSE(broken([](ByteArray& b) { b[30] = 1; }));               // compressed
  // Width set to 0x7FFFFFFF.
  EXPECT_FALSE(broken([](ByteArray& b) { b[18] = 0xFF; b[19] = 0xFF; b[20] = 0xFF; b[21] = 0x7F; }));
  EXPECT_FALSE(broken([](ByteArray& b) { b[10] = 0xFF; b[11] = 0xFF; }));  // pixels beyond the end
  // Height set to 0x80000000, the most negative 32-bit value, whose negation as a top-down height
  // has no int32 form.
  EXPECT_FALSE(broken([](ByteArray& b) { b[22] = 0; b[23] = 0; b[24] = 0; b[25] = 0x80; }));
}

// ParseBmpHeader needs only the first kBmpPixelOffset bytes and reports the file size they imply.
// ParseBmp also needs the pixels.
TEST(Bmp, HeadersAloneTellWhatTheFileMustHold) {
  const ByteArray good = EncodeBmp24(Gradient(5, 3));
  const std::span<const std::uint8_t> headers(good.data(), kBmpPixelOffset);
  const auto header = ParseBmpHeader(headers);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 5);
  EXPECT_EQ(header->height, 3);
  EXPECT_EQ(header->bits_per_pixel, 24);
  EXPECT_EQ(header->FileSize(), good.size());
  EXPECT_FALSE(ParseBmp(headers));  // the pixels are still missing
  EXPECT_FALSE(ParseBmpHeader(headers.first(kBmpPixelOffset - 1)));

  // A huge image is judged by its 54 bytes, with none of its pixels there.
  ByteArray huge = good;
  huge.resize(kBmpPixelOffset);
  // 30000 pixels at 24 bits is a 90000-byte row, already a multiple of 4. The negative height
  // marks top-down and is reported as 20000 rows, so the file must hold 54 + 1,800,000,000 bytes.
  const std::int32_t width = 30000, height = -20000;  // top-down
  std::memcpy(huge.data() + 18, &width, 4);
  std::memcpy(huge.data() + 22, &height, 4);
  const auto big = ParseBmpHeader(huge);
  ASSERT_TRUE(big);
  EXPECT_TRUE(big->top_down);
  EXPECT_EQ(big->height, 20000);
  EXPECT_EQ(big->FileSize(), 54u + 90000u * 20000u);

  ByteArray past = good;
  // An offset of 53 would overlap the 54 header bytes, so it is refused.
  past[10] = 53;  // the pixels would start inside the headers
  EXPECT_FALSE(ParseBmpHeader(past));
}

}  // namespace
}  // namespace orvamy
