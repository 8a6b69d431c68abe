/*
 * Maps the three command words to RemoteCommand values and back, for command-line options and for
 * received lines. One table drives both directions. Matching is exact and case-sensitive, so
 * "Start" or "start " is no command.
 */
#include "app/remote_command.h"

#include <array>
#include <utility>

namespace orvamy {
namespace {

constexpr std::array<std::pair<std::string_view, RemoteCommand>, 3> kWords{{
    {"start", RemoteCommand::kStart},
    {"stop", RemoteCommand::kStop},
    {"toggle", RemoteCommand::kToggle},
}};

std::optional<RemoteCommand> FromWord(std::string_view word) {
  for (const auto& [text, command] : kWords) {
    if (word == text) return command;
  }
  return std::nullopt;
}

std::string_view WithoutLineEnd(std::string_view line) {
  // Only one line end is cut, LF before CR: "stop\r\n" becomes "stop", but "stop\n\n" keeps a "\n"
  // and matches nothing.
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

std::optional<RemoteCommand> RemoteCommandFromOption(std::string_view option) {
  if (!option.starts_with("--")) return std::nullopt;
  option.remove_prefix(2);
  return FromWord(option);
}

std::optional<RemoteCommand> ParseRemoteCommandLine(std::string_view line) {
  return FromWord(WithoutLineEnd(line));
}

bool IsShowWindowLine(std::string_view line) {
  return WithoutLineEnd(line) == kRemoteShowWindowWord;
}

std::string_view RemoteCommandWord(RemoteCommand command) {
  for (const auto& [text, known] : kWords) {
    if (known == command) return text;
  }
  // An empty word for a value outside the table.
  return {};
}

}  // namespace orvamy
