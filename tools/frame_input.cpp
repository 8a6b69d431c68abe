/*
 * Checks and reads BMP frame files in two steps. ReadFrameHeaders reads at most kBmpPixelOffset
 * bytes and asks WhyNotAFrame for a reason to refuse them. ReadFramePixels then grows the same
 * buffer to the header's FileSize and reads the rest after the bytes it already holds. Both calls
 * must use the same stream and buffer, in that order.
 */
#include "frame_input.h"

#include <new>

namespace orvamy::gifenc {
namespace {

std::uint32_t Read16(std::span<const std::uint8_t> bytes, std::size_t at) {
  // Little-endian; the caller must make sure at and at + 1 are inside bytes.
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8;
}

std::uint32_t Read32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return Read16(bytes, at) | Read16(bytes, at + 2) << 16;
}

std::string Truncated(std::uint64_t has, std::uint64_t needs) {
  return "is truncated (" + std::to_string(has) + " bytes; its headers call for " +
         std::to_string(needs) + ")";
}

}  // namespace

std::string WhyNotAFrame(std::span<const std::uint8_t> headers,
                         std::optional<std::uint64_t> file_size) {
  if (headers.size() < 2 || headers[0] != 'B' || headers[1] != 'M') return "is not a BMP image";
  if (headers.size() < kBmpPixelOffset) return "is truncated (its headers are incomplete)";
  // The bit count (offset 28) and compression (offset 30) are checked before parsing, so the
  // message names the unsupported kind of image.
  const std::uint32_t bits = Read16(headers, 28);
  if (bits != 24 && bits != 32) {
    return "is a " + std::to_string(bits) + "-bit BMP image; only 24- and 32-bit images are read";
  }
  if (Read32(headers, 30) != 0) return "is a compressed BMP image; only uncompressed ones are read";
  const auto header = ParseBmpHeader(headers);
  if (!header) return "is damaged (its headers give no valid size or pixel position)";
  // With no known size, as for a pipe, this check is skipped, and a short file is caught later by
  // ReadFramePixels.
  if (file_size && *file_size < header->FileSize()) {
    return Truncated(*file_size, header->FileSize());
  }
  return {};
}

std::optional<BmpHeader> ReadFrameHeaders(std::istream& in, std::optional<std::uint64_t> file_size,
                                          UninitialisedBytes& bytes, std::string& why) {
  bytes.resize(kBmpPixelOffset);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Shrinks to what was actually read, so a short file reaches WhyNotAFrame as short.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  why = WhyNotAFrame(bytes, file_size);
  if (!why.empty()) return std::nullopt;
  return ParseBmpHeader(bytes);
}

bool ReadFramePixels(std::istream& in, const BmpHeader& header, UninitialisedBytes& bytes,
                     std::string& why) {
  // The header bytes already held; reading resumes right after them.
  const std::size_t have = bytes.size();
  const std::uint64_t total = header.FileSize();
  try {
    bytes.resize(static_cast<std::size_t>(total));
  } catch (const std::bad_alloc&) {
    why = "does not fit in memory (" + std::to_string(total) + " bytes)";
    return false;
  }
  in.read(reinterpret_cast<char*>(bytes.data() + have), static_cast<std::streamsize>(total - have));
  // Example: total 1000, have 54, the stream yields 900, so got is 954 and the frame is reported
  // truncated.
  const auto got = have + static_cast<std::uint64_t>(in.gcount());
  if (got < total) {
    why = Truncated(got, total);
    return false;
  }
  return true;
}

}  // namespace orvamy::gifenc
