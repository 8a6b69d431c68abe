#pragma once
// The LZW coder's parts, private to the GIF builder: the bit packer, the
// string table and one way of coding a run of indices (see gif_lzw.h for the
// freedoms it may use).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "output/gif/gif_lzw.h"
#include "output/gif/gif_palette.h"

namespace orvamy::gif::lzw {

constexpr int kMaxCodeBits = 12;
constexpr std::uint32_t kTableLimit = 1u << kMaxCodeBits;  // 4096 codes
constexpr int kHashBits = 13;                              // twice the table: short probes
constexpr std::uint32_t kHashSize = 1u << kHashBits;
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
// key and code in one word, so that a probe reads one small array. Before the
// hash, each code remembers the last string found or learnt that continues
// it: screen content repeats itself, and on desktops about nine look-ups in
// ten ask for that one again, answered by one read without hashing. For lossy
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
    recent_.fill(kNoRecent);
    slots_.fill(kFreeSlot);
    if (lists_) first_child_.fill(kNoCode);
    bits_ = min_code_size_ + 1;
    next_ = (1u << min_code_size_) + 2;
  }

  // The code of `prefix` followed by `index`, when that is the string last
  // found or learnt after `prefix`; otherwise false, and the hash must tell.
  bool Recent(std::uint32_t prefix, std::uint32_t index, std::uint32_t& code) const {
    const std::uint32_t r = recent_[prefix];
    code = r & 0xFFFu;
    return (r >> 12) == index;
  }
  // Called with what the hash found: asked for again, it is answered above.
  void Remember(std::uint32_t prefix, std::uint32_t index, std::uint32_t code) {
    recent_[prefix] = index << 12 | code;
  }

  // The slot of `key`: where it is, or the free slot where it would go.
  std::uint32_t Find(std::uint32_t key, bool& found) const {
    std::uint32_t slot = HashSlot(key, kHashBits);  // gif_palette.h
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
    Remember(key >> 8, key & 0xFF, next_);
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

  // Per code: the index and code (index << 12 | code) of the string last
  // found or learnt after it. kNoRecent matches no index.
  static constexpr std::uint32_t kNoRecent = 0xFFFFFFFFu;
  std::array<std::uint32_t, kTableLimit> recent_{};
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
    std::uint32_t code = 0;
    bool found = table_.Recent(prefix_, index, code);
    std::uint32_t slot = 0;
    if (!found) {
      slot = table_.Find(key, found);
      if (found) {
        code = table_.CodeAt(slot);
        table_.Remember(prefix_, index, code);
      }
    }
    if (found) {
      prefix_ = code;
      if (kWithEither && choices_->either[i] == kEitherSame && index != transparent_) {
        // Both values continue the string: take the one that carries it further.
        bool transparent_found = false;
        const std::uint32_t other = table_.Find((key & ~0xFFu) | transparent_, transparent_found);
        if (transparent_found && CompareReach(table_.CodeAt(other), prefix_, i + 1) > 0) {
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

  // Which of the strings held in `a` and in `b` at pixel j grows further
  // before it stops (looking at most kLookAhead pixels on), taking pixels
  // that may stay either way as the coding does (stand-ins aside): 1 for `a`,
  // -1 for `b`, 0 when both stop at the same pixel. The two are followed side
  // by side, and only up to where the first one stops.
  int CompareReach(std::uint32_t a, std::uint32_t b, std::size_t j) const {
    constexpr std::size_t kLookAhead = 16;
    const std::size_t limit = std::min(indices_.size(), j + kLookAhead);
    for (; j < limit; ++j) {
      const bool a_grows = Extend(a, j);
      const bool b_grows = Extend(b, j);
      if (a_grows != b_grows) return a_grows ? 1 : -1;
      if (!a_grows) return 0;
    }
    return 0;
  }

  // Makes `code` the string it holds followed by pixel j (its index, or the
  // transparent one where the pixel may stay); false when the table knows
  // neither.
  bool Extend(std::uint32_t& code, std::size_t j) const {
    std::uint32_t next = 0;
    if (table_.Recent(code, indices_[j], next)) {
      code = next;
      return true;
    }
    bool found = false;
    const std::uint32_t slot = table_.Find((code << 8) | indices_[j], found);
    if (found) {
      code = table_.CodeAt(slot);
      return true;
    }
    if (!choices_->either[j]) return false;
    const std::uint32_t other = table_.Find((code << 8) | transparent_, found);
    if (found) code = table_.CodeAt(other);
    return found;
  }

  // The index a new string starts with: for a pixel that may stay, whichever
  // of its own index and the transparent one reaches further; on a tie, the
  // transparent one after a pixel that may be transparent, so that
  // transparent runs stay unbroken.
  std::uint32_t StartString(std::size_t i) const {
    if (!MayStay(i)) return indices_[i];
    const int own_further = CompareReach(indices_[i], transparent_, i + 1);
    if (own_further != 0) return own_further > 0 ? indices_[i] : transparent_;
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

}  // namespace orvamy::gif::lzw
