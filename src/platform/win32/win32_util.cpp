/*
 * Converts text between UTF-8, UTF-16 and the ANSI code page, reads a window's text and the
 * executable's folder, and defines the out-of-line members of the clipboard helpers. Widen and
 * Narrow underlie the other conversions. Utf8ToAnsiExactly checks Utf8ToAnsi's result by
 * converting it back.
 */
#include "platform/win32/win32_util.h"

#include <cstring>
#include <vector>

#include "base/utf.h"

namespace orvamy::win32 {

// The element-wise copies between std::u16string and std::wstring depend on this size match.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t expected");

std::wstring Widen(std::string_view utf8) {
  const std::u16string utf16 = Utf8ToUtf16(utf8);
  return std::wstring(utf16.begin(), utf16.end());
}

std::string Narrow(std::wstring_view utf16) {
  return Utf16ToUtf8(std::u16string(utf16.begin(), utf16.end()));
}

std::string Utf8ToAnsi(std::string_view utf8) {
  const std::wstring wide = Widen(utf8);
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  // The call with no buffer only asks for the byte count. The explicit length means no terminating
  // null is counted or written.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr,
                                        nullptr);
  if (bytes <= 0) return {};
  std::string ansi(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), length, ansi.data(), bytes, nullptr, nullptr);
  return ansi;
}

std::optional<std::string> Utf8ToAnsiExactly(std::string_view utf8) {
  std::string ansi = Utf8ToAnsi(utf8);
  const std::wstring wide = Widen(utf8);
  // Covers empty input. Otherwise a character the code page lacks comes back as '?', so the round
  // trip differs and nullopt follows.
  if (wide.empty()) return ansi;
  const int length = static_cast<int>(ansi.size());
  const int chars = MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, nullptr, 0);
  if (chars <= 0) return std::nullopt;
  std::wstring back(static_cast<std::size_t>(chars), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, back.data(), chars);
  if (back != wide) return std::nullopt;
  return ansi;
}

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  // The extra slot takes the null GetWindowTextW writes. Resizing to `copied` drops it, and any
  // shortfall if the text shrank meanwhile.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return text;
}

std::string WindowTextUtf8(HWND window) { return Narrow(WindowText(window)); }

std::wstring ExecutableDirectory() {
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(),
                                            static_cast<DWORD>(buffer.size()));
    if (length == 0) return L".";
    // A length equal to the buffer size means truncation. The buffer doubles (260, 520, ...) until
    // 32768, then "." is returned.
    if (length < buffer.size()) {
      std::wstring path(buffer.data(), length);
      const std::size_t cut = path.find_last_of(L'\\');
      return cut == std::wstring::npos ? std::wstring(L".") : path.substr(0, cut);
    }
    if (buffer.size() >= 32768) return L".";
    buffer.resize(buffer.size() * 2);
  }
}

bool GlobalBlock::Fill(const void* data, SIZE_T size) {
  if (!block_) return false;
  void* target = GlobalLock(block_);
  if (!target) return false;
  if (size > 0) std::memcpy(target, data, size);
  GlobalUnlock(block_);
  return true;
}

OpenedClipboard::OpenedClipboard(HWND owner, DWORD patience_ms) {
  // Another program may hold the clipboard for a moment (a clipboard manager
  // reading what we wrote last): try again briefly instead of failing at once.
  const ULONGLONG give_up = GetTickCount64() + patience_ms;
  // Retries every 20 ms until the deadline. On timeout open_ stays false, so the destructor does
  // not close the clipboard.
  while (!(open_ = OpenClipboard(owner) != FALSE)) {
    if (GetTickCount64() >= give_up) return;
    Sleep(20);
  }
}

ClipboardOwnerWindow::ClipboardOwnerWindow()
    : window_(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr)) {}

}  // namespace orvamy::win32
