#include "platform/win32/win32_clipboard.h"

#include "platform/win32/win32_util.h"

#include <ole2.h>
#include <oleauto.h>
#include <shellapi.h>
#include <shlobj.h>

#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "output/clipboard_payloads.h"

namespace orvamy::win32 {
namespace {

// The HTML engine's document object.
constexpr wchar_t kHtmlDocumentClsid[] = L"{25336920-03F9-11CF-8FD0-00AA00686F13}";

// Owns one COM interface pointer.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { Reset(); }
  ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;

  T* get() const { return p_; }
  T** put() {
    Reset();
    return &p_;
  }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A VARIANT that clears itself.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  explicit Variant(std::wstring_view text) : Variant() {
    v_.vt = VT_BSTR;
    v_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!v_.bstrVal) v_.vt = VT_EMPTY;
  }
  static Variant Bool(bool value) {
    Variant v;
    v.v_.vt = VT_BOOL;
    v.v_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
  }
  static Variant Int(LONG value) {
    Variant v;
    v.v_.vt = VT_I4;
    v.v_.lVal = value;
    return v;
  }
  static Variant Object(IDispatch* object) {  // adds a reference
    Variant v;
    if (object) {
      object->AddRef();
      v.v_.vt = VT_DISPATCH;
      v.v_.pdispVal = object;
    }
    return v;
  }
  ~Variant() { VariantClear(&v_); }
  Variant(Variant&& other) noexcept : Variant() { std::swap(v_, other.v_); }
  Variant& operator=(Variant&&) = delete;
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;

  VARIANT* get() { return &v_; }

  // The value as an object; empty when it is none.
  ComRef<IDispatch> TakeObject() {
    ComRef<IDispatch> object;
    if (v_.vt == VT_DISPATCH && v_.pdispVal) {
      v_.pdispVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(object.put()));
    }
    return object;
  }
  // The value as a truth; false when it cannot be converted.
  bool AsBool() {
    Variant converted;
    if (FAILED(VariantChangeType(converted.get(), &v_, 0, VT_BOOL))) return false;
    return converted.v_.boolVal != VARIANT_FALSE;
  }

 private:
  VARIANT v_;
};

// A late-bound call of the member `name` on `object`; arguments in call order.
// An empty object, a member that cannot be found and a failed call all give an
// empty result: the caller goes on and the chain ends in a false result.
template <std::size_t N>
Variant Invoke(IDispatch* object, const wchar_t* name, WORD kind, std::array<Variant, N>& args) {
  Variant result;
  if (!object) return result;
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return result;
  std::array<VARIANT, N == 0 ? 1 : N> reversed{};  // DISPPARAMS wants the last argument first
  for (std::size_t i = 0; i < N; ++i) reversed[N - 1 - i] = *args[i].get();  // shallow: args own
  DISPPARAMS params{N == 0 ? nullptr : reversed.data(), nullptr, static_cast<UINT>(N), 0};
  EXCEPINFO error{};
  UINT bad_argument = 0;
  if (FAILED(object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, result.get(),
                            &error, &bad_argument))) {
    SysFreeString(error.bstrSource);
    SysFreeString(error.bstrDescription);
    SysFreeString(error.bstrHelpFile);
    return Variant();
  }
  return result;
}

template <typename... Args>
Variant Call(IDispatch* object, const wchar_t* name, Args&&... args) {
  std::array<Variant, sizeof...(Args)> list{std::forward<Args>(args)...};
  return Invoke(object, name, DISPATCH_METHOD, list);
}

Variant Get(IDispatch* object, const wchar_t* name) {
  std::array<Variant, 0> none{};
  return Invoke(object, name, DISPATCH_PROPERTYGET, none);
}

// Creates the object and asks it to run; empty on any failure.
ComRef<IDispatch> CreateObject(const wchar_t* clsid_text) {
  ComRef<IDispatch> result;
  CLSID clsid{};
  if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(clsid_text), &clsid))) return result;
  ComRef<IUnknown> unknown;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(unknown.put()));
  if (hr == E_INVALIDARG) {
    hr = CoCreateInstance(clsid, nullptr,
                          CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                          IID_IUnknown, reinterpret_cast<void**>(unknown.put()));
  }
  if (FAILED(hr) || !unknown) return result;
  if (FAILED(OleRun(unknown.get()))) return result;
  unknown.get()->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(result.put()));
  return result;
}

// OLE (a single-threaded apartment plus the OLE clipboard, which the engine's
// copy command needs) for the calling thread, for as long as this lives.
class OleApartment {
 public:
  OleApartment() : hr_(OleInitialize(nullptr)) {}
  ~OleApartment() {
    if (SUCCEEDED(hr_)) OleUninitialize();
  }
  OleApartment(const OleApartment&) = delete;
  OleApartment& operator=(const OleApartment&) = delete;
  bool ok() const { return SUCCEEDED(hr_); }

 private:
  HRESULT hr_;
};

// A clipboard block holding `size` bytes of `data`, or an empty block.
GlobalBlock MakeBlock(const void* data, std::size_t size) {
  GlobalBlock block(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, size);
  if (block && !block.Fill(data, size)) return GlobalBlock();
  return block;
}

// CF_HDROP naming the one file (wide), double zero terminated.
GlobalBlock MakeFileDropBlock(const std::wstring& path) {
  std::string bytes(sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t), '\0');
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.fWide = TRUE;
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + sizeof header, path.data(), path.size() * sizeof(wchar_t));
  return MakeBlock(bytes.data(), bytes.size());
}

// What the routes add to the clipboard, built before it is opened so that it
// is held open only briefly and a failure to build leaves it as it was.
struct AddedFormats {
  // The QQ block; empty when the ANSI code page cannot spell the path: QQ
  // reads the path as bytes of that code page, and a '?' in place of a
  // character would name a file that does not exist.
  GlobalBlock qq;
  GlobalBlock files;
  GlobalBlock effect;
};

AddedFormats MakeAddedFormats(const std::string& path) {
  AddedFormats formats;
  if (const std::optional<std::string> ansi_path = Utf8ToAnsiExactly(path)) {
    const ByteArray payload = MakeQQClipboardBlock(*ansi_path);
    formats.qq = MakeBlock(payload.data(), payload.size());
  }
  formats.files = MakeFileDropBlock(Widen(path));
  const DWORD copy_effect = DROPEFFECT_COPY;
  formats.effect = MakeBlock(&copy_effect, sizeof copy_effect);
  return formats;
}

// Hands one block to the open clipboard; a refused block stays ours and is freed.
bool SetBlock(UINT format, GlobalBlock& block) {
  if (!block || format == 0 || !SetClipboardData(format, block.get())) return false;
  block.Release();
  return true;
}

// Adds the formats to the open clipboard beside what is there. True when it
// took the QQ block or the file (a paste then has the GIF).
bool AddFormats(AddedFormats& formats) {
  const bool qq = SetBlock(RegisterClipboardFormatA(std::string(kQQClipboardFormat).c_str()),
                           formats.qq);
  const bool files = SetBlock(CF_HDROP, formats.files);
  if (files) SetBlock(RegisterClipboardFormatW(L"Preferred DropEffect"), formats.effect);
  return qq || files;
}

bool SameFile(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool FileDropNames(HANDLE drop, const std::wstring& path) {
  const auto files = static_cast<HDROP>(drop);
  const UINT count = DragQueryFileW(files, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(files, i, nullptr, 0);
    std::wstring named(length + 1, L'\0');
    named.resize(DragQueryFileW(files, i, named.data(), length + 1));
    if (SameFile(named, path)) return true;
  }
  return false;
}

// The "HTML Format" text (UTF-8), up to its first zero byte.
std::string HtmlFormatText(HANDLE block) {
  const auto* bytes = static_cast<const char*>(GlobalLock(block));
  if (!bytes) return {};
  const std::string_view all(bytes, GlobalSize(block));
  std::string text(all.substr(0, all.find('\0')));
  GlobalUnlock(block);
  return text;
}

// Whether the open clipboard offers the saved file: as the file itself, or
// as an HTML fragment with an image of it.
bool ClipboardOffersFile(const std::string& path) {
  if (HANDLE drop = GetClipboardData(CF_HDROP); drop && FileDropNames(drop, Widen(path))) {
    return true;
  }
  const UINT html_format = RegisterClipboardFormatW(L"HTML Format");
  HANDLE html = html_format != 0 ? GetClipboardData(html_format) : nullptr;
  return html && HtmlShowsWindowsFile(HtmlFormatText(html), path);
}

}  // namespace

bool CopyThroughHtmlEngine(const std::string& path) {
  // Every step runs whatever the one before gave: a missing object yields
  // empty results down the chain and a false copy, never an error.
  const std::wstring html = Widen(MakeCopyHtml(path));
  ComRef<IDispatch> document = CreateObject(kHtmlDocumentClsid);
  Call(document.get(), L"write", Variant(html));
  ComRef<IDispatch> body = Get(document.get(), L"body").TakeObject();
  ComRef<IDispatch> range = Call(body.get(), L"createControlRange").TakeObject();
  body.Reset();
  ComRef<IDispatch> image = Call(document.get(), L"getElementById", Variant(L"img")).TakeObject();
  Call(range.get(), L"add", Variant::Object(image.get()));
  const bool copied =
      Call(range.get(), L"execCommand", Variant(L"copy"), Variant::Bool(false), Variant::Int(0))
          .AsBool();
  document.Reset();
  range.Reset();
  image.Reset();
  return copied;
}

bool Win32Clipboard::CopyGifAsHtml(const std::string& path) {
  const OleApartment apartment;
  if (!apartment.ok()) return false;
  const bool engine_copied = engine_(path);
  // The engine hands the clipboard a data object that renders its formats
  // only when asked, and only while this apartment lives: render them all now.
  // (OleIsCurrentClipboard would need that object, which the engine keeps to
  // itself; the flush does nothing when the object is not ours.)
  OleFlushClipboard();
  if (!engine_copied) return false;

  // The engine's word is not enough: it may have copied a fragment without
  // the image, or nothing. Read back what is there, and add the file and the
  // QQ block beside it (not emptying: the engine's formats stay).
  AddedFormats formats = MakeAddedFormats(path);
  const ClipboardOwnerWindow owner;
  const OpenedClipboard clipboard(owner.get());
  if (!clipboard || !ClipboardOffersFile(path)) return false;
  AddFormats(formats);
  return true;
}

bool Win32Clipboard::CopyGifForQQ(const std::string& path) {
  AddedFormats formats = MakeAddedFormats(path);
  if (!formats.qq && !formats.files) return false;
  const ClipboardOwnerWindow owner;
  const OpenedClipboard clipboard(owner.get());
  if (!clipboard || !EmptyClipboard()) return false;  // the clipboard is as it was
  // Emptied: the user's earlier content is gone for good. If the system then
  // refuses both blocks, the clipboard stays empty and the copy did not happen.
  return AddFormats(formats);
}

}  // namespace orvamy::win32
