#pragma once
// Puts a saved GIF on the clipboard: through the HTML engine's document object
// (late-bound IDispatch calls), else in the QQ messenger's rich-edit format.
// Whichever route wins also puts the file itself on as CF_HDROP with a
// "Preferred DropEffect" of copy, so that chat programs that take files paste
// the animated GIF, and the QQ format beside what the engine wrote, so that
// QQ users paste the same thing whichever route won.

#include <functional>
#include <string>

#include "ports/ports.h"

namespace orvamy::win32 {

// The HTML engine's part of the HTML route: writes the one-image document for
// `path` into the engine and runs its copy command on the calling thread,
// inside the OLE apartment the route opened; returns the command's result.
using HtmlEngineCopy = std::function<bool(const std::string& path)>;

// The system's HTML engine (MSHTML's document object).
bool CopyThroughHtmlEngine(const std::string& path);

// Called on the recorder thread (any thread works: the HTML route brings its
// own single-threaded COM apartment around the calls).
class Win32Clipboard final : public ClipboardExporter {
 public:
  Win32Clipboard() : Win32Clipboard(CopyThroughHtmlEngine) {}
  // With a stand-in for the engine (the tests: Wine has no engine).
  explicit Win32Clipboard(HtmlEngineCopy engine) : engine_(std::move(engine)) {}

  // `path` is UTF-8. True only when the clipboard then offers the saved file:
  // the engine's command said it copied, and what it left is an HTML
  // fragment with an image of the file, or the file itself.
  bool CopyGifAsHtml(const std::string& path) override;
  // True when the clipboard then holds the QQ block or the file itself.
  bool CopyGifForQQ(const std::string& path) override;

 private:
  HtmlEngineCopy engine_;
};

}  // namespace orvamy::win32
