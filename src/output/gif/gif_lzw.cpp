#include "output/gif/gif_lzw.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "output/gif/gif_lzw_coder.h"

namespace orvamy::gif {
namespace {

using lzw::Coder;
using lzw::StringTable;

// A buffer of n elements from memory kept between calls.
template <typename T>
std::span<T> Reused(std::vector<T>& memory, std::size_t n) {
  if (memory.size() < n) memory.resize(n);
  return std::span<T>(memory).first(n);
}

}  // namespace

struct LzwWorkspace::State {
  std::array<StringTable, 3> tables;
  // The ways not coded into the caller's output: their bits and written indices.
  std::array<LzwBits, 2> bits;
  std::array<std::vector<std::uint8_t>, 2> written;
  // The indices with every pixel that shows its very colour transparent.
  std::vector<std::uint8_t> kept_transparent;
};

LzwWorkspace::LzwWorkspace() : state_(std::make_unique<State>()) {}
LzwWorkspace::~LzwWorkspace() = default;

namespace {

template <bool kLossy, bool kWithEither>
void CodeOneWay(StringTable& table, std::span<const std::uint8_t> indices, int min_code_size,
                LzwPart part, const LzwChoices* choices, LzwBits& out) {
  const std::span<std::uint8_t> written = choices ? choices->written : std::span<std::uint8_t>();
  Coder<kLossy, kWithEither> coder(table, out, indices, min_code_size, part, choices, written);
  coder.Begin();
  coder.CodeUpTo(indices.size());
  coder.Finish();
}

// Ways are coded side by side in chunks; after each, a way more than
// kDropShare (1 / n) plus kDropBits behind the shortest stops, and once
// 1 / kDecideShare of the pixels are coded only the shortest goes on. There,
// pixel by pixel (the dearest way to code) must lead all in their own colour
// by more than 1 / kOwnColourFavour, or the latter goes on: it wins most
// frames in the end, often from slightly behind. All kept transparent goes
// on only while it is the shortest: it wins a frame from the start or not at
// all (over the benchmark sequences, letting it run on to the decision while
// behind won no byte and cost up to a sixth of the LZW steps at 350x250).
constexpr std::size_t kChunk = 8192;
constexpr std::uint64_t kDropShare = 200;  // 0.5 %
constexpr std::uint64_t kDropBits = 2048;
constexpr std::size_t kDecideShare = 4;
constexpr std::uint64_t kOwnColourFavour = 200;  // 0.5 %

// Which way to write the pixels that may go either way codes shortest depends
// on the picture: over a moved UI whose rows repeat, every such pixel in its
// own colour keeps the strings of one row useful for the next, where the
// choice pixel by pixel mixes transparent pixels into them; over a glide that
// leaves most of the picture in place, all of them that already show their
// exact colour transparent does best; among many pixels that must stay
// transparent (colours missing from the table), the choice pixel by pixel.
// The three are coded side by side, a way falling clearly behind stops early,
// and the shortest is kept (the first on a tie).
template <bool kLossy>
void CodeThreeWays(LzwWorkspace::State& s, std::span<const std::uint8_t> indices,
                   int min_code_size, LzwPart part, const LzwChoices& choices, LzwBits& out) {
  const std::size_t n = indices.size();
  const bool tell = !choices.written.empty();
  // The other two ways have no either-way freedom: their indices say it all.
  LzwChoices fixed = choices;
  fixed.either = {};
  const std::span<std::uint8_t> own_written = tell ? Reused(s.written[0], n) : std::span<std::uint8_t>();
  const std::span<std::uint8_t> kept_written = tell ? Reused(s.written[1], n) : std::span<std::uint8_t>();
  const std::span<std::uint8_t> kept = Reused(s.kept_transparent, n);
  const auto transparent = static_cast<std::uint8_t>(choices.transparent);
  const auto make_kept_transparent = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      kept[i] = choices.either[i] == kEitherSame ? transparent : indices[i];
    }
  };

  Coder<kLossy, true> by_pixel(s.tables[0], out, indices, min_code_size, part, &choices, choices.written);
  Coder<kLossy, false> own(s.tables[1], s.bits[0], indices, min_code_size, part, &fixed, own_written);
  Coder<kLossy, false> all_kept(s.tables[2], s.bits[1], kept, min_code_size, part, &fixed, kept_written);
  std::array<bool, 3> going{true, true, true};
  const auto totals = [&] {
    return std::array<std::uint64_t, 3>{by_pixel.bit_total(), own.bit_total(), all_kept.bit_total()};
  };

  std::size_t done = std::min(n, kChunk);
  make_kept_transparent(0, done);
  by_pixel.Begin();
  own.Begin();
  all_kept.Begin();
  for (std::size_t from = 0;;) {
    if (going[0]) by_pixel.CodeUpTo(done);
    if (going[1]) own.CodeUpTo(done);
    if (going[2]) all_kept.CodeUpTo(done);
    if (done == n) break;
    const auto bits = totals();
    std::size_t leader = 0;
    while (!going[leader]) ++leader;
    for (std::size_t w = leader + 1; w < 3; ++w) {
      if (going[w] && bits[w] < bits[leader]) leader = w;
    }
    const bool decided = done >= n / kDecideShare;
    if (decided && leader == 0 && going[1] && bits[1] <= bits[0] + bits[0] / kOwnColourFavour) leader = 1;
    for (std::size_t w = 0; w < 3; ++w) {
      const std::uint64_t behind = bits[leader] + bits[leader] / kDropShare + kDropBits;
      if (w != leader && (decided || bits[w] > behind)) going[w] = false;
    }
    if (leader != 2) going[2] = false;
    from = done;
    done = std::min(n, done + kChunk);
    if (going[2]) make_kept_transparent(from, done);
  }
  if (going[0]) by_pixel.Finish();
  if (going[1]) own.Finish();
  if (going[2]) all_kept.Finish();

  const auto bits = totals();
  std::size_t best = 3;
  for (std::size_t w = 0; w < 3; ++w) {
    if (going[w] && (best == 3 || bits[w] < bits[best])) best = w;
  }
  if (best == 0) return;
  std::swap(out, s.bits[best - 1]);
  if (tell) {
    const std::span<std::uint8_t> chosen = best == 1 ? own_written : kept_written;
    std::copy(chosen.begin(), chosen.end(), choices.written.begin());
  }
}

}  // namespace

void EncodeLzw(std::span<const std::uint8_t> indices, int min_code_size, LzwPart part,
               const LzwChoices* choices, LzwBits& out, LzwWorkspace& workspace) {
  LzwWorkspace::State& s = workspace.state();
  const bool lossy = choices && choices->lossy();
  const bool either = choices && choices->has_either() && !indices.empty();
  if (either && lossy) return CodeThreeWays<true>(s, indices, min_code_size, part, *choices, out);
  if (either) return CodeThreeWays<false>(s, indices, min_code_size, part, *choices, out);
  if (lossy) return CodeOneWay<true, false>(s.tables[0], indices, min_code_size, part, choices, out);
  CodeOneWay<false, false>(s.tables[0], indices, min_code_size, part, choices, out);
}

void EncodeLzw(std::span<const std::uint8_t> indices, int min_code_size, LzwPart part,
               const LzwChoices* choices, LzwBits& out) {
  LzwWorkspace workspace;
  EncodeLzw(indices, min_code_size, part, choices, out, workspace);
}

namespace {

// Cuts a byte stream, given piece by piece, into sub-blocks of at most 255
// bytes.
class SubBlocks {
 public:
  explicit SubBlocks(std::vector<std::uint8_t>& out) : out_(out) {}
  void Put(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      if (fill_ == 255 || !open_) {
        length_at_ = out_.size();
        out_.push_back(0);
        fill_ = 0;
        open_ = true;
      }
      const std::size_t n = std::min<std::size_t>(size, 255 - fill_);
      out_.insert(out_.end(), data, data + n);
      fill_ += n;
      out_[length_at_] = static_cast<std::uint8_t>(fill_);
      data += n;
      size -= n;
    }
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::size_t length_at_ = 0;
  std::size_t fill_ = 0;
  bool open_ = false;
};

}  // namespace

void AppendImageData(int min_code_size, const LzwBits& head, LzwBits* tail,
                     std::vector<std::uint8_t>& out) {
  out.push_back(static_cast<std::uint8_t>(min_code_size));
  const std::size_t total = head.byte_count() + (tail ? tail->byte_count() : 0);
  out.reserve(out.size() + total + total / 255 + 4);
  SubBlocks blocks(out);
  const auto whole = static_cast<std::size_t>(head.bit_count / 8);
  const int spare = static_cast<int>(head.bit_count % 8);  // head bits left in its last byte
  blocks.Put(head.bytes.data(), whole);
  if (!tail) {
    if (spare != 0) blocks.Put(head.bytes.data() + whole, 1);
  } else if (spare == 0) {
    blocks.Put(tail->bytes.data(), tail->byte_count());
  } else {
    // One stream: the tail's bits follow the head's last bits directly.
    std::uint32_t carry = head.bytes[whole] & ((1u << spare) - 1);
    const std::size_t tail_bytes = tail->byte_count();
    std::uint8_t* t = tail->bytes.data();
    for (std::size_t k = 0; k < tail_bytes; ++k) {
      const std::uint32_t b = t[k];
      t[k] = static_cast<std::uint8_t>(carry | (b << spare));
      carry = b >> (8 - spare);
    }
    blocks.Put(t, tail_bytes);
    const auto joined_bytes = static_cast<std::size_t>((head.bit_count + tail->bit_count + 7) / 8);
    if (joined_bytes > whole + tail_bytes) {
      const auto last = static_cast<std::uint8_t>(carry);
      blocks.Put(&last, 1);
    }
  }
  out.push_back(0);
}

void AppendLzwImageData(std::span<const std::uint8_t> indices, int min_code_size,
                        std::vector<std::uint8_t>& out, const LzwChoices* choices) {
  LzwBits bits;
  EncodeLzw(indices, min_code_size, LzwPart::kWhole, choices, bits);
  AppendImageData(min_code_size, bits, nullptr, out);
}

}  // namespace orvamy::gif
