#include "base/line_breaks.h"

#include <gtest/gtest.h>

#include "base/utf.h"

namespace orvamy {
namespace {

// A box font in miniature: ASCII one unit wide, every other character two.
int Units(std::string_view text) {
  int width = 0;
  std::size_t pos = 0;
  while (pos < text.size()) width += DecodeUtf8(text, pos) < 0x80 ? 1 : 2;
  return width;
}

TEST(LineBreaksTest, LinesEndOnlyAtPunctuationSpacesAndTheTextsOwnBreaks) {
  const struct {
    std::string_view text;
    int max_width;
    std::vector<std::string> lines;
  } cases[] = {
      // Fits: one line, untouched.
      {"停止录制。", 20, {"停止录制。"}},
      // Too wide: the line ends after the comma, never inside 停止.
      {"按钮照常可用，停止录制并保存。", 16, {"按钮照常可用，", "停止录制并保存。"}},
      // Several pieces share a line while they fit.
      {"甲，乙，丙，丁。", 8, {"甲，乙，", "丙，丁。"}},
      // A space is a break place; the space itself goes.
      {"绑定到命令 orvamy-gif --start 即可", 24, {"绑定到命令 orvamy-gif", "--start 即可"}},
      // A stretch without a break place wider than the box stays whole.
      {"宽×高必须在范围之内，然后", 6, {"宽×高必须在范围之内，", "然后"}},
      // The text's own line breaks stay, empty lines too.
      {"第一行\n\n第二行", 40, {"第一行", "", "第二行"}},
      // A mark after a closing quote stays on its line: no line begins with it.
      {"甲“乙”，丙", 8, {"甲“乙”，", "丙"}},
      // Opening brackets and quotes stay with what follows them.
      {"请点“录制”（F7）开始", 10, {"请点“录制”", "（F7）开始"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(BreakAtWordEdges(c.text, c.max_width, Units), c.lines);
  }
}

TEST(LineBreaksTest, EveryLineFitsWhereTheTextAllowsIt) {
  const std::string text =
      "这个桌面不允许程序自己注册全局热键 F7/F8。请在桌面的键盘快捷键设置里把 F7 绑定到命令"
      "“orvamy-gif --start”，把 F8 绑定到“orvamy-gif --stop”；窗口上的“录制”和“停止”按钮照常可用。";
  std::string joined;
  for (const std::string& line : BreakAtWordEdges(text, 60, Units)) {
    EXPECT_LE(Units(line), 60) << line;
    joined += line;
  }
  // Nothing lost but the spaces at the breaks.
  std::string without_spaces;
  for (char ch : text) {
    if (ch != ' ') without_spaces += ch;
  }
  std::string joined_without_spaces;
  for (char ch : joined) {
    if (ch != ' ') joined_without_spaces += ch;
  }
  EXPECT_EQ(joined_without_spaces, without_spaces);
}

}  // namespace
}  // namespace orvamy
