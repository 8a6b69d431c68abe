/*
 * Appends GIF89a bytes around the compressed pixels to a caller's vector: AppendHeader once,
 * AppendFrameStart before each frame's image data, AppendTrailer last. Fields are little-endian;
 * colours go out red, green, blue.
 */
#include "output/gif/gif_syntax.h"

#include <span>
#include <string_view>

namespace orvamy::gif {
namespace {

// Low byte first; bits above 0xFFFF are dropped.
void Put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutTable(std::span<const std::uint32_t> table, std::vector<std::uint8_t>& out) {
  for (std::uint32_t c : table) {
    out.push_back(static_cast<std::uint8_t>(c >> 16));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
    out.push_back(static_cast<std::uint8_t>(c));
  }
}

// log2 of a table's entries, minus one: the size field of a table's flags.
int SizeField(std::size_t entries) {
  int bits = 1;
  while ((std::size_t{1} << bits) < entries) ++bits;
  // 256 entries give 7, 4 give 1, and 2 or fewer give 0.
  return bits - 1;
}

}  // namespace

void AppendHeader(std::uint16_t screen_width, std::uint16_t screen_height,
                  std::span<const std::uint32_t> global, std::vector<std::uint8_t>& out) {
  // Byte by byte: GCC 12 misreads range inserts into a cleared vector as
  // overflows (-Wstringop-overflow).
  for (const char c : std::string_view("GIF89a")) out.push_back(static_cast<std::uint8_t>(c));
  Put16(out, screen_width);
  Put16(out, screen_height);
  // 0x80 marks a global table and 0x70 the colour resolution; 256 entries give 0xF7.
  const int flags = global.empty() ? 0x70 : 0xF0 | SizeField(global.size());
  for (const int b : {flags, 0, 0}) out.push_back(static_cast<std::uint8_t>(b));
  PutTable(global, out);
  // NETSCAPE2.0 extension whose sub-block 1 with count 0 loops forever.
  static constexpr std::uint8_t kLoop[] = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                           'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
  for (const std::uint8_t b : kLoop) out.push_back(b);
}

void AppendFrameStart(const IndexedFrame& frame, std::vector<std::uint8_t>& out) {
  const bool clear = frame.transparent >= 0;
  for (const int b : {0x21, 0xF9, 4}) out.push_back(static_cast<std::uint8_t>(b));
  // 0x04 is disposal 1; bit 0 says the transparent index written two fields on is used.
  out.push_back(static_cast<std::uint8_t>(0x04 | (clear ? 1 : 0)));
  Put16(out, frame.delay);
  out.push_back(static_cast<std::uint8_t>(clear ? frame.transparent : 0));
  out.push_back(0);
  out.push_back(0x2C);
  Put16(out, frame.left);
  Put16(out, frame.top);
  Put16(out, frame.width);
  Put16(out, frame.height);
  if (frame.global_table) {
    out.push_back(0);  // no table of its own: the global one
    return;
  }
  // Local table flag and size field: an 8-bit frame writes 0x87.
  out.push_back(static_cast<std::uint8_t>(0x80 | (frame.bits - 1)));
  PutTable(frame.palette, out);
}

void AppendTrailer(std::vector<std::uint8_t>& out) { out.push_back(0x3B); }

}  // namespace orvamy::gif
