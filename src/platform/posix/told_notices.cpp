/*
 * Keeps the names of one-time notices in a text file, one per line, under the XDG config folder.
 * The constructor loads the file into memory; WasTold searches that list, and RememberTold appends
 * to it and rewrites the whole file.
 */
#include "platform/posix/told_notices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace orvamy::posix {
namespace {

constexpr std::string_view kFolderName = "orvamy-gif";
constexpr std::string_view kFileName = "told-notices";

}  // namespace

std::optional<std::filesystem::path> ConfigFolder(const char* xdg_config_home, const char* home) {
  // A relative or empty XDG_CONFIG_HOME is not absolute and falls through to HOME.
  if (xdg_config_home != nullptr && std::filesystem::path(xdg_config_home).is_absolute()) {
    return std::filesystem::path(xdg_config_home) / kFolderName;
  }
  if (home != nullptr && std::filesystem::path(home).is_absolute()) {
    return std::filesystem::path(home) / ".config" / kFolderName;
  }
  return std::nullopt;
}

ToldNotices::ToldNotices(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
  if (!file_) return;
  std::ifstream in(*file_);
  for (std::string line; std::getline(in, line);) {
    // Blank lines are dropped, so an empty name is never read back.
    if (!line.empty()) told_.push_back(line);
  }
}

ToldNotices ToldNotices::FromEnvironment() {
  const auto folder = ConfigFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  return ToldNotices(folder ? std::optional(*folder / kFileName) : std::nullopt);
}

bool ToldNotices::WasTold(std::string_view notice) const {
  return std::find(told_.begin(), told_.end(), notice) != told_.end();
}

void ToldNotices::RememberTold(std::string_view notice) {
  // A name already known returns before the file is touched, so a repeat costs no write.
  if (WasTold(notice)) return;
  told_.emplace_back(notice);
  if (!file_) return;
  std::error_code code;
  std::filesystem::create_directories(file_->parent_path(), code);
  std::ofstream out(*file_, std::ios::trunc);
  for (const std::string& name : told_) out << name << '\n';
  out.close();
  // A folder that could not be made, or a failed write or close, is only reported; the name stays
  // remembered for the rest of this run.
  if (code || !out) {
    std::fprintf(stderr, "orvamy-gif: cannot keep %s: the hint will come again\n",
                 file_->string().c_str());
  }
}

}  // namespace orvamy::posix
