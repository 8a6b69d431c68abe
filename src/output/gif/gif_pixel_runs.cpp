#include "output/gif/gif_palette.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvamy::gif {

namespace {

// Marks a word at a time: eight loaded without alignment.
std::uint64_t LoadMarks(const std::uint8_t* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Whether any of a word's eight bytes is zero.
bool HasZeroByte(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  return ((word - kOnes) & ~word & kHighs) != 0;
}

// FindMarkedRuns from `from` on, a byte or a word at a time; `begin` is where
// the run under way began (`in_run`).
void FindMarkedRunsFrom(const std::uint8_t* m, std::size_t from, std::size_t n, bool in_run,
                        std::size_t begin, std::vector<PixelRun>& runs) {
  std::size_t i = from;
  if (in_run) {
    while (i < n && m[i] != 0) ++i;
    runs.push_back({begin, i});
  }
  while (i < n) {
    // Unmarked and marked stretches go by a word at a time where they can.
    while (i + 8 <= n && LoadMarks(m + i) == 0) i += 8;
    while (i < n && m[i] == 0) ++i;
    if (i == n) break;
    begin = i;
    while (i + 8 <= n && !HasZeroByte(LoadMarks(m + i))) i += 8;
    while (i < n && m[i] != 0) ++i;
    runs.push_back({begin, i});
  }
}

}  // namespace

void FindMarkedRuns(std::span<const std::uint8_t> marks, std::vector<PixelRun>& runs) {
  runs.clear();
  const std::uint8_t* const m = marks.data();
  const std::size_t n = marks.size();
  std::size_t i = 0, begin = 0;
  bool in_run = false;
#if defined(__SSE2__)
  // Sixteen marks at a time: a bit mask of the marked ones, whose changes
  // (from the state at its start) begin and end runs. Runs are a dozen marks
  // long on a desktop, so a byte at a time mispredicts at most of them.
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i));
    const unsigned marked =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, zero))) & 0xFFFFu;
    unsigned changes = in_run ? ~marked & 0xFFFFu : marked;
    while (changes != 0) {
      const int at = std::countr_zero(changes);
      if (in_run) {
        runs.push_back({begin, i + static_cast<std::size_t>(at)});
      } else {
        begin = i + static_cast<std::size_t>(at);
      }
      in_run = !in_run;
      const unsigned above = ~((2u << at) - 1u);  // the marks past `at`
      changes = (in_run ? ~marked : marked) & 0xFFFFu & above;
    }
  }
#endif
  FindMarkedRunsFrom(m, i, n, in_run, begin, runs);
}

}  // namespace orvamy::gif
