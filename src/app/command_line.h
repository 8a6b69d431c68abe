#pragma once
// The Linux program's command line: the options that answer at once, without
// a display (--help, --version), the commands sent to a running copy
// (--start, --stop, --toggle), the back-end choice, and what is left to the
// toolkit (its own options start with one dash: -platform, -display ...).

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/remote_command.h"

namespace orvamy {

enum class ProgramAction { kRun, kHelp, kVersion, kSendCommand, kError };

struct ProgramCommandLine {
  ProgramAction action = ProgramAction::kRun;
  std::optional<RemoteCommand> command;  // for kSendCommand
  std::string backend;                   // the value of --backend=, empty for none
  std::string error;                     // for kError: what was wrong, for the user
};

// Reads the arguments after the program's name. A mistake anywhere wins over
// everything else, then help, then the version, then a command.
ProgramCommandLine ParseProgramCommandLine(std::span<const std::string_view> arguments);

// What --help prints: every option and command, and the exit statuses.
extern const std::string_view kProgramUsage;

// What a command's answer means on the command line: the exit status, and a
// line for standard error (empty for none).
struct CommandAnswerOutcome {
  int exit_status = 0;
  std::string_view note;
};
CommandAnswerOutcome InterpretCommandAnswer(std::string_view answer);

}  // namespace orvamy
