#pragma once
// The seed corpus of a fuzzer: every file of a folder, whole, in name order,
// so that the same seed gives the same inputs everywhere.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace orvamy::fuzz {

// `Input` is any container constructible from a range of chars
// (std::string, std::vector<std::uint8_t>).
template <typename Input>
std::vector<Input> LoadCorpus(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<Input> corpus;
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return corpus;
}

}  // namespace orvamy::fuzz
