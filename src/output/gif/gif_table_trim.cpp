#include "output/gif/gif_table_trim.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr std::uint32_t kNoStretch = UINT32_MAX;

// Bit k set where the index of pixel i + k differs from the one before it.
unsigned IndexChanges(const std::uint8_t* index, std::size_t i) {
#if defined(__SSE2__)
  const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index + i));
  const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index + i - 1));
  return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(now, before))) & 0xFFFFu;
#else
  unsigned changes = 0;
  for (unsigned k = 0; k < 16; ++k) changes |= (index[i + k] != index[i + k - 1] ? 1u : 0u) << k;
  return changes;
#endif
}

// Lists the pixels of `runs` as stretches of one entry into `stretches`, in
// order: each where it begins, linked to the one before of its entry (`last`
// holds the last of each), and after the stretches of a run, where it ends;
// a stretch ends where the next in the list begins. The changes of entry are
// found sixteen pixels at a time: stretches are a few pixels long, and a
// branch at the end of each mispredicts often.
void ListStretches(std::span<const std::uint8_t> indices, std::span<const PixelRun> runs,
                   EntryStretch* stretches, std::array<std::uint32_t, kMaxTableEntries>& last) {
  std::uint32_t listed = 0;
  const auto list = [&](std::size_t begin) {
    const std::uint8_t entry = indices[begin];
    stretches[listed] = {static_cast<std::uint32_t>(begin), last[entry]};
    last[entry] = listed++;
  };
  for (const PixelRun& run : runs) {
    if (run.begin == run.end) continue;
    list(run.begin);
    std::size_t i = run.begin + 1;
    for (; i < run.end && i + 16 <= indices.size(); i += 16) {
      unsigned changes = IndexChanges(indices.data(), i);
      if (run.end - i < 16) changes &= (1u << (run.end - i)) - 1u;
      for (; changes != 0; changes &= changes - 1u) {
        list(i + static_cast<std::size_t>(std::countr_zero(changes)));
      }
    }
    for (; i < run.end; ++i) {
      if (indices[i] != indices[i - 1]) list(i);
    }
    stretches[listed++] = {static_cast<std::uint32_t>(run.end), kNoStretch};
  }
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
  // The pixels that must be written, as stretches of neighbours of one
  // entry (no more than the pixels), listed in the order of the pixels, each
  // linked to the entry's stretch before it. Written in order, rather than
  // scattered over places for every entry: a full-HD frame holds hundreds of
  // thousands of them, and the plan mostly looks at those of a few entries.
  std::size_t most_stretches = 0;  // a stretch per pixel, and the end of each run
  for (const PixelRun& run : runs) most_stretches += run.end - run.begin + 1;
  if (scratch.stretches.size() < most_stretches) {
    // Grown without moving what it held (the list is written afresh), so
    // that only the stretches a frame writes ever touch memory: a few
    // hundred thousand, where room is kept for millions at full HD. Room
    // for any frame of this box's size (runs are a pixel apart at least),
    // and at least doubled, so that frames needing a little more each time
    // do not take fresh memory every time.
    const std::size_t box = pixels.colours.size();
    const std::size_t room =
        std::max({most_stretches, 2 * scratch.stretches.size(), box + box / 2 + 1});
    scratch.stretches.clear();
    scratch.stretches.resize(room);
  }
  EntryStretch* const stretches = scratch.stretches.data();
  std::array<std::uint32_t, kMaxTableEntries> last;
  last.fill(kNoStretch);
  ListStretches(indices, runs, stretches, last);
  // Calls `visit(begin, end)` for each stretch of `entry`, the last first.
  const auto for_stretches = [&](std::size_t entry, auto visit) {
    for (std::uint32_t k = last[entry]; k != kNoStretch; k = stretches[k].before) {
      if (!visit(stretches[k].begin, stretches[k + 1].begin)) return false;
    }
    return true;
  };
  std::vector<std::size_t>& order = scratch.order;
  order.clear();
  for (std::size_t k = 0; k < table.size(); ++k) {
    if (used[k]) order.push_back(k);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return counts[a] < counts[b]; });
  const auto fits = [&](std::size_t entry, std::size_t stand_in, std::int64_t) {
    return for_stretches(entry, [&](std::uint32_t begin, std::uint32_t end) {
      for (std::uint32_t i = begin; i < end; ++i) {
        if (Distance(table[stand_in], pixels.colours[i]) > pixels.limit[i]) return false;
      }
      return true;
    });
  };
  TrimPlan plan;
  if (!PlanTrim(table, order, order, to_leave_out, fits, plan)) return false;
  for (std::size_t e = 0; e < kMaxTableEntries; ++e) {
    if (plan.role[e] != TrimRole::kLeftOut) continue;
    used[e] = false;
    for_stretches(e, [&](std::uint32_t begin, std::uint32_t end) {
      std::fill(indices.begin() + begin, indices.begin() + end, plan.stand_in[e]);
      return true;
    });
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
