#pragma once
// The one-time notices the user has been given, kept as one name a line in
// $XDG_CONFIG_HOME/orvamy-gif/told-notices (else ~/.config/orvamy-gif/), so a
// hint said once is not said again at the next start.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/ports.h"

namespace orvamy::posix {

// The program's config folder: $XDG_CONFIG_HOME/orvamy-gif, else
// $HOME/.config/orvamy-gif; a relative or empty XDG_CONFIG_HOME is ignored, as
// the XDG base directory rules say. nullopt when neither gives an absolute
// folder. Takes the variables' values (null when unset). Thread-safe.
std::optional<std::filesystem::path> ConfigFolder(const char* xdg_config_home, const char* home);

class ToldNotices final : public NoticeMemory {
 public:
  // Reads what `file` holds (nothing when it is missing or unreadable); no
  // file at all: nothing is remembered.
  explicit ToldNotices(std::optional<std::filesystem::path> file);
  // From the environment's config folder.
  static ToldNotices FromEnvironment();

  bool WasTold(std::string_view notice) const override;
  // Adds the name and rewrites the file (folder created); a failure is
  // written to stderr and the notice simply comes again next time.
  void RememberTold(std::string_view notice) override;

 private:
  std::optional<std::filesystem::path> file_;
  std::vector<std::string> told_;
};

}  // namespace orvamy::posix
