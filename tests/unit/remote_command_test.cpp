/*
 * Checks that command-line options and text lines become remote commands only on an exact match,
 * and that the window request line is recognised apart from them. Each table row runs one string
 * through both parsers, so it shows whether the string is an option, a line or neither. A second
 * loop ties the spelled-out word of each command back to both parsers.
 */
#include "app/remote_command.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvamy {
namespace {

using Maybe = std::optional<RemoteCommand>;

TEST(RemoteCommand, OptionsAndLinesAreReadExactly) {
  // Each row gives what RemoteCommandFromOption and ParseRemoteCommandLine should return for the
  // same text; a line may end in one "\n" or "\r\n", but "stop\n\n", a leading space, other case
  // or extra words are refused.
  const struct {
    const char* text;
    Maybe as_option;
    Maybe as_line;
  } cases[] = {
      {"--start", RemoteCommand::kStart, std::nullopt},
      {"--stop", RemoteCommand::kStop, std::nullopt},
      {"--toggle", RemoteCommand::kToggle, std::nullopt},
      {"start", std::nullopt, RemoteCommand::kStart},
      {"stop\n", std::nullopt, RemoteCommand::kStop},
      {"toggle\r\n", std::nullopt, RemoteCommand::kToggle},
      {"-start", std::nullopt, std::nullopt},
      {"--Start", std::nullopt, std::nullopt},
      {"--start=1", std::nullopt, std::nullopt},
      {"start now", std::nullopt, std::nullopt},
      {" stop", std::nullopt, std::nullopt},
      {"stop\n\n", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"--", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the failing string in the output, since the expectations below do not.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RemoteCommandFromOption(c.text), c.as_option);
    EXPECT_EQ(ParseRemoteCommandLine(c.text), c.as_line);
  }
  // Round trip: each command's word is a valid line and, with "--" in front, a valid option, so
  // the word table and both parsers must agree.
  for (const auto command : {RemoteCommand::kStart, RemoteCommand::kStop, RemoteCommand::kToggle}) {
    EXPECT_EQ(ParseRemoteCommandLine(RemoteCommandWord(command)), command);
    EXPECT_EQ(RemoteCommandFromOption("--" + std::string(RemoteCommandWord(command))), command);
  }
}

TEST(RemoteCommand, TheWindowRequestIsNoCommand) {
  for (const char* line : {"show", "show\n", "show\r\n"}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(IsShowWindowLine(line));
    // "show" passes IsShowWindowLine but is not a RemoteCommand, so the command parser must still
    // return nullopt for it.
    EXPECT_EQ(ParseRemoteCommandLine(line), std::nullopt);
  }
  // The show line follows the same exactness as commands: wrong case, trailing space, a longer
  // word, option form or two newlines are all refused.
  for (const char* line : {"", "Show", "show ", "shown", "start", "--show", "show\n\n"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(IsShowWindowLine(line));
  }
}

}  // namespace
}  // namespace orvamy
