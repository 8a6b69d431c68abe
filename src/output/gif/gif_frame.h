#pragma once
// One frame on its way from the frame thread to the writer: a rectangle of
// the logical screen with its colour table, its indices and the freedom the
// LZW encoder has in writing them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/uninitialised.h"
#include "output/gif/gif_lzw.h"

namespace orvamy::gif {

class FrameHead;  // gif_frame_coding.h

constexpr std::uint16_t kMinDelay = 2;  // browsers slow 0 and 1 down to 10

// The largest value of GIF's 16-bit fields: the logical screen's sides, a
// frame's place and size, its delay.
constexpr std::uint16_t kMaxField = 65535;

// A GIF colour table holds at most this many entries (8-bit indices).
constexpr int kMaxTableEntries = 256;

// A table of 1 << BitsFor(n) entries holds n colours (at least 4).
inline int BitsFor(std::size_t entries) {
  int bits = 2;
  while ((std::size_t{1} << bits) < entries) ++bits;
  return bits;
}

// What a frame does with the pixels that may keep what is shown.
enum class KeptPixels {
  kRewritten,    // every pixel is written; the table has no transparent entry
  kTransparent,  // they may be transparent (the table ends with that entry)
};

// One 32-bit value per pixel; resize() leaves new values unset.
using PixelPlane = std::vector<std::uint32_t, UninitialisedAllocator<std::uint32_t>>;
// One byte per pixel, the same way: a recycled frame's planes are cleared and
// grown again for every frame, and each is written whole before it is read.
using BytePlane = UninitialisedBytes;

// The parts of a frame whose memory is worth keeping from frame to frame:
// every field here is cleared, never freed, by Clear() below. A field added
// here without Clear() clearing it fails the size check.
struct FrameBuffers {
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB
  BytePlane indices;
  // Exact frames with transparency: pixels that may be written either way.
  BytePlane either;
  // Quantised frames: the source colours, for lossy matching within `limit`.
  PixelPlane source;
  // Quantised frames: per pixel, the error a stand-in may have (limit) and
  // the error the neighbourhood allows whatever the table (bound).
  PixelPlane limit;
  PixelPlane bound;
  // Filled by LZW: the index each pixel is decoded as (frames that track it).
  BytePlane written;

  void Clear() {
    palette.clear();
    indices.clear();
    either.clear();
    source.clear();
    limit.clear();
    bound.clear();
    written.clear();
  }
};
static_assert(sizeof(FrameBuffers) == 7 * sizeof(std::vector<std::uint8_t>),
              "a new buffer must be cleared by FrameBuffers::Clear");

// The rest of a frame: set afresh for every frame.
struct FrameSettings {
  std::uint16_t screen_width = 0;  // set on the first frame only: write the header
  std::uint16_t screen_height = 0;
  std::uint16_t left = 0, top = 0, width = 0, height = 0;
  std::uint16_t delay = kMinDelay;
  int transparent = -1;
  int bits = 2;  // table of 1 << bits entries
  // `palette` is the file's global table: the first frame writes it in the
  // header, and no frame that uses it carries a table of its own.
  bool global_table = false;
  // Quantised frames whose box spans whole rows: their source colours, read
  // in place in the picture the frame was built from, instead of `source`.
  // The frame stage leaves that picture unchanged until the frame is coded.
  std::span<const std::uint32_t> source_in_place;
  // Large frames: the first head_count indices compressed by the frame
  // thread at the same time as the writer compresses the rest.
  std::size_t head_count = 0;
  std::shared_ptr<FrameHead> head;
  bool finish = false;  // no more frames: end the file
};

struct IndexedFrame : FrameSettings, FrameBuffers {
  // The source colours for lossy matching (empty: none).
  std::span<const std::uint32_t> SourceColours() const {
    return source_in_place.empty() ? std::span<const std::uint32_t>(source) : source_in_place;
  }

  // Called by the thread holding the frame. The encoder's freedom for the
  // indices from `from` on.
  std::optional<LzwChoices> Choices(std::size_t from) {
    const std::span<const std::uint32_t> colours = SourceColours();
    if (colours.empty() && either.empty() && written.empty()) return std::nullopt;
    LzwChoices c;
    c.transparent = transparent;
    if (!written.empty()) c.written = std::span<std::uint8_t>(written).subspan(from);
    if (!limit.empty()) c.limit = std::span<const std::uint32_t>(limit).subspan(from);
    if (!either.empty()) c.either = std::span<const std::uint8_t>(either).subspan(from);
    if (!colours.empty()) {
      c.source = colours.subspan(from);
      c.palette = palette;
    }
    return c;
  }

  // Called by the thread holding the frame. Empties the frame and keeps its
  // buffers' memory for the next one.
  void ClearKeepingMemory() {
    static_cast<FrameSettings&>(*this) = FrameSettings{};
    FrameBuffers::Clear();
  }
};
static_assert(sizeof(IndexedFrame) == sizeof(FrameSettings) + sizeof(FrameBuffers),
              "IndexedFrame's fields belong in FrameSettings or FrameBuffers");

}  // namespace orvamy::gif
