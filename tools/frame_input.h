#pragma once
// How orvamy-gifenc reads a frame file: its headers first, and its pixels only
// when the headers make sense and the file can hold what they announce, so a
// large file that is no frame is refused after a few bytes, and a caller can
// weigh a frame's size before reading it.

#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/uninitialised.h"
#include "capture/bmp.h"

namespace orvamy::gifenc {

// Why these first bytes of a file (up to kBmpPixelOffset of them, fewer when
// the file is shorter) are no frame the builder reads, in the user's words
// ("is not a BMP image", ...); empty when they are. `file_size` is the whole
// file's size where it is known (a regular file), so that a file too short
// for its pixels is refused before they are read.
std::string WhyNotAFrame(std::span<const std::uint8_t> headers,
                         std::optional<std::uint64_t> file_size);

// Reads and checks the headers of a frame from `in` into `bytes` (which are
// replaced). nullopt, with the reason in `why`, when it is no frame.
std::optional<BmpHeader> ReadFrameHeaders(std::istream& in, std::optional<std::uint64_t> file_size,
                                          UninitialisedBytes& bytes, std::string& why);

// Reads the rest of the frame whose headers ReadFrameHeaders put in `bytes`:
// `bytes` (whose memory a caller keeps from frame to frame; growing it
// writes no zeros first) then hold its whole file image (header.FileSize() bytes; anything
// after them is not read). False, with the reason in `why`, when the stream
// ends early or the memory cannot be had.
bool ReadFramePixels(std::istream& in, const BmpHeader& header, UninitialisedBytes& bytes,
                     std::string& why);

}  // namespace orvamy::gifenc
