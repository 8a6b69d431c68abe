// A seeded mutation fuzzer for what the program reads from other processes and
// from its command line: the lines on the command socket (a command, or a
// second start's "show"), the answers a running copy sends back, and the
// arguments. Run in the sanitizer build, where a fault shows as an
// AddressSanitizer or UBSan report; the checks below add what the sanitizers
// cannot see: a line is taken only when it is exactly one of the words (with
// or without its line end), and every answer maps to a known exit status.
//
//   command_fuzz CORPUS_DIR [--seed N] [--seconds S] [--runs N]
//
// The same seed gives the same inputs in the same order; the time bound only
// decides how many of them run. Exit status 0 when no fault was found.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/remote_command.h"
#include "fuzz_corpus.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fault(const std::string& what, std::uint64_t run, const std::string& input) {
  std::string shown;
  for (const unsigned char c : input) {
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    }
  }
  std::fprintf(stderr, "command_fuzz: FAULT in run %llu: %s (input \"%s\")\n",
               static_cast<unsigned long long>(run), what.c_str(), shown.c_str());
  std::abort();
}

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : rng_(seed) {}
  std::uint64_t Below(std::uint64_t n) { return n == 0 ? 0 : rng_() % n; }

  void Mutate(std::string& text, const std::vector<std::string>& corpus) {
    const std::uint64_t count = 1 + Below(3);
    for (std::uint64_t i = 0; i < count; ++i) MutateOnce(text, corpus);
  }

 private:
  char AnyByte() {
    static constexpr char kTricky[] = {'\n', '\r', '\0', ' ', '\t', '-', '=', '\x7f', '\xff'};
    return Below(3) == 0 ? kTricky[Below(sizeof kTricky)] : static_cast<char>(rng_());
  }

  void MutateOnce(std::string& text, const std::vector<std::string>& corpus) {
    const std::size_t at = static_cast<std::size_t>(Below(text.size() + 1));
    switch (Below(6)) {
      case 0:  // change a byte
        if (!text.empty()) text[std::min(at, text.size() - 1)] = AnyByte();
        break;
      case 1:  // insert bytes
        text.insert(at, static_cast<std::size_t>(1 + Below(4)), AnyByte());
        break;
      case 2:  // cut
        text.erase(at, static_cast<std::size_t>(Below(4)));
        break;
      case 3:  // splice with another corpus entry
        text.insert(at, corpus[Below(corpus.size())]);
        break;
      case 4:  // far longer than a line may be
        text.append(static_cast<std::size_t>(Below(4 * orvamy::kRemoteLineLimit)), AnyByte());
        break;
      default:  // case flip: "START" is no command
        for (char& c : text) {
          if (c >= 'a' && c <= 'z' && Below(4) == 0) c = static_cast<char>(c - 'a' + 'A');
        }
        break;
    }
  }

  std::mt19937_64 rng_;
};

std::string_view WithoutLineEnd(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

void CheckSocketLine(const std::string& line, std::uint64_t run) {
  const std::string_view word = WithoutLineEnd(line);
  const auto command = orvamy::ParseRemoteCommandLine(line);
  if (command && orvamy::RemoteCommandWord(*command) != word) {
    Fault("a line that is no command word was taken as one", run, line);
  }
  if (!command && (word == "start" || word == "stop" || word == "toggle")) {
    Fault("a command word was refused", run, line);
  }
  if (orvamy::IsShowWindowLine(line) != (word == orvamy::kRemoteShowWindowWord)) {
    Fault("the window request was misread", run, line);
  }
}

void CheckAnswer(const std::string& answer, std::uint64_t run) {
  const orvamy::CommandAnswerOutcome outcome = orvamy::InterpretCommandAnswer(answer);
  const bool state = answer == orvamy::kRemoteAnswerRecording || answer == orvamy::kRemoteAnswerIdle;
  if ((outcome.exit_status == 0) != state) Fault("an answer gave the wrong exit status", run, answer);
  if (outcome.exit_status < 0 || outcome.exit_status > 5) Fault("an unknown exit status", run, answer);
}

void CheckArguments(const std::string& text, std::uint64_t run) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (c == ' ') {
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  words.push_back(word);
  const std::vector<std::string_view> views(words.begin(), words.end());
  const orvamy::ProgramCommandLine line = orvamy::ParseProgramCommandLine(views);
  if ((line.action == orvamy::ProgramAction::kSendCommand) != line.command.has_value() &&
      line.action != orvamy::ProgramAction::kError && line.action != orvamy::ProgramAction::kHelp &&
      line.action != orvamy::ProgramAction::kVersion) {
    Fault("a command without an action, or the other way round", run, text);
  }
  if (line.action == orvamy::ProgramAction::kError && line.error.empty()) {
    Fault("a refused command line without a reason", run, text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: command_fuzz CORPUS_DIR [--seed N] [--seconds S] [--runs N]\n");
    return 2;
  }
  std::uint64_t seed = 1, runs = UINT64_MAX;
  double seconds = 10;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
    if (option == "--seconds") seconds = std::strtod(argv[i + 1], nullptr);
    if (option == "--runs") runs = std::strtoull(argv[i + 1], nullptr, 10);
  }
  const std::vector<std::string> corpus = orvamy::fuzz::LoadCorpus<std::string>(argv[1]);
  if (corpus.empty()) {
    std::fprintf(stderr, "command_fuzz: no corpus in %s\n", argv[1]);
    return 2;
  }
  Mutator mutator(seed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t run = 0;
  for (; run < runs && std::chrono::steady_clock::now() < deadline; ++run) {
    std::string input = corpus[run % corpus.size()];
    if (run >= corpus.size()) mutator.Mutate(input, corpus);
    CheckSocketLine(input, run);
    CheckAnswer(std::string(WithoutLineEnd(input)), run);
    CheckArguments(input, run);
  }
  std::printf("command_fuzz: %llu inputs, seed %llu, no fault\n",
              static_cast<unsigned long long>(run), static_cast<unsigned long long>(seed));
  return 0;
}
