/*
 * Tests for the clipboard payload builders: the one-image HTML document, the MakeQQPayload XML and
 * its NUL-ended block, file URLs, and base64 GIF data URLs. Also covered is HtmlShowsWindowsFile,
 * which decides whether HTML read back from the clipboard shows the saved file as an image. The
 * builders are pinned by exact lengths: each is a fixed template plus the path inserted once,
 * unescaped.
 */
#include "output/clipboard_payloads.h"

#include <gtest/gtest.h>

namespace orvamy {
namespace {

// Single backslashes in the string, so 35 bytes. The lengths below are template size plus 35.
constexpr std::string_view kExamplePath = "C:\\Tools\\Recorder\\GIF2024351479.gif";  // 35 bytes

TEST(CopyHtml, FillsTheOneImageDocument) {
  ASSERT_EQ(kExamplePath.size(), 35u);
  const std::string html = MakeCopyHtml(kExamplePath);
  // 171 = 136 template bytes + 35 path bytes. Lines end in CR LF.
  EXPECT_EQ(html.size(), 171u);
  const std::string line8 =
      "<img src=\"C:\\Tools\\Recorder\\GIF2024351479.gif\"  alt=\"\" id=\"img\" />\r\n";
  EXPECT_EQ(line8.size(), 66u + 2);
  EXPECT_NE(html.find("\r\n\r\n<body>\r\n" + line8 + "</body>\r\n\r\n</html>\r\n"),
            std::string::npos);
  // rfind with position 0 only matches at the start, so this checks the document's prefix.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<title>Copy Gif Image</title>", 0),
            0u);
}

TEST(CopyHtml, InsertsThePathRawAndOnce) {
  // An empty path yields the bare 136-byte template. The odd path keeps its &, quotes, angle
  // brackets, placeholder text and UTF-8 bytes as given, adding exactly its own length.
  EXPECT_EQ(MakeCopyHtml("").size(), 136u);
  const std::string odd = "C:\\a&b\"<c>\\[&GifFileName]\\图.gif";
  const std::string html = MakeCopyHtml(odd);
  EXPECT_EQ(html.size(), 136u + odd.size());
  EXPECT_NE(html.find("src=\"" + odd + "\""), std::string::npos);
}

TEST(QQPayload, WrapsThePathInTheRichEditXml) {
  const std::string payload = MakeQQPayload(kExamplePath);
  // 160 = 125 template bytes + 35. The empty path gives 125, and the 14-byte placeholder text is
  // inserted literally, giving 139.
  EXPECT_EQ(payload.size(), 160u);
  EXPECT_EQ(payload,
            "<QQRichEditFormat><Info version=\"1001\"></Info><EditElement type=\"1\" filepath=\"" +
                std::string(kExamplePath) + "\" shortcut=\"\"></EditElement></QQRichEditFormat>");
  // The block is the payload plus one trailing NUL byte: 161.
  const ByteArray block = MakeQQClipboardBlock(kExamplePath);
  ASSERT_EQ(block.size(), 161u);
  EXPECT_EQ(block.back(), 0);
  EXPECT_EQ(std::string(block.begin(), block.end() - 1), payload);
  EXPECT_EQ(MakeQQPayload("").size(), 125u);
  EXPECT_EQ(MakeQQPayload("[&GifFileName]").size(), 139u);
}

TEST(FileUrl, EscapesEverythingButPlainPathCharacters) {
  EXPECT_EQ(FileUrlFromPath("/home/u/GIF2024351479.gif"), "file:///home/u/GIF2024351479.gif");
  // Space, &, ", <, #, % and ? become %XX with uppercase hex, while letters, digits, '/' and '.'
  // pass through.
  EXPECT_EQ(FileUrlFromPath("/tmp/a b&\"<#%?.gif"), "file:///tmp/a%20b%26%22%3C%23%25%3F.gif");
  // A non-ASCII character is escaped byte by byte in its UTF-8 form.
  EXPECT_EQ(FileUrlFromPath("/图"), "file:///%E5%9B%BE");
}

// Covers input lengths 0 to 4: a trailing group of 1 byte ends in "==", one of 2 bytes in "=", and
// a full group of 3 in no padding. The 3-byte case includes a NUL, counted through its explicit
// string_view length.
TEST(GifDataUrl, EncodesEveryLengthOfTheLastGroup) {
  struct Case {
    std::string_view bytes;
    std::string_view base64;
  };
  const Case cases[] = {
      {"", ""},          {"G", "Rw=="},         {"GI", "R0k="},
      {"GIF", "R0lG"},   {"GIF8", "R0lGOA=="},  {std::string_view("\xff\xfe\x00", 3), "//4A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GifDataUrl(c.bytes), "data:image/gif;base64," + std::string(c.base64))
        << c.bytes.size() << " bytes";
  }
}

// What the HTML engine's copy command may leave under "HTML Format": the
// copy counts only when an image element shows the saved file.
TEST(HtmlReadBack, CountsOnlyAnImageOfTheSavedFile) {
  // A clipboard HTML wrapper: description lines with offsets, then the page around fragment
  // markers. Each fragment is wrapped in the same header and footer.
  const std::string header =
      "Version:0.9\r\nStartHTML:00000097\r\nEndHTML:00000300\r\nStartFragment:00000133\r\n"
      "EndFragment:00000264\r\n<html><body>\r\n<!--StartFragment-->";
  const std::string footer = "<!--EndFragment-->\r\n</body>\r\n</html>";
  const struct {
    const char* what;
    std::string fragment;
    std::string path;
    bool shows;
  } cases[] = {
      {"file URL", "<IMG src=\"file:///C:/Tools/Recorder/GIF2024351479.gif\">",
       std::string(kExamplePath), true},
      {"the raw path, other case, bare value, more attributes",
       "<img alt=\"\" id=img SRC=c:\\tools\\recorder\\gif2024351479.GIF />",
       std::string(kExamplePath), true},
      {"percent-encoded space and Chinese folder",
       "<img src='file:///D:/My%20Files/%E5%BD%95%E5%83%8F/GIF1.gif'>",
       "D:\\My Files\\\xE5\xBD\x95\xE5\x83\x8F\\GIF1.gif", true},
      {"character references in the src", "<img src=\"file:///C:/a&amp;b/&#x41;&#66;.gif\">",
       "C:\\a&b\\AB.gif", true},
      {"a share", "<img src=\"file://server/share/GIF1.gif\">", "\\\\server\\share\\GIF1.gif",
       true},
      {"localhost", "<img src=\"file://localhost/C:/x/GIF1.gif\">", "C:\\x\\GIF1.gif", true},
      {"a fragment without the image", "<p>C:\\x\\GIF1.gif</p>", "C:\\x\\GIF1.gif", false},
      {"a link, not an image", "<a href=\"file:///C:/x/GIF1.gif\">x</a>", "C:\\x\\GIF1.gif",
       false},
      {"an image of another file", "<img src=\"file:///C:/x/GIF2.gif\">", "C:\\x\\GIF1.gif",
       false},
      {"a longer name that starts the same", "<img src=\"file:///C:/x/GIF1.gif.bak\">",
       "C:\\x\\GIF1.gif", false},
      {"an image element with another name", "<imgx src=\"file:///C:/x/GIF1.gif\">",
       "C:\\x\\GIF1.gif", false},
      {"a data-src only", "<img data-src=\"file:///C:/x/GIF1.gif\">", "C:\\x\\GIF1.gif", false},
      {"a cut-off tag", "<img src=\"file:///C:/x/GIF1.gif", "C:\\x\\GIF1.gif", false},
      {"nothing", "", "C:\\x\\GIF1.gif", false},
      {"an empty path never matches", "<img src=\"\">", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HtmlShowsWindowsFile(header + c.fragment + footer, c.path), c.shows) << c.what;
  }
  // The engine may also give the fragment alone.
  EXPECT_TRUE(HtmlShowsWindowsFile(cases[0].fragment, cases[0].path));
}

}  // namespace
}  // namespace orvamy
