/*
 * Turns the program's arguments into one action (error, help, version or sending a command, else
 * whatever ProgramCommandLine starts with) and turns a running program's answer line into an exit
 * status and a message. ParseProgramCommandLine records the command, the back end and only the
 * first error in a single pass, then picks the action by a fixed precedence.
 * InterpretCommandAnswer matches the answer strings exactly, so any answer it does not know ends
 * as status 3.
 */
#include "app/command_line.h"

#include "app/app_controller.h"

namespace orvamy {

// The command statuses listed here are 0, 3, 4 and 5 as InterpretCommandAnswer returns them;
// status 1 (no running program) is not produced in this file.
const std::string_view kProgramUsage =
    "usage: orvamy-gif [--backend=x11|wayland]\n"
    "       orvamy-gif --start | --stop | --toggle\n"
    "       orvamy-gif -h | --help | --version\n"
    "\n"
    "Records an animated GIF of the screen rectangle around the mouse pointer.\n"
    "Without a command the program opens its window. Started again while it\n"
    "runs, it brings the running copy's window to the front and ends (status 0).\n"
    "GIFs are saved beside the program, else in the Pictures folder.\n"
    "\n"
    "Options:\n"
    "  --backend=x11|wayland  record through X11 or the Wayland portal instead of\n"
    "                         what the session suggests (also ORVAMY_BACKEND)\n"
    "  -h, --help             print this help and end\n"
    "  --version              print the version and end\n"
    "  Qt's own options (-platform NAME, -display NAME, ...) go to Qt.\n"
    "\n"
    "Commands, sent to the running program, which acts as its buttons do (bind\n"
    "them to keys in the desktop's shortcut settings):\n"
    "  --start                start a recording (Record, F7)\n"
    "  --stop                 stop it and save the GIF (Stop, F8)\n"
    "  --toggle               start a recording, or stop the one running\n"
    "\n"
    "Exit status of a command: 0 done (the program's state is printed: recording\n"
    "or idle), 1 no running program, 3 the program did not answer, 4 the\n"
    "program can record no more (the desktop ended its screen sharing), 5 the\n"
    "program still waits for the desktop to allow the screen sharing.\n"
    "Exit status of the program: 0 closed, 1 nothing can be recorded here or\n"
    "a recording could not be saved, 2 a wrong option or back end.\n";

// Precedence once all arguments are read: any error wins, then help, then version, then a command;
// with none of these, line.action is left as ProgramCommandLine initialises it. For example
// "--help --bogus" gives kError, not kHelp.
ProgramCommandLine ParseProgramCommandLine(std::span<const std::string_view> arguments) {
  ProgramCommandLine line;
  bool help = false;
  bool version = false;
  for (const std::string_view arg : arguments) {
    if (arg == "-h" || arg == "--help") {
      help = true;
    } else if (!arg.starts_with("--")) {
      // Every argument not starting with "--", other than -h, is ignored, so a mistyped
      // single-dash option raises no error.
      continue;  // the toolkit's (-platform xcb ...)
    } else if (const auto command = RemoteCommandFromOption(arg)) {
      // A second command sets the error once, but line.command still takes the later one.
      if (line.command && line.error.empty()) line.error = "give one command only";
      line.command = command;
    } else if (arg.starts_with("--backend=")) {
      // 10 is the length of "--backend="; the value is not checked here, may be empty, and a
      // repeated option keeps the last one.
      line.backend = std::string(arg.substr(10));
    } else if (arg == "--version") {
      version = true;
    } else if (line.error.empty()) {
      // Only the first problem is kept, e.g. "unknown option --verbose".
      line.error = "unknown option " + std::string(arg);
    }
  }
  if (!line.error.empty()) {
    line.action = ProgramAction::kError;
  } else if (help) {
    line.action = ProgramAction::kHelp;
  } else if (version) {
    line.action = ProgramAction::kVersion;
  } else if (line.command) {
    line.action = ProgramAction::kSendCommand;
  }
  return line;
}

// Answers are compared whole; an empty or unknown answer falls through to status 3.
CommandAnswerOutcome InterpretCommandAnswer(std::string_view answer) {
  if (answer == kRemoteAnswerRecording || answer == kRemoteAnswerIdle) return {0, {}};
  // Reuses the window's own notice text, so the command line and the box read the same.
  if (answer == kRemoteAnswerUnavailable) return {4, kScreenSharingEndedText};
  if (answer == kRemoteAnswerWaiting) {
    return {5,
            "the running orvamy-gif still waits for the desktop to allow the screen sharing "
            "(answer its dialog); nothing was done"};
  }
  return {3, "the running orvamy-gif did not understand the command"};
}

}  // namespace orvamy
