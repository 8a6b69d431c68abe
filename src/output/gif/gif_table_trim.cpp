#include "output/gif/gif_table_trim.h"

#include <algorithm>

namespace orvamy::gif {
namespace {

// What an entry becomes when its table is trimmed.
enum class TrimRole : std::uint8_t {
  kKept,     // stays in the table
  kLeftOut,  // leaves it: its pixels are written with its stand-in
  kStandIn,  // stays, and stands in for an entry left out (so it never leaves)
};

struct TrimPlan {
  std::array<TrimRole, kMaxTableEntries> role{};
  std::array<std::uint8_t, kMaxTableEntries> stand_in{};  // per entry left out
};

// How many of `entries` used entries must leave for the rest and the
// transparent entry to fit the next smaller power of two. 0 where they fit
// already, or where that would leave out more than one in kMostLeftOut.
std::size_t EntriesToLeaveOut(std::size_t entries) {
  constexpr std::size_t kMostLeftOut = 2;
  const int bits = BitsFor(entries + 1);
  if (bits <= 2) return 0;
  const std::size_t fits = (std::size_t{1} << (bits - 1)) - 1;
  if (entries <= fits || entries - fits > entries / kMostLeftOut) return 0;
  return entries - fits;
}

// Plans `to_leave_out` entries of `table` out, the rarest first (in the order
// of `rarest_first`): each gives way to the nearest entry of `candidates` not
// itself left out (the first in `candidates` among equally near ones), when
// `fits(entry, stand_in, distance)` accepts that stand-in for the entry's
// pixels. True when enough entries found a stand-in; `plan` says which.
// Every candidate must be among `rarest_first`.
template <typename Fits>
bool PlanTrim(std::span<const std::uint32_t> table, std::span<const std::size_t> rarest_first,
              std::span<const std::size_t> candidates, std::size_t to_leave_out, Fits fits,
              TrimPlan& plan) {
  plan = TrimPlan{};
  // The entries not reached yet and still kept: only these may leave. Most
  // plans fail, and once these are too few the plan gives up, before `fits`
  // looks at the pixels of the most common entries (most of the pixels).
  std::array<bool, kMaxTableEntries> ahead{};
  for (const std::size_t entry : rarest_first) ahead[entry] = true;
  std::size_t may_leave = rarest_first.size();
  std::size_t left_out = 0;
  for (const std::size_t entry : rarest_first) {
    if (left_out == to_leave_out) break;
    if (left_out + may_leave < to_leave_out) return false;
    ahead[entry] = false;
    if (plan.role[entry] != TrimRole::kKept) continue;
    --may_leave;
    std::int64_t best = INT64_MAX;
    std::size_t stand_in = entry;
    for (const std::size_t other : candidates) {
      if (other == entry || plan.role[other] == TrimRole::kLeftOut) continue;
      const std::int64_t d = Distance(table[other], table[entry]);
      if (d < best) best = d, stand_in = other;
    }
    if (stand_in == entry || !fits(entry, stand_in, best)) continue;
    plan.role[entry] = TrimRole::kLeftOut;
    if (ahead[stand_in] && plan.role[stand_in] == TrimRole::kKept) --may_leave;
    plan.role[stand_in] = TrimRole::kStandIn;
    plan.stand_in[entry] = static_cast<std::uint8_t>(stand_in);
    ++left_out;
  }
  return left_out == to_leave_out;
}

}  // namespace

bool TrimUsedEntries(std::span<const std::uint32_t> table, const TrimPixels& pixels,
                     std::span<std::uint8_t> indices, std::array<bool, kMaxTableEntries>& used,
                     TrimScratch& scratch) {
  FindMarkedRuns(pixels.must_write, scratch.runs);
  EntryCounts counts{};
  for (const PixelRun& run : scratch.runs) {
    for (std::size_t i = run.begin; i < run.end; ++i) ++counts[indices[i]];
  }
  return TrimUsedEntries(table, pixels, scratch.runs, counts, indices, used, scratch);
}

bool TrimUsedEntries(std::span<const std::uint32_t> table, const TrimPixels& pixels,
                     std::span<const PixelRun> runs, const EntryCounts& counts,
                     std::span<std::uint8_t> indices, std::array<bool, kMaxTableEntries>& used,
                     TrimScratch& scratch) {
  const auto m = static_cast<std::size_t>(std::count(used.begin(), used.end(), true));
  const std::size_t to_leave_out = EntriesToLeaveOut(m);
  if (to_leave_out == 0) return false;
  // The pixels that must be written, grouped by entry.
  std::array<std::uint32_t, kMaxTableEntries + 1> start{};
  for (std::size_t k = 0; k < kMaxTableEntries; ++k) start[k + 1] = start[k] + counts[k];
  scratch.pixels.resize(start[kMaxTableEntries]);
  std::array<std::uint32_t, kMaxTableEntries> at{};
  std::copy(start.begin(), start.end() - 1, at.begin());
  std::uint32_t* const grouped = scratch.pixels.data();
  const std::uint8_t* const index = indices.data();
  // Neighbours mostly share their entry: its place is kept in a register
  // while they do, rather than stored and reloaded at every pixel.
  std::uint8_t current = 0;
  std::uint32_t place = at[0];
  for (const PixelRun& run : runs) {
    for (std::size_t i = run.begin; i < run.end; ++i) {
      if (index[i] != current) {
        at[current] = place;
        current = index[i];
        place = at[current];
      }
      grouped[place++] = static_cast<std::uint32_t>(i);
    }
  }
  std::vector<std::size_t>& order = scratch.order;
  order.clear();
  for (std::size_t k = 0; k < table.size(); ++k) {
    if (used[k]) order.push_back(k);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return start[a + 1] - start[a] < start[b + 1] - start[b];
  });
  const auto fits = [&](std::size_t entry, std::size_t stand_in, std::int64_t) {
    for (std::uint32_t p = start[entry]; p < start[entry + 1]; ++p) {
      const std::uint32_t i = scratch.pixels[p];
      if (Distance(table[stand_in], pixels.colours[i]) > pixels.limit[i]) return false;
    }
    return true;
  };
  TrimPlan plan;
  if (!PlanTrim(table, order, order, to_leave_out, fits, plan)) return false;
  for (std::size_t e = 0; e < kMaxTableEntries; ++e) {
    if (plan.role[e] != TrimRole::kLeftOut) continue;
    used[e] = false;
    for (std::uint32_t p = start[e]; p < start[e + 1]; ++p) {
      indices[scratch.pixels[p]] = plan.stand_in[e];
    }
  }
  return true;
}

bool TrimExactColours(ExactColours& colours, const TrimPixels& pixels, TrimScratch& scratch) {
  const std::vector<std::uint32_t> all = colours.colours();
  const std::size_t m = all.size();
  const std::size_t to_leave_out = EntriesToLeaveOut(m);
  if (to_leave_out == 0) return false;
  // Per colour: the pixels that must show it, and the least limit among them.
  scratch.count.assign(m, 0);
  scratch.least_limit.assign(m, UINT32_MAX);
  std::uint32_t last = kNoColour;
  std::size_t k = 0;
  for (std::size_t i = 0; i < pixels.colours.size(); ++i) {
    if (!pixels.must_write[i]) continue;
    if (pixels.colours[i] != last) {
      last = pixels.colours[i];
      k = colours.IndexOf(last);
    }
    ++scratch.count[k];
    scratch.least_limit[k] = std::min(scratch.least_limit[k], pixels.limit[i]);
  }
  std::vector<std::size_t>& by_index = scratch.candidates;
  by_index.resize(m);
  for (std::size_t c = 0; c < m; ++c) by_index[c] = c;
  std::vector<std::size_t>& order = scratch.order;
  order = by_index;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return scratch.count[a] < scratch.count[b];
  });
  const auto fits = [&](std::size_t colour, std::size_t, std::int64_t distance) {
    return scratch.count[colour] == 0 || distance <= scratch.least_limit[colour];
  };
  TrimPlan plan;
  if (!PlanTrim(all, order, by_index, to_leave_out, fits, plan)) return false;
  colours.Clear();
  for (std::size_t c = 0; c < m; ++c) {
    if (plan.role[c] != TrimRole::kLeftOut) colours.Add(all[c], kMaxTableEntries);
  }
  return true;
}

}  // namespace orvamy::gif
