// A seeded mutation fuzzer for what reads untrusted frame files: the BMP
// reader, and orvamy-gifenc's frame input feeding the GIF builder job by job.
// Run in the sanitizer build, where a fault shows as an AddressSanitizer or
// UBSan report; the checks below add what the sanitizers cannot see (the
// header check and the decoder disagreeing).
//
//   frame_fuzz bmp|gifenc CORPUS_DIR [--seed N] [--seconds S] [--runs N]
//
// The same seed gives the same inputs in the same order; the time bound only
// decides how many of them run. Exit status 0 when no fault was found.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "capture/bmp.h"
#include "frame_input.h"
#include "output/gif/gif_builder.h"
#include "fuzz_corpus.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Fault(const std::string& what, std::uint64_t run) {
  std::fprintf(stderr, "frame_fuzz: FAULT in run %llu: %s\n", static_cast<unsigned long long>(run),
               what.c_str());
  std::abort();
}

// Byte-level mutations, weighted towards the header fields a reader trusts.
class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : rng_(seed) {}

  std::uint64_t Below(std::uint64_t n) { return n == 0 ? 0 : rng_() % n; }
  bool OneIn(std::uint64_t n) { return Below(n) == 0; }

  void Mutate(Bytes& bytes, const std::vector<Bytes>& corpus) {
    const std::uint64_t count = 1 + Below(4);
    for (std::uint64_t i = 0; i < count; ++i) MutateOnce(bytes, corpus);
  }

  // A valid frame of a random size, some of them as large as a recording's.
  Bytes Frame() {
    const std::int32_t width = static_cast<std::int32_t>(1 + Below(OneIn(3) ? 700 : 64));
    const std::int32_t height = static_cast<std::int32_t>(1 + Below(OneIn(3) ? 500 : 48));
    orvamy::Picture picture;
    picture.Reshape(width, height);
    const std::uint32_t base = static_cast<std::uint32_t>(rng_());
    const std::uint64_t noise = Below(4);  // 0: flat areas, 3: every pixel its own
    for (std::int32_t y = 0; y < height; ++y) {
      std::uint32_t* row = picture.Row(y);
      for (std::int32_t x = 0; x < width; ++x) {
        const auto block = static_cast<std::uint32_t>((x >> (3 - noise)) ^ (y >> (3 - noise)));
        row[x] = (base * (block + 1) ^ (noise == 3 ? static_cast<std::uint32_t>(rng_()) : 0)) &
                 0xFFFFFFu;
      }
    }
    return orvamy::EncodeBmp(picture.View(), OneIn(2) ? 24 : 32);
  }

 private:
  std::uint32_t Interesting() {
    static constexpr std::array<std::uint32_t, 14> kValues{
        0,    1,      2,       24,         32,          40,          54,
        0x7F, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu};
    return kValues[Below(kValues.size())];
  }

  void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i) {
      bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  }

  void MutateOnce(Bytes& bytes, const std::vector<Bytes>& corpus) {
    // Offsets of the fields of the file and info headers.
    static constexpr std::array<std::size_t, 10> kFields{2, 10, 14, 18, 22, 26, 28, 30, 34, 46};
    switch (Below(8)) {
      case 0:  // a header field set to an edge value
        Put32(bytes, kFields[Below(kFields.size())], Interesting());
        break;
      case 1:  // a header field nudged
        if (bytes.size() >= 54) {
          const std::size_t at = kFields[Below(kFields.size())];
          bytes[at] =
              static_cast<std::uint8_t>(bytes[at] + static_cast<std::uint8_t>(Below(5)) - 2);
        }
        break;
      case 2:  // a random bit
        if (!bytes.empty()) bytes[Below(bytes.size())] ^= static_cast<std::uint8_t>(1u << Below(8));
        break;
      case 3:  // a random byte
        if (!bytes.empty()) bytes[Below(bytes.size())] = static_cast<std::uint8_t>(rng_());
        break;
      case 4:  // cut short
        bytes.resize(Below(bytes.size() + 1));
        break;
      case 5: {  // bytes inserted
        const std::size_t at = Below(bytes.size() + 1);
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), 1 + Below(16),
                     static_cast<std::uint8_t>(rng_()));
        break;
      }
      case 6: {  // bytes removed
        if (bytes.empty()) break;
        const std::size_t at = Below(bytes.size());
        const std::size_t n = std::min<std::size_t>(1 + Below(16), bytes.size() - at);
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        break;
      }
      default: {  // the tail of another corpus file spliced on
        const Bytes& other = corpus[Below(corpus.size())];
        const std::size_t from = Below(other.size() + 1);
        bytes.resize(std::min(bytes.size(), static_cast<std::size_t>(Below(bytes.size() + 1))));
        bytes.insert(bytes.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
        break;
      }
    }
  }

  std::mt19937_64 rng_;
};

// The BMP reader on one input: the header check, the parser and the decoder
// must agree, and the decoder must read only what the parser allowed.
void FuzzBmp(const Bytes& bytes, orvamy::Picture& picture, std::uint64_t run) {
  const std::span<const std::uint8_t> all(bytes);
  const auto header = orvamy::ParseBmpHeader(all);
  const auto view = orvamy::ParseBmp(all);
  if (view && !header) Fault("ParseBmp accepts headers ParseBmpHeader refuses", run);
  if (header && (header->FileSize() <= bytes.size()) != view.has_value()) {
    Fault("ParseBmp and the header's file size disagree", run);
  }
  const std::span<const std::uint8_t> headers =
      all.first(std::min(all.size(), orvamy::kBmpPixelOffset));
  const bool frame = orvamy::gifenc::WhyNotAFrame(headers, bytes.size()).empty();
  if (frame != view.has_value()) Fault("orvamy-gifenc's header check and ParseBmp disagree", run);
  const bool decoded = orvamy::DecodeBmpInto(all, picture);
  if (decoded != view.has_value()) Fault("DecodeBmpInto and ParseBmp disagree", run);
  if (decoded && (picture.width != view->width || picture.height != view->height)) {
    Fault("the decoded picture has another size than the headers", run);
  }
}

// Reads `bytes` as orvamy-gifenc reads a frame file; false when it refuses.
bool ReadAsFrame(const Bytes& bytes, orvamy::UninitialisedBytes& frame, orvamy::BmpHeader& header) {
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string why;
  const auto read = orvamy::gifenc::ReadFrameHeaders(in, bytes.size(), frame, why);
  if (!read) return false;
  header = *read;
  return orvamy::gifenc::ReadFramePixels(in, header, frame, why);
}

// One orvamy-gifenc job: up to four frames, valid or mutated, through the
// builder; a frame it refuses abandons the job there, as the tool does.
void FuzzGifencJob(Mutator& mutator, const std::vector<Bytes>& corpus, const fs::path& out_folder,
                   std::uint64_t run) {
  orvamy::GifMaker maker;
  orvamy::AnimationInfo animation;
  orvamy::FrameInfo frame_info;
  orvamy::BeginOptions begin;
  begin.work_directory = out_folder;
  begin.lossless = mutator.OneIn(4);
  orvamy::BeginAnimation(maker, animation, begin);
  frame_info.delay = static_cast<std::uint16_t>(mutator.Below(12));
  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t frames = 1 + mutator.Below(4);
  orvamy::UninitialisedBytes frame;
  for (std::uint64_t i = 0; i < frames; ++i) {
    Bytes input = mutator.OneIn(2) ? mutator.Frame() : corpus[mutator.Below(corpus.size())];
    if (mutator.OneIn(2)) mutator.Mutate(input, corpus);
    orvamy::BmpHeader header;
    if (!ReadAsFrame(input, frame, header)) return;  // abandoned with frames in flight
    // Frames far above a recording's size only slow the run down.
    if (static_cast<std::int64_t>(header.width) * header.height > 1000 * 1000) return;
    if (i == 0) {
      animation.width = static_cast<std::uint16_t>(header.width);
      animation.height = static_cast<std::uint16_t>(header.height);
    }
    const auto at = start + std::chrono::milliseconds(20 * static_cast<std::int64_t>(i));
    orvamy::AddFrame(maker, frame_info, frame, orvamy::FrameTiming{at});
    animation.frame_count = static_cast<std::int32_t>(i + 1);
  }
  if (mutator.OneIn(2)) return;  // abandoned after its last frame
  const fs::path target = out_folder / "out.gif";
  const orvamy::SaveResult result = orvamy::SaveAnimation(maker, target.string());
  if (!result) Fault("a job of readable frames was not saved: " + result.error, run);
  std::error_code ec;
  fs::remove(result.written_path, ec);
}

struct Settings {
  std::string target;
  fs::path corpus;
  std::uint64_t seed = 1;
  double seconds = 20;
  std::uint64_t runs = 1000000;
};

bool ParseSettings(int argc, char** argv, Settings& settings) {
  if (argc < 3) return false;
  settings.target = argv[1];
  settings.corpus = argv[2];
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--seed") {
      settings.seed = std::strtoull(value, nullptr, 10);
    } else if (option == "--seconds") {
      settings.seconds = std::strtod(value, nullptr);
    } else if (option == "--runs") {
      settings.runs = std::strtoull(value, nullptr, 10);
    } else {
      return false;
    }
  }
  return (argc - 3) % 2 == 0 && (settings.target == "bmp" || settings.target == "gifenc");
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ParseSettings(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: frame_fuzz bmp|gifenc CORPUS_DIR [--seed N] [--seconds S] [--runs N]\n");
    return 2;
  }
  const std::vector<Bytes> corpus = orvamy::fuzz::LoadCorpus<Bytes>(settings.corpus);
  if (corpus.empty()) {
    std::fprintf(stderr, "frame_fuzz: no seed files in %s\n", settings.corpus.string().c_str());
    return 2;
  }
  const fs::path out_folder =
      fs::temp_directory_path() / ("frame-fuzz-" + std::to_string(settings.seed) + "-" +
                                   std::to_string(std::random_device{}()));
  fs::create_directories(out_folder);

  Mutator mutator(settings.seed);
  orvamy::Picture picture;
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(settings.seconds));
  std::uint64_t run = 0;
  for (; run < settings.runs && std::chrono::steady_clock::now() < end; ++run) {
    if (settings.target == "bmp") {
      Bytes input = corpus[mutator.Below(corpus.size())];
      mutator.Mutate(input, corpus);
      FuzzBmp(input, picture, run);
    } else {
      FuzzGifencJob(mutator, corpus, out_folder, run);
    }
  }
  std::error_code ec;
  fs::remove_all(out_folder, ec);
  std::printf("frame_fuzz %s: %llu runs from seed %llu, no fault\n", settings.target.c_str(),
              static_cast<unsigned long long>(run), static_cast<unsigned long long>(settings.seed));
  return 0;
}
