/*
 * Builds the clipboard texts for a saved GIF: HTML from a fixed template, the QQ XML text and its
 * zero-terminated block, a percent-encoded file URL and a base64 data URL. It also reads clipboard
 * HTML back. ImageSources collects the img src values, each is decoded from character references,
 * a file URL is turned into a path, and the path is compared with the wanted Windows path without
 * case and with "/" equal to "\".
 */
#include "output/clipboard_payloads.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "output/output_name.h"

namespace orvamy {
namespace {

constexpr std::string_view kHtmlTemplate =
    "<!DOCTYPE html>\r\n"
    "<html>\r\n"
    "<head>\r\n"
    "<title>Copy Gif Image</title>\r\n"
    "</head>\r\n"
    "\r\n"
    "<body>\r\n"
    "<img src=\"[&GifFileName]\"  alt=\"\" id=\"img\" />\r\n"
    "</body>\r\n"
    "\r\n"
    "</html>\r\n";
// Holds the template to the 150 bytes the header states.
static_assert(kHtmlTemplate.size() == 150);

constexpr std::string_view kQQHead =
    "<QQRichEditFormat><Info version=\"1001\"></Info><EditElement type=\"1\" filepath=\"";
constexpr std::string_view kQQTail = "\" shortcut=\"\"></EditElement></QQRichEditFormat>";
// 78 + 47 = 125, the fixed part of every QQ payload.
static_assert(kQQHead.size() == 78 && kQQTail.size() == 47);

}  // namespace

std::string MakeCopyHtml(std::string_view image_source) {
  return ReplaceAll(kHtmlTemplate, kGifFileNamePlaceholder, image_source);
}

std::string MakeQQPayload(std::string_view path) {
  std::string payload;
  // The exact final length, so the three appends never reallocate.
  payload.reserve(kQQHead.size() + path.size() + kQQTail.size());
  payload.append(kQQHead).append(path).append(kQQTail);
  return payload;
}

ByteArray MakeQQClipboardBlock(std::string_view path) {
  const std::string payload = MakeQQPayload(path);
  ByteArray block(payload.begin(), payload.end());
  // The block is the payload's size plus one byte.
  block.push_back(0);
  return block;
}

std::string FileUrlFromPath(std::string_view absolute_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char ch : absolute_path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      url.push_back(ch);
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 0xF]);
    }
  }
  return url;
}

std::string GifDataUrl(std::string_view gif_bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr std::string_view kPrefix = "data:image/gif;base64,";
  std::string url;
  // (n + 2) / 3 * 4 is the padded base64 length; 5 bytes give 8 characters.
  url.reserve(kPrefix.size() + (gif_bytes.size() + 2) / 3 * 4);
  url.append(kPrefix);
  std::size_t i = 0;
  const auto byte = [&gif_bytes](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(gif_bytes[at]));
  };
  // Each 3 bytes form 24 bits, which are read as four 6-bit alphabet indices.
  for (; i + 3 <= gif_bytes.size(); i += 3) {
    const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (const int shift : {18, 12, 6, 0}) url.push_back(kAlphabet[(group >> shift) & 63]);
  }
  const std::size_t rest = gif_bytes.size() - i;
  // One byte left gives two characters and "=="; two give three characters and "=". "M" (0x4D)
  // yields "TQ==".
  if (rest > 0) {
    const std::uint32_t group = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    url.push_back(kAlphabet[(group >> 18) & 63]);
    url.push_back(kAlphabet[(group >> 12) & 63]);
    url.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
    url.push_back('=');
  }
  return url;
}

namespace {

// ASCII only: other bytes stay unchanged, so UTF-8 text compares byte for byte.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  }
  return true;
}

bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Zero, surrogates and values above 0x10FFFF become U+FFFD; 0xE9 is written as 0xC3 0xA9.
void AppendUtf8(std::string& out, std::uint32_t code_point) {
  if (code_point == 0 || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    code_point = 0xFFFD;
  }
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// The attribute value with its character references (&amp; &#38; &#x26; ...)
// decoded; an unknown or unterminated reference stays as written.
std::string DecodeCharacterReferences(std::string_view value) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  std::size_t i = 0;
  while (i < value.size()) {
    const std::size_t end = value[i] == '&' ? value.find(';', i) : std::string_view::npos;
    // A reference needs its ";" within 10 characters of the "&" ("&amp;" has end - i = 4);
    // otherwise the "&" is copied as text.
    if (end == std::string_view::npos || end - i > 10) {
      out.push_back(value[i++]);
      continue;
    }
    const std::string_view name = value.substr(i + 1, end - i - 1);
    bool decoded = false;
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      std::uint32_t code_point = 0;
      // Decoding counts only when at least one digit follows "#" or "#x". The range check comes
      // before each multiply, so the value stays within 32 bits. A last digit that passes 0x10FFFF
      // ("&#1114112;") still decodes, and AppendUtf8 writes U+FFFD for it.
      decoded = name.size() > (hex ? 2u : 1u);
      for (const char c : name.substr(hex ? 2 : 1)) {
        const int digit = hex ? HexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0 || code_point > 0x10FFFF) decoded = false;
        if (!decoded) break;
        code_point = code_point * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
      }
      if (decoded) AppendUtf8(out, code_point);
    } else {
      for (const auto& [known, c] : kNamed) {
        // The match is exact but without case: "&AMP;" decodes, while "&ampx;" stays as written.
        if (StartsWithNoCase(name, known) && name.size() == known.size()) {
          out.push_back(c);
          decoded = true;
          break;
        }
      }
    }
    if (decoded) {
      i = end + 1;
    } else {
      // Only the "&" is copied; the scan resumes just after it, so the rest of the reference comes
      // out literally.
      out.push_back(value[i++]);
    }
  }
  return out;
}

// The src values of every image element, as written (not yet decoded).
std::vector<std::string_view> ImageSources(std::string_view html) {
  std::vector<std::string_view> sources;
  std::size_t at = 0;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    ++at;
    // "img" must be followed by a space, "/" or ">", so "<image" and "<imgx" are skipped.
    if (!StartsWithNoCase(html.substr(at), "img") || at + 3 >= html.size() ||
        !(IsHtmlSpace(html[at + 3]) || html[at + 3] == '/' || html[at + 3] == '>')) {
      continue;
    }
    at += 3;
    // Attributes up to the tag's end: name, optional = and a quoted or bare value.
    while (at < html.size() && html[at] != '>') {
      if (IsHtmlSpace(html[at]) || html[at] == '/') {
        ++at;
        continue;
      }
      const std::size_t name_start = at;
      while (at < html.size() && !IsHtmlSpace(html[at]) && html[at] != '=' && html[at] != '>' &&
             html[at] != '/') {
        ++at;
      }
      const std::string_view name = html.substr(name_start, at - name_start);
      while (at < html.size() && IsHtmlSpace(html[at])) ++at;
      // An attribute with no "=" has no value; the loop goes on from the next character.
      if (at >= html.size() || html[at] != '=') continue;
      ++at;
      while (at < html.size() && IsHtmlSpace(html[at])) ++at;
      std::string_view value;
      if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
        const std::size_t close = html.find(html[at], at + 1);
        // With no closing quote, the sources found so far are returned.
        if (close == std::string_view::npos) return sources;  // cut off: no tag end
        value = html.substr(at + 1, close - at - 1);
        at = close + 1;
      } else {
        const std::size_t value_start = at;
        while (at < html.size() && !IsHtmlSpace(html[at]) && html[at] != '>') ++at;
        value = html.substr(value_start, at - value_start);
      }
      // Every src attribute is kept, in any case, even several in one tag. The views point into
      // html, which must outlive them.
      if (name.size() == 3 && StartsWithNoCase(name, "src")) sources.push_back(value);
    }
  }
  return sources;
}

// A "file:" URL as the path it names ("file:///C:/a%20b.gif" is "C:/a b.gif",
// "file://server/share/x.gif" is "//server/share/x.gif"); any other text as it is.
std::string PathFromImageSource(std::string_view source) {
  // Text that is not a file URL is returned unchanged, so a plain Windows path in src compares
  // directly.
  if (!StartsWithNoCase(source, "file:")) return std::string(source);
  std::string_view rest = source.substr(5);
  std::size_t slashes = 0;
  while (slashes < rest.size() && (rest[slashes] == '/' || rest[slashes] == '\\')) ++slashes;
  rest.remove_prefix(slashes);
  if (StartsWithNoCase(rest, "localhost/")) rest.remove_prefix(10);
  const bool drive = rest.size() >= 2 && rest[1] == ':';
  std::string path = drive || slashes < 2 ? "" : "//";
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // Only a "%" with two hex digits after it is decoded, byte by byte, so "%C3%A9" rebuilds the
    // UTF-8 bytes; any other "%" stays.
    if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 &&
        HexValue(rest[i + 2]) >= 0) {
      path.push_back(static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2])));
      i += 2;
    } else {
      path.push_back(rest[i]);
    }
  }
  return path;
}

bool SameWindowsPath(std::string_view a, std::string_view b) {
  // Paths of different length never match, and non-ASCII bytes must be equal exactly.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] == '/' ? '\\' : LowerAscii(a[i]);
    const char y = b[i] == '/' ? '\\' : LowerAscii(b[i]);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool HtmlShowsWindowsFile(std::string_view html, std::string_view path) {
  // An empty path never matches, even against an img with an empty src.
  if (path.empty()) return false;
  for (const std::string_view source : ImageSources(html)) {
    if (SameWindowsPath(PathFromImageSource(DecodeCharacterReferences(source)), path)) return true;
  }
  return false;
}

}  // namespace orvamy
