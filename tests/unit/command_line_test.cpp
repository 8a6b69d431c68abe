/*
 * Tests for the program's command line: which action wins when options mix, the usage text, and
 * the exit status and note given for each answer from a running instance.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvamy {
namespace {

ProgramCommandLine Parse(std::vector<std::string_view> arguments) {
  return ParseProgramCommandLine(arguments);
}

// Precedence in these cases: any unknown option is reported first, even beside --help. Help beats
// --version and commands, and --version beats a command. Two commands are an error. "--h" is
// unknown rather than a short help form, and Qt's one-dash "-platform xcb" still runs.
TEST(ProgramCommandLine, ActionsAndTheirPrecedence) {
  using A = ProgramAction;
  const struct {
    std::vector<std::string_view> arguments;
    A action;
    std::string error;
  } cases[] = {
      {{}, A::kRun, ""},
      {{"--backend=wayland"}, A::kRun, ""},
      {{"-platform", "xcb"}, A::kRun, ""},  // Qt's, with one dash
      {{"-h"}, A::kHelp, ""},
      {{"--help"}, A::kHelp, ""},
      {{"--version"}, A::kVersion, ""},
      {{"--version", "-h"}, A::kHelp, ""},
      {{"--start", "--help"}, A::kHelp, ""},
      {{"--toggle"}, A::kSendCommand, ""},
      {{"--start", "--version"}, A::kVersion, ""},
      {{"--record"}, A::kError, "unknown option --record"},
      {{"--help", "--record"}, A::kError, "unknown option --record"},
      {{"--start", "--stop"}, A::kError, "give one command only"},
      {{"--bad", "--start", "--stop"}, A::kError, "unknown option --bad"},
      {{"--h"}, A::kError, "unknown option --h"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto arg : c.arguments) joined += std::string(arg) + " ";
    SCOPED_TRACE(joined);
    const ProgramCommandLine line = Parse(c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.error, c.error);
  }
  // A backend option may sit beside a command: its value after '=' is kept while the command is
  // still parsed.
  const ProgramCommandLine command = Parse({"--backend=x11", "--stop"});
  EXPECT_EQ(command.command, RemoteCommand::kStop);
  EXPECT_EQ(command.backend, "x11");
}

TEST(ProgramCommandLine, TheHelpNamesEveryOptionAndCommand) {
  for (const std::string_view named : {"--backend=x11|wayland", "-h, --help", "--version",
                                       "--start", "--stop", "--toggle", "Exit status"}) {
    EXPECT_NE(kProgramUsage.find(named), std::string_view::npos) << named;
  }
  // Every usage line, measured up to its '\n', fits in 80 columns, and the text must end with a
  // line end.
  std::size_t line_start = 0;
  while (line_start < kProgramUsage.size()) {
    const std::size_t end = kProgramUsage.find('\n', line_start);
    ASSERT_NE(end, std::string_view::npos) << "the help ends with a line end";
    EXPECT_LE(end - line_start, 80u) << kProgramUsage.substr(line_start, end - line_start);
    line_start = end + 1;
  }
}

// Recording and idle exit 0 with no note. Unavailable gives 4, waiting gives 5, and an unknown or
// empty answer gives 3, each with a note for the sender.
TEST(ProgramCommandLine, EachAnswerHasItsExitStatus) {
  const struct {
    std::string_view answer;
    int status;
    bool noted;
  } cases[] = {
      {kRemoteAnswerRecording, 0, false}, {kRemoteAnswerIdle, 0, false},
      {kRemoteAnswerUnavailable, 4, true}, {kRemoteAnswerWaiting, 5, true},
      {kRemoteAnswerUnknown, 3, true},     {"", 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const CommandAnswerOutcome outcome = InterpretCommandAnswer(c.answer);
    EXPECT_EQ(outcome.exit_status, c.status);
    EXPECT_EQ(!outcome.note.empty(), c.noted);
  }
}

}  // namespace
}  // namespace orvamy
