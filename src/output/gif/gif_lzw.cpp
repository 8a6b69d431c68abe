#include "output/gif/gif_lzw.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "output/gif/gif_palette.h"

namespace orvamy::gif {
namespace {

constexpr int kMaxCodeBits = 12;
constexpr std::uint32_t kTableLimit = 1u << kMaxCodeBits;  // 4096 codes
constexpr int kHashBits = 13;                              // twice the table: short probes
constexpr std::uint32_t kHashSize = 1u << kHashBits;
// 2^32 divided by the golden ratio: multiplying by it spreads neighbouring
// keys over the whole hash.
constexpr std::uint32_t kHashMultiplier = 2654435761u;
// A slot holds key << 12 | code. A free slot would be code 4095 continuing
// code 4095, which cannot exist.
constexpr std::uint32_t kFreeSlot = 0xFFFFFFFFu;
constexpr std::uint16_t kNoCode = 0xFFFF;

// Packs codes LSB-first straight into the output's memory, sized up front for
// the longest stream the indices can give. The memory is only ever grown.
class BitWriter {
 public:
  BitWriter(LzwBits& out, std::size_t max_codes) : out_(out) {
    const std::size_t need = max_codes * kMaxCodeBits / 8 + 16;
    if (out_.bytes.size() < need) out_.bytes.resize(need);
    out_.bit_count = 0;
    at_ = out_.bytes.data();
  }
  void Put(std::uint32_t code, int bits) {
    acc_ |= static_cast<std::uint64_t>(code) << count_;
    count_ += bits;
    bit_total_ += static_cast<std::uint64_t>(bits);
    if (count_ >= 32) {
      for (int k = 0; k < 4; ++k) *at_++ = static_cast<std::uint8_t>(acc_ >> (8 * k));
      acc_ >>= 32;
      count_ -= 32;
    }
  }
  std::uint64_t bit_total() const { return bit_total_; }
  void Flush() {
    while (count_ > 0) {
      *at_++ = static_cast<std::uint8_t>(acc_);
      acc_ >>= 8;
      count_ -= 8;
    }
    count_ = 0;
    acc_ = 0;
    out_.bit_count = bit_total_;
  }

 private:
  LzwBits& out_;
  std::uint8_t* at_ = nullptr;
  std::uint64_t acc_ = 0;
  std::uint64_t bit_total_ = 0;
  int count_ = 0;
};

// The encoder's dictionary: the code of each string it knows, found by
// (prefix code << 8 | next index) in an open-addressed hash whose slots hold
// key and code in one word, so that a probe reads one small array. For lossy
// matching it also lists the strings that continue each code (those whose
// last index may stand in), each entry carrying the colour the string ends
// in, so that a walk reads one entry per string.
class StringTable {
 public:
  struct Child {
    std::uint32_t colour;
    std::uint16_t next_sibling;
  };

  // A fresh table for codes of min_code_size: the single indices only.
  void Start(int min_code_size, bool lists) {
    min_code_size_ = min_code_size;
    lists_ = lists;
    for (std::uint32_t c = 0; c < (1u << min_code_size); ++c) last_index_[c] = static_cast<std::uint8_t>(c);
    Clear();
  }
  // Forgets every string learnt, as the decoder does at a clear code.
  void Clear() {
    slots_.fill(kFreeSlot);
    if (lists_) first_child_.fill(kNoCode);
    bits_ = min_code_size_ + 1;
    next_ = (1u << min_code_size_) + 2;
  }

  // The slot of `key`: where it is, or the free slot where it would go.
  std::uint32_t Find(std::uint32_t key, bool& found) const {
    std::uint32_t slot = (key * kHashMultiplier) >> (32 - kHashBits);
    for (;;) {
      const std::uint32_t v = slots_[slot];
      if (v == kFreeSlot) break;
      if ((v >> 12) == key) {
        found = true;
        return slot;
      }
      slot = (slot + 1) & (kHashSize - 1);
    }
    found = false;
    return slot;
  }
  std::uint32_t CodeAt(std::uint32_t slot) const { return slots_[slot] & 0xFFFu; }

  // After each code the decoder learns one entry (one code late) and widens
  // its codes as soon as its next free code no longer fits: keep in step.
  // `stand_in_colour`: the colour the new string ends in, listed for lossy
  // matching; nullptr where it may not stand in.
  void Learn(std::uint32_t slot, std::uint32_t key, const std::uint32_t* stand_in_colour) {
    slots_[slot] = key << 12 | next_;
    last_index_[next_] = static_cast<std::uint8_t>(key & 0xFF);
    if (stand_in_colour) {
      const std::uint32_t parent = key >> 8;
      children_[next_] = Child{*stand_in_colour, first_child_[parent]};
      first_child_[parent] = static_cast<std::uint16_t>(next_);
    }
    Advance();
  }
  // The entry the decoder learns from the last code, which nothing follows.
  void LearnNothing() {
    if (!Full()) Advance();
  }

  bool Full() const { return next_ >= kTableLimit; }
  int code_bits() const { return bits_; }
  std::uint8_t LastIndex(std::uint32_t code) const { return last_index_[code]; }
  std::uint16_t FirstChild(std::uint32_t code) const { return first_child_[code]; }
  const Child& ChildAt(std::uint16_t code) const { return children_[code]; }

 private:
  void Advance() {
    if (next_ == (1u << bits_) && bits_ < kMaxCodeBits) ++bits_;
    ++next_;
  }

  std::array<std::uint32_t, kHashSize> slots_{};
  std::array<std::uint16_t, kTableLimit> first_child_{};
  std::array<Child, kTableLimit> children_{};
  std::array<std::uint8_t, kTableLimit> last_index_{};
  int min_code_size_ = 2;
  int bits_ = 3;
  std::uint32_t next_ = 0;
  bool lists_ = false;
};

// One way of coding a run of indices, resumable: Begin, CodeUpTo as often as
// wanted, Finish. Built once per kind of freedom, so the loop over the indices
// carries no tests for freedoms the frame does not have.
template <bool kLossy, bool kWithEither>
class Coder {
 public:
  Coder(StringTable& table, LzwBits& out, std::span<const std::uint8_t> indices, int min_code_size,
        LzwPart part, const LzwChoices* choices, std::span<std::uint8_t> written)
      // At most one code per index, a clear code per full table and three more.
      : table_(table),
        writer_(out, indices.size() + indices.size() / 1024 + 8),
        indices_(indices),
        choices_(choices),
        written_(written),
        clear_code_(1u << min_code_size),
        last_code_(part == LzwPart::kHead ? clear_code_ : clear_code_ + 1),
        transparent_(kWithEither ? static_cast<std::uint32_t>(choices->transparent) : 0),
        part_(part) {
    table_.Start(min_code_size, kLossy);
  }

  void Begin() {
    if (part_ != LzwPart::kTail) writer_.Put(clear_code_, table_.code_bits());
    if (indices_.empty()) {
      writer_.Put(last_code_, table_.code_bits());
      writer_.Flush();
      return;
    }
    prefix_ = StartString(0);
    Wrote(0, prefix_);
    at_ = 1;
  }

  // Codes the indices from where the last call stopped up to `end`.
  void CodeUpTo(std::size_t end) {
    for (std::size_t i = at_; i < end; ++i) CodeOne(i);
    at_ = std::max(at_, end);
  }

  void Finish() {
    if (indices_.empty()) return;
    writer_.Put(prefix_, table_.code_bits());
    // The decoder still learns an entry from that last code: the code after
    // it comes at the width that follows.
    table_.LearnNothing();
    writer_.Put(last_code_, table_.code_bits());
    writer_.Flush();
  }

  std::uint64_t bit_total() const { return writer_.bit_total(); }

 private:
  bool MayStay(std::size_t i) const { return kWithEither && choices_->either[i] != 0; }
  void Wrote(std::size_t i, std::uint32_t index) {
    if (!written_.empty()) written_[i] = static_cast<std::uint8_t>(index);
  }

  void CodeOne(std::size_t i) {
    const std::uint32_t index = indices_[i];
    const std::uint32_t key = (prefix_ << 8) | index;
    bool found = false;
    const std::uint32_t slot = table_.Find(key, found);
    if (found) {
      prefix_ = table_.CodeAt(slot);
      if (kWithEither && choices_->either[i] == kEitherSame && index != transparent_) {
        // Both values continue the string: take the one that carries it further.
        bool transparent_found = false;
        const std::uint32_t other = table_.Find((key & ~0xFFu) | transparent_, transparent_found);
        if (transparent_found && Reach(table_.CodeAt(other), i + 1) > Reach(prefix_, i + 1)) {
          prefix_ = table_.CodeAt(other);
          Wrote(i, transparent_);
          return;
        }
      }
      Wrote(i, index);
      return;
    }
    if (MayStay(i)) {
      bool transparent_found = false;
      const std::uint32_t other = table_.Find((prefix_ << 8) | transparent_, transparent_found);
      if (transparent_found) {
        prefix_ = table_.CodeAt(other);
        Wrote(i, transparent_);
        return;
      }
    }
    if (kLossy && TakeStandIn(i, index)) return;
    const std::uint32_t first = StartString(i);
    Wrote(i, first);
    writer_.Put(prefix_, table_.code_bits());
    if (table_.Full()) {
      // Start afresh, so that codes keep adapting to the picture.
      writer_.Put(clear_code_, table_.code_bits());
      table_.Clear();
    } else if (first == index) {
      table_.Learn(slot, key, StandInColour(index));
    } else {
      // Not known, or it would have matched. Learnt all the same, as the
      // decoder does.
      const std::uint32_t first_key = (prefix_ << 8) | first;
      bool known = false;
      const std::uint32_t first_slot = table_.Find(first_key, known);
      table_.Learn(first_slot, first_key, StandInColour(first));
    }
    prefix_ = first;
  }

  const std::uint32_t* StandInColour(std::uint32_t index) const {
    if (!kLossy || static_cast<int>(index) == choices_->transparent) return nullptr;
    return &choices_->palette[index];
  }

  // Where the exact string is not known: the string continuing the current
  // one whose colour lies nearest the pixel's source, within its bound.
  bool TakeStandIn(std::size_t i, std::uint32_t index) {
    const std::int64_t allowed = choices_->limit.empty() ? choices_->max_error : choices_->limit[i];
    if (allowed <= 0 || static_cast<int>(index) == choices_->transparent) return false;
    const std::uint32_t want = choices_->source[i];
    std::int64_t best = allowed + 1;
    std::uint32_t best_code = kNoCode;
    for (std::uint32_t c = table_.FirstChild(prefix_); c != kNoCode;) {
      const StringTable::Child& child = table_.ChildAt(static_cast<std::uint16_t>(c));
      const std::int64_t d = Distance(child.colour, want);
      if (d < best) {
        best = d;
        best_code = c;
        if (d == 0) break;  // nothing comes closer; ties keep the first
      }
      c = child.next_sibling;
    }
    if (best_code == kNoCode) return false;
    prefix_ = best_code;
    Wrote(i, table_.LastIndex(best_code));
    return true;
  }

  // Where the string held in `code` at pixel j stops growing (at most
  // kLookAhead pixels on), taking pixels that may stay either way as the
  // coding does (stand-ins aside).
  std::size_t Reach(std::uint32_t code, std::size_t j) const {
    constexpr std::size_t kLookAhead = 16;
    const std::size_t limit = std::min(indices_.size(), j + kLookAhead);
    for (; j < limit; ++j) {
      bool found = false;
      const std::uint32_t slot = table_.Find((code << 8) | indices_[j], found);
      if (found) {
        code = table_.CodeAt(slot);
        continue;
      }
      if (!choices_->either[j]) break;
      const std::uint32_t other = table_.Find((code << 8) | transparent_, found);
      if (!found) break;
      code = table_.CodeAt(other);
    }
    return j;
  }

  // The index a new string starts with: for a pixel that may stay, whichever
  // of its own index and the transparent one reaches further; on a tie, the
  // transparent one after a pixel that may be transparent, so that
  // transparent runs stay unbroken.
  std::uint32_t StartString(std::size_t i) const {
    if (!MayStay(i)) return indices_[i];
    const std::size_t own = Reach(indices_[i], i + 1);
    const std::size_t kept = Reach(transparent_, i + 1);
    if (own != kept) return own > kept ? indices_[i] : transparent_;
    if (i > 0 && (choices_->either[i - 1] || indices_[i - 1] == transparent_)) return transparent_;
    return indices_[i];
  }

  StringTable& table_;
  BitWriter writer_;
  std::span<const std::uint8_t> indices_;
  const LzwChoices* choices_;
  std::span<std::uint8_t> written_;
  std::uint32_t clear_code_;
  std::uint32_t last_code_;
  std::uint32_t transparent_;
  LzwPart part_;
  std::uint32_t prefix_ = 0;
  std::size_t at_ = 0;
};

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
// 1 / kDecideShare of the pixels are coded only the shortest goes on.
constexpr std::size_t kChunk = 8192;
constexpr std::uint64_t kDropShare = 50;  // 2 %
constexpr std::uint64_t kDropBits = 4096;
constexpr std::size_t kDecideShare = 2;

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
    for (std::size_t w = 0; w < 3; ++w) {
      const std::uint64_t behind = bits[leader] + bits[leader] / kDropShare + kDropBits;
      if (w != leader && (decided || bits[w] > behind)) going[w] = false;
    }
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
