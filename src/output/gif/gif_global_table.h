#pragma once
// The file's global colour table. The first frame sets it when its colours
// (exact, or its quantised table) leave room for a transparent entry: the
// transparent entry first, then those colours, most used first, then
// padding. A later frame whose colours are all in it, or near enough, is
// written with it and carries no table of its own.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "output/gif/gif_frame.h"
#include "output/gif/gif_palette.h"

namespace orvamy::gif {

// Where the colours a global table is adopted from come from.
enum class TableSource {
  kExactColours,  // a frame's exact colours
  kQuantiser,     // the quantiser's table of one generation
};

// Called on one thread only (the frame thread).
class GlobalTable {
 public:
  bool empty() const { return palette_.empty(); }
  const std::vector<std::uint32_t>& palette() const { return palette_; }

  // Keeps `colours` (at most 255) as the table: the transparent entry
  // first, then the colours that `indices` (the first frame's, numbered as
  // `colours`) use most, so that frames of frequent colours write small
  // indices only and take shorter codes. `generation`: the quantiser's table
  // generation at the time.
  void Adopt(std::span<const std::uint32_t> colours, TableSource source, std::uint64_t generation,
             std::span<const std::uint8_t> indices);

  // Whether the table is the quantiser's table of `generation`.
  bool IsQuantiserTable(std::uint64_t generation) const {
    return source_ == TableSource::kQuantiser && generation_ == generation;
  }
  // The entry of the k-th colour the table was adopted from.
  std::uint8_t EntryOfAdopted(std::size_t k) const { return to_entry_[k]; }
  // Renumbers indices, numbered as the colours the table was adopted from,
  // to its entries.
  void ToEntries(std::span<std::uint8_t> indices) const;

  bool Contains(std::uint32_t colour) const { return !empty() && lookup_.Contains(colour); }
  // Whether every one of `colours` has an entry of its own.
  bool Holds(const std::vector<std::uint32_t>& colours) const;
  // The entry of a colour it holds.
  std::uint8_t ExactEntry(std::uint32_t colour) const { return entry_[lookup_.IndexOf(colour)]; }
  // The entry nearest to `colour` (gif::Distance).
  std::uint8_t Nearest(std::uint32_t colour) const;
  // The largest entry `colours` are written with: their own, else the nearest.
  std::size_t Top(const std::vector<std::uint32_t>& colours) const;

  // Whether a frame writing entries up to `top` is better off with this
  // table than with one of its own of `local_entries`.
  bool Pays(std::size_t local_entries, std::size_t top) const;

  // Whether every pixel where `must_write` is set either has its colour in
  // the table or may show the entry nearest to it, within its `bounds`.
  bool Serves(std::span<const std::uint32_t> pixels, std::span<const std::uint8_t> must_write,
              std::span<const std::uint32_t> bounds) const;

  // Makes the table `frame`'s (its indices must follow it).
  void UseIn(IndexedFrame& frame, KeptPixels kept) const;

 private:
  int CodeBitsFor(std::size_t top) const;

  std::vector<std::uint32_t> palette_;  // empty: none
  int bits_ = 0;
  int transparent_ = -1;
  ExactColours lookup_;                 // colour -> its number among distinct colours
  std::vector<std::uint8_t> entry_;     // that number -> its entry in palette_
  GreenOrder order_;                    // for the entry nearest a colour not in it
  std::vector<std::uint8_t> to_entry_;  // adopted colour number -> its entry
  TableSource source_ = TableSource::kExactColours;
  std::uint64_t generation_ = 0;
};

}  // namespace orvamy::gif
