#include "base/line_breaks.h"

#include "base/utf.h"

namespace orvamy {
namespace {

// Marks after which a Chinese line may end: sentence and clause punctuation
// and closing brackets and quotes (full-width forms).
bool EndsAWord(char32_t ch) {
  switch (ch) {
    case U'，': case U'。': case U'；': case U'：': case U'！': case U'？': case U'、':
    case U'）': case U'》': case U'」': case U'』': case U'”': case U'’': case U'】':
      return true;
    default:
      return false;
  }
}

struct Piece {
  std::string text;
  bool after_space = false;  // a space stood before it: joined with one
};

// The paragraph cut after every break place; the spaces themselves dropped.
std::vector<Piece> Pieces(std::string_view paragraph) {
  std::vector<Piece> pieces(1);
  std::size_t pos = 0;
  while (pos < paragraph.size()) {
    const char32_t ch = DecodeUtf8(paragraph, pos);
    if (ch == U' ') {
      if (!pieces.back().text.empty()) pieces.push_back({});
      pieces.back().after_space = true;
      continue;
    }
    AppendUtf8(pieces.back().text, ch);
    // After the last of several marks only (”，): a line never begins with one.
    std::size_t next = pos;
    if (EndsAWord(ch) && !(next < paragraph.size() && EndsAWord(DecodeUtf8(paragraph, next)))) {
      pieces.push_back({});
    }
  }
  if (pieces.back().text.empty()) pieces.pop_back();
  return pieces;
}

void BreakParagraph(std::string_view paragraph, int max_width, const TextWidth& width_of,
                    std::vector<std::string>& lines) {
  std::string line;
  for (const Piece& piece : Pieces(paragraph)) {
    if (line.empty()) {
      line = piece.text;
      continue;
    }
    std::string longer = line + (piece.after_space ? " " : "") + piece.text;
    if (width_of(longer) <= max_width) {
      line = std::move(longer);
    } else {
      lines.push_back(std::move(line));
      line = piece.text;
    }
  }
  lines.push_back(std::move(line));
}

}  // namespace

std::vector<std::string> BreakAtWordEdges(std::string_view text, int max_width,
                                          const TextWidth& width_of) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    BreakParagraph(text.substr(start, end == std::string_view::npos ? end : end - start),
                   max_width, width_of, lines);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace orvamy
