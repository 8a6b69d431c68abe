#pragma once
// Lines for a message box: Chinese text may break between any two characters,
// which splits words ("停/止"); here lines end only after a punctuation mark
// (，。；：！？、 and closing brackets and quotes; after the last of several
// such marks, so that no line begins with one), at a space, or where the text
// has a line break of its own.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvamy {

// The width of a piece of text in the unit `max_width` is given in (pixels
// of the box's font, say).
using TextWidth = std::function<int(std::string_view utf8)>;

// Splits UTF-8 `text` into lines no wider than `max_width` where the break
// places allow it; a stretch without a break place that is wider on its own
// stays whole on a line of its own. Spaces at a break are dropped; empty
// lines of the text are kept. Thread-safe.
std::vector<std::string> BreakAtWordEdges(std::string_view text, int max_width,
                                          const TextWidth& width_of);

}  // namespace orvamy
