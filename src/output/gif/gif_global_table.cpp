#include "output/gif/gif_global_table.h"

#include <algorithm>
#include <array>

namespace orvamy::gif {
namespace {

// How many bits wider than a frame's own table the global table may be for
// the frame to use it.
constexpr int kGlobalExtraBits = 1;

}  // namespace

void GlobalTable::Adopt(std::span<const std::uint32_t> colours, TableSource source,
                        std::uint64_t generation, std::span<const std::uint8_t> indices) {
  std::array<std::uint64_t, kMaxTableEntries> count{};
  for (const std::uint8_t k : indices) ++count[k];
  std::vector<std::size_t> by_use(colours.size());
  for (std::size_t k = 0; k < by_use.size(); ++k) by_use[k] = k;
  std::stable_sort(by_use.begin(), by_use.end(),
                   [&](std::size_t a, std::size_t b) { return count[a] > count[b]; });
  const std::uint32_t filler = colours.empty() ? 0 : colours.front();
  palette_.assign(1, filler);
  to_entry_.assign(colours.size(), 0);
  for (const std::size_t k : by_use) {
    to_entry_[k] = static_cast<std::uint8_t>(palette_.size());
    palette_.push_back(colours[k]);
  }
  transparent_ = 0;
  bits_ = BitsFor(palette_.size());
  palette_.resize(std::size_t{1} << bits_, filler);
  // A quantised table may hold a colour twice: the lookup numbers distinct
  // colours, so it keeps where each stands in the table.
  lookup_.Clear();
  entry_.clear();
  for (std::size_t k = 0; k < colours.size(); ++k) {
    const std::size_t distinct = lookup_.colours().size();
    lookup_.Add(colours[k], kMaxTableEntries);
    if (lookup_.colours().size() > distinct) entry_.push_back(to_entry_[k]);
  }
  order_.Build(colours);
  source_ = source;
  generation_ = generation;
}

void GlobalTable::ToEntries(std::span<std::uint8_t> indices) const {
  for (std::uint8_t& index : indices) index = to_entry_[index];
}

bool GlobalTable::Holds(const std::vector<std::uint32_t>& colours) const {
  if (empty()) return false;
  return std::all_of(colours.begin(), colours.end(),
                     [&](std::uint32_t c) { return lookup_.Contains(c); });
}

std::uint8_t GlobalTable::Nearest(std::uint32_t colour) const {
  return to_entry_[order_.Nearest(colour)];
}

std::size_t GlobalTable::Top(const std::vector<std::uint32_t>& colours) const {
  std::size_t top = 0;
  for (const std::uint32_t c : colours) {
    top = std::max<std::size_t>(top, Contains(c) ? ExactEntry(c) : Nearest(c));
  }
  return top;
}

// A table of its own costs 3 bytes an entry; the global one costs the frame
// wider codes where it needs more of its entries: one bit more pays for
// itself on the frames measured, two bits do not.
bool GlobalTable::Pays(std::size_t local_entries, std::size_t top) const {
  return CodeBitsFor(top) <= BitsFor(local_entries) + kGlobalExtraBits;
}

// The code size a frame writing entries up to `top` needs (a frame written
// with the global table codes only as wide as its largest index), the
// transparent entry counted.
int GlobalTable::CodeBitsFor(std::size_t top) const {
  const auto transparent = static_cast<std::size_t>(std::max(transparent_, 0));
  return BitsFor(std::max<std::size_t>(top, transparent) + 1);
}

bool GlobalTable::Serves(std::span<const std::uint32_t> pixels,
                         std::span<const std::uint8_t> must_write,
                         std::span<const std::uint32_t> bounds) const {
  if (empty()) return false;
  std::uint32_t last = kNoColour;
  std::int64_t last_error = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (!must_write[i]) continue;
    if (pixels[i] != last) {
      last = pixels[i];
      last_error = lookup_.Contains(last) ? 0 : Distance(palette_[Nearest(last)], last);
    }
    if (last_error > bounds[i]) return false;
  }
  return true;
}

void GlobalTable::UseIn(IndexedFrame& frame, KeptPixels kept) const {
  frame.palette = palette_;
  frame.bits = bits_;
  frame.transparent = kept == KeptPixels::kTransparent ? transparent_ : -1;
  frame.global_table = true;
}

}  // namespace orvamy::gif
