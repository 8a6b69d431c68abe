/*
 * Nearest-entry searches over a colour table, all under gif::Distance and all giving the lowest
 * index among the nearest. GreenOrder sorts the table by green once in Build and then searches
 * outward from a colour's green. CellCandidates keeps, per 16-level cell, the entries that can win
 * there, works them out on first use and forgets them on Reset. Quantiser::Lookup pairs a
 * CellCandidates with a direct-mapped colour cache, and rebuilds both when its quantiser or that
 * quantiser's generation changes.
 */
#include "output/gif/gif_palette.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace orvamy::gif {
namespace {

// Axis 0 is red, 1 green and 2 blue, taken from a 0x00RRGGBB colour.
int Channel(std::uint32_t c, int axis) { return static_cast<int>((c >> (16 - 8 * axis)) & 0xFF); }

}  // namespace

void GreenOrder::Build(std::span<const std::uint32_t> table) {
  entries_.clear();
  for (std::size_t i = 0; i < table.size(); ++i) {
    entries_.push_back({table[i], static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(Channel(table[i], 1))});
  }
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    return a.green != b.green ? a.green < b.green : a.index < b.index;
  });
  std::size_t at = 0;
  // first_[g] is the first entry whose green is at least g; first_[256] is n, so a lookup at green
  // 255 still has an end.
  for (int g = 0; g <= 256; ++g) {
    while (at < entries_.size() && entries_[at].green < g) ++at;
    first_[static_cast<std::size_t>(g)] = static_cast<std::uint16_t>(at);
  }
}

std::size_t GreenOrder::Nearest(std::uint32_t c) const {
  const std::size_t n = entries_.size();
  if (n == 0) return 0;
  const int g = Channel(c, 1);
  // The search starts at the first entry of green g or above, and widens both ways from there.
  std::size_t up = first_[static_cast<std::size_t>(g)], down = up;  // [down, up) searched
  std::int64_t best = INT64_MAX;
  std::size_t best_index = n;
  const auto consider = [&](const Entry& e) {
    const std::int64_t d = Distance(c, e.colour);
    // An equal distance with a lower index also wins, so the result matches a full scan.
    if (d < best || (d == best && e.index < best_index)) {
      best = d;
      best_index = e.index;
    }
  };
  bool going_up = up < n, going_down = down > 0;
  while (going_up || going_down) {
    if (going_up) {
      const Entry& e = entries_[up];
      const int dg = e.green - g;
      // Four is the green weight of Distance, and greens only grow farther from g on this side.
      // The test is strict, so entries that tie with the best are still checked for a lower index.
      if (4 * dg * dg > best) {
        going_up = false;
      } else {
        consider(e);
        going_up = ++up < n;
      }
    }
    if (going_down) {
      const Entry& e = entries_[down - 1];
      const int dg = g - e.green;
      if (4 * dg * dg > best) {
        going_down = false;
      } else {
        consider(e);
        going_down = --down > 0;
      }
    }
  }
  return best_index;
}

void CellCandidates::Reset(std::span<const std::uint32_t> table) {
  table_.assign(table.begin(), table.end());
  // Only the cells worked out before are reset; end_ is rewritten by WorkOut before it is read
  // again.
  for (const std::uint32_t cell : worked_out_) first_[cell] = kUnknown;
  worked_out_.clear();
  candidates_.clear();
}

std::size_t CellCandidates::Nearest(std::uint32_t colour) {
  if (table_.empty()) return 0;
  constexpr std::uint32_t kMask = (1u << kLevelBits) - 1;
  // This takes the top 4 bits of red, green and blue into bits 8–11, 4–7 and 0–3, giving a 12-bit
  // cell.
  const std::uint32_t cell = ((colour >> (24 - 3 * kLevelBits)) & (kMask << (2 * kLevelBits))) |
                             ((colour >> (16 - 2 * kLevelBits)) & (kMask << kLevelBits)) |
                             ((colour >> (8 - kLevelBits)) & kMask);
  if (first_[cell] == kUnknown) WorkOut(cell);
  // The least of distance and index together: the nearest entry, and the
  // lowest index among equally near ones, without a branch per candidate.
  std::uint64_t best = UINT64_MAX;
  for (std::uint32_t k = first_[cell]; k < end_[cell]; ++k) {
    const Candidate& c = candidates_[k];
    const auto d = static_cast<std::uint64_t>(Distance(colour, c.colour));
    // Distances stay below 2^32, so the least packed value is the least distance, with ties going
    // to the lowest index. The candidate list is never empty, because the entry that sets reach
    // has a least distance no greater than its greatest.
    best = std::min(best, d << 32 | c.index);
  }
  return static_cast<std::size_t>(best & 0xFFFFFFFFu);
}

void CellCandidates::WorkOut(std::uint32_t cell) {
  constexpr int kSide = 1 << (8 - kLevelBits);       // levels per cell and channel
  constexpr std::array<int, 3> kWeight = {3, 4, 2};  // gif::Distance's
  std::array<int, 3> low{};
  constexpr std::uint32_t kMask = (1u << kLevelBits) - 1;
  low[0] = static_cast<int>((cell >> (2 * kLevelBits)) & kMask) * kSide;
  low[1] = static_cast<int>((cell >> kLevelBits) & kMask) * kSide;
  low[2] = static_cast<int>(cell & kMask) * kSide;
  // Per entry: its least and greatest distance to any colour of the cell.
  const auto extremes = [&](std::uint32_t entry, std::int64_t& least, std::int64_t& greatest) {
    least = greatest = 0;
    for (int axis = 0; axis < 3; ++axis) {
      const int level = Channel(entry, axis);
      const int lo = low[static_cast<std::size_t>(axis)], hi = lo + kSide - 1;
      // This is the distance from the level to the cell's range on this axis. For level 40 in
      // 32..47 it is 0, and the farthest distance is max(8, 7) = 8.
      const int inside = level < lo ? lo - level : level > hi ? level - hi : 0;
      const int across = std::max(std::abs(level - lo), std::abs(level - hi));
      const int weight = kWeight[static_cast<std::size_t>(axis)];
      least += weight * inside * inside;
      greatest += weight * across * across;
    }
  };
  std::int64_t reach = INT64_MAX;  // the least greatest distance of any entry
  for (const std::uint32_t entry : table_) {
    std::int64_t least = 0, greatest = 0;
    extremes(entry, least, greatest);
    reach = std::min(reach, greatest);
  }
  first_[cell] = static_cast<std::uint32_t>(candidates_.size());
  for (std::size_t k = 0; k < table_.size(); ++k) {
    std::int64_t least = 0, greatest = 0;
    extremes(table_[k], least, greatest);
    // An entry whose least distance exceeds reach is always farther than the entry that set reach,
    // for every colour in the cell. Equality keeps the entry, so ties can still be settled by
    // index.
    if (least <= reach) candidates_.push_back({table_[k], static_cast<std::uint32_t>(k)});
  }
  end_[cell] = static_cast<std::uint32_t>(candidates_.size());
  worked_out_.push_back(cell);
}

void Quantiser::Lookup::Restart(const Quantiser& quantiser) {
  following_ = &quantiser;
  generation_ = quantiser.generation_;
  cell_cache_.assign(kCells, kUnknown);
  candidates_.Reset(quantiser.palette_);
  // kNoColour is never a 24-bit colour, so empty slots never match.
  near_key_.assign(std::size_t{1} << kNearSlotBits, kNoColour);
  near_index_.assign(std::size_t{1} << kNearSlotBits, 0);
}

std::uint8_t Quantiser::Lookup::NearestEntry(const Quantiser& quantiser, std::uint32_t colour) {
  Follow(quantiser);
  const std::size_t slot = HashSlot(colour, kNearSlotBits);
  // A colour that hashes to an occupied slot replaces the one cached there.
  if (near_key_[slot] != colour) {
    near_key_[slot] = colour;
    near_index_[slot] = static_cast<std::uint8_t>(candidates_.Nearest(colour));
  }
  return near_index_[slot];
}

}  // namespace orvamy::gif
