// kelvane-explorer-check: uses kelvane's Explorer extension as Explorer does, through the classes
// registered by the installer, and prints what it got. For the tests under Wine.
//   kelvane-explorer-check thumbnail FILE SIZE OUT   the thumbnail of FILE's stream: prints
//       "WIDTHxHEIGHT ALPHA MS" (ALPHA: argb, rgb or unknown; MS: the provider's time) and
//       writes its pixels top-down as RGBA to OUT; prints "none 0xHRESULT" when there is none
//   kelvane-explorer-check state FILE...     "enabled" or "hidden": the menu command's state
//   kelvane-explorer-check invoke FILE...    runs the command and prints its outcome: the
//                                            caption, then the text
//   kelvane-explorer-check title             the command's title
// Exits 1 when the extension cannot be had or a call fails unexpectedly.
#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#include <propsys.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <thumbcache.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <string>
#include <vector>

namespace {

// {6BB1F50E-DD45-42A7-AF8D-255721177620}: the thumbnail provider.
constexpr CLSID kThumbnails = {
    0x6bb1f50e, 0xdd45, 0x42a7, {0xaf, 0x8d, 0x25, 0x57, 0x21, 0x17, 0x76, 0x20}};
// {D9AD16E8-2538-4D86-A600-0D01981CD479}: "Extract pictures here".
constexpr CLSID kCommand = {
    0xd9ad16e8, 0x2538, 0x4d86, {0xa6, 0x00, 0x0d, 0x01, 0x98, 0x1c, 0xd4, 0x79}};

std::string Utf8(const wchar_t* wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
  return text;
}

int Fail(const char* what, HRESULT result) {
  std::fprintf(stderr, "kelvane-explorer-check: %s failed (0x%08lX)\n", what,
               static_cast<unsigned long>(result));
  return 1;
}

int Thumbnail(const wchar_t* file, UINT size, const wchar_t* out) {
  IInitializeWithStream* initialize = nullptr;
  HRESULT result =
      CoCreateInstance(kThumbnails, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IInitializeWithStream),
                       reinterpret_cast<void**>(&initialize));
  if (FAILED(result)) return Fail("CoCreateInstance", result);
  IStream* stream = nullptr;
  result = SHCreateStreamOnFileEx(file, STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL,
                                  FALSE, nullptr, &stream);
  if (FAILED(result)) return Fail("SHCreateStreamOnFileEx", result);
  result = initialize->Initialize(stream, STGM_READ);
  stream->Release();
  if (FAILED(result)) return Fail("Initialize", result);
  IThumbnailProvider* provider = nullptr;
  result =
      initialize->QueryInterface(__uuidof(IThumbnailProvider), reinterpret_cast<void**>(&provider));
  initialize->Release();
  if (FAILED(result)) return Fail("QueryInterface", result);
  HBITMAP bitmap = nullptr;
  WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
  LARGE_INTEGER frequency, before, after;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&before);
  result = provider->GetThumbnail(size, &bitmap, &alpha);
  QueryPerformanceCounter(&after);
  provider->Release();
  if (FAILED(result) || bitmap == nullptr) {
    std::printf("none 0x%08lX\n", static_cast<unsigned long>(result));
    return 0;
  }
  DIBSECTION section{};
  if (GetObjectW(bitmap, sizeof section, &section) != sizeof section ||
      section.dsBm.bmBitsPixel != 32) {
    std::printf("not a 32-bit DIB section\n");
    return 1;
  }
  const LONG width = section.dsBm.bmWidth;
  const LONG height = section.dsBm.bmHeight;
  // The pixels top-down, as GDI gives them of any bitmap.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<unsigned char> bgra(static_cast<std::size_t>(width) * height * 4);
  HDC screen = GetDC(nullptr);
  const int rows =
      GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), bgra.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(bitmap);
  if (rows != height) return Fail("GetDIBits", E_FAIL);
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  std::ofstream(out, std::ios::binary)
      .write(reinterpret_cast<const char*>(bgra.data()), static_cast<std::streamsize>(bgra.size()));
  const char* kind = alpha == WTSAT_ARGB ? "argb" : alpha == WTSAT_RGB ? "rgb" : "unknown";
  std::printf("%ldx%ld %s %.1f\n", width, height, kind,
              1000.0 * static_cast<double>(after.QuadPart - before.QuadPart) /
                  static_cast<double>(frequency.QuadPart));
  return 0;
}

// The files named on the command line, as Explorer hands a selection over.
IShellItemArray* Selection(int count, wchar_t** files) {
  std::vector<PIDLIST_ABSOLUTE> lists;
  for (int k = 0; k < count; ++k) {
    wchar_t full[MAX_PATH];
    GetFullPathNameW(files[k], MAX_PATH, full, nullptr);
    PIDLIST_ABSOLUTE list = nullptr;
    if (FAILED(SHParseDisplayName(full, nullptr, &list, 0, nullptr))) return nullptr;
    lists.push_back(list);
  }
  IShellItemArray* items = nullptr;
  const HRESULT result = SHCreateShellItemArrayFromIDLists(
      static_cast<UINT>(lists.size()), const_cast<PCIDLIST_ABSOLUTE_ARRAY>(lists.data()), &items);
  for (PIDLIST_ABSOLUTE list : lists) CoTaskMemFree(list);
  return SUCCEEDED(result) ? items : nullptr;
}

// A property bag that keeps what is written into it, for the command's outcome.
class Bag final : public IPropertyBag {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyBag)) {
      *object = static_cast<IPropertyBag*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override { return --references_; }  // on the stack
  STDMETHODIMP Read(LPCOLESTR, VARIANT*, IErrorLog*) override { return E_NOTIMPL; }
  STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override {
    if (value == nullptr || value->vt != VT_BSTR) return E_INVALIDARG;
    (std::wcscmp(name, L"Caption") == 0 ? caption : text) = Utf8(value->bstrVal);
    return S_OK;
  }
  std::string caption;
  std::string text;

 private:
  ULONG references_ = 1;
};

int Command(const std::wstring& what, int count, wchar_t** files) {
  IExplorerCommand* command = nullptr;
  HRESULT result = CoCreateInstance(kCommand, nullptr, CLSCTX_INPROC_SERVER,
                                    __uuidof(IExplorerCommand), reinterpret_cast<void**>(&command));
  if (FAILED(result)) return Fail("CoCreateInstance", result);
  if (what == L"title") {
    LPWSTR title = nullptr;
    result = command->GetTitle(nullptr, &title);
    if (FAILED(result)) return Fail("GetTitle", result);
    std::printf("%s\n", Utf8(title).c_str());
    CoTaskMemFree(title);
    command->Release();
    return 0;
  }
  IShellItemArray* items = Selection(count, files);
  if (items == nullptr) return Fail("SHCreateShellItemArrayFromIDLists", E_FAIL);
  if (what == L"state") {
    EXPCMDSTATE state = ECS_ENABLED;
    // Asked first as Explorer asks on its menu's thread, then where it may be slow.
    if (command->GetState(items, FALSE, &state) != E_PENDING) return Fail("GetState quick", E_FAIL);
    result = command->GetState(items, TRUE, &state);
    if (FAILED(result)) return Fail("GetState", result);
    std::printf("%s\n", state == ECS_ENABLED  ? "enabled"
                        : state == ECS_HIDDEN ? "hidden"
                                              : "other");
  } else {
    IBindCtx* context = nullptr;
    CreateBindCtx(0, &context);
    Bag bag;
    context->RegisterObjectParam(const_cast<LPOLESTR>(L"Kelvane.Outcome"), &bag);
    result = command->Invoke(items, context);
    context->Release();
    if (FAILED(result)) return Fail("Invoke", result);
    std::printf("%s\n%s\n", bag.caption.c_str(), bag.text.c_str());
  }
  items->Release();
  command->Release();
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  // A single-threaded apartment, as Explorer's.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  const std::wstring what = argv[1];
  int status = 2;
  if (what == L"thumbnail" && argc == 5) {
    status = Thumbnail(argv[2], static_cast<UINT>(std::wcstoul(argv[3], nullptr, 10)), argv[4]);
  } else if (what == L"state" || what == L"invoke" || what == L"title") {
    status = Command(what, argc - 2, argv + 2);
  }
  CoUninitialize();
  return status;
}
