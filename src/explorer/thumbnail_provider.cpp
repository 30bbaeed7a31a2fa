#include "explorer/thumbnail_provider.h"

#include <objbase.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "explorer/stream_source.h"
#include "kelvane/kelvane.h"

namespace kelvane::explorer {
namespace {

// The value under the provider's class where the installer keeps the class of the handler the
// extension had before.
constexpr const wchar_t* kPreviousValue = L"PreviousThumbnailHandler";

// The class of the previous handler, as the installer recorded it: none when none was, or when
// it names this provider itself.
std::optional<CLSID> PreviousHandler() {
  wchar_t key[64] = L"CLSID\\";
  StringFromGUID2(kThumbnailProviderClass, key + 6, 40);
  wchar_t text[64] = {};
  DWORD bytes = sizeof text - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key, kPreviousValue, RRF_RT_REG_SZ, nullptr, text, &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  CLSID previous{};
  if (FAILED(CLSIDFromString(text, &previous)) || IsEqualCLSID(previous, kThumbnailProviderClass)) {
    return std::nullopt;
  }
  return previous;
}

// Whether this thread is inside a previous handler's GetThumbnail: a handler that hands its own
// files back (to its previous one, which is this provider) is not asked again, so that no two
// handlers hand a stream to each other without end.
thread_local bool askingPrevious = false;

// The thumbnail of the previous handler of the extension, given the same stream from its
// start; E_FAIL when there is none.
HRESULT PreviousThumbnail(IStream* stream, DWORD mode, UINT size, HBITMAP* bitmap,
                          WTS_ALPHATYPE* alpha) {
  if (askingPrevious) return E_FAIL;
  const std::optional<CLSID> previous = PreviousHandler();
  if (!previous) return E_FAIL;
  struct Asking {
    Asking() { askingPrevious = true; }
    ~Asking() { askingPrevious = false; }
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;
  } asking;
  IInitializeWithStream* initialize = nullptr;
  HRESULT result =
      CoCreateInstance(*previous, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IInitializeWithStream),
                       reinterpret_cast<void**>(&initialize));
  if (FAILED(result)) return result;
  const LARGE_INTEGER start{};
  result = stream->Seek(start, STREAM_SEEK_SET, nullptr);
  if (SUCCEEDED(result)) result = initialize->Initialize(stream, mode);
  IThumbnailProvider* provider = nullptr;
  if (SUCCEEDED(result)) {
    result = initialize->QueryInterface(__uuidof(IThumbnailProvider),
                                        reinterpret_cast<void**>(&provider));
  }
  if (SUCCEEDED(result)) {
    result = provider->GetThumbnail(size, bitmap, alpha);
    provider->Release();
  }
  initialize->Release();
  return result;
}

// `pixels` as a top-down 32-bit DIB section, blue, green, red and alpha, the alpha as it is.
HBITMAP BitmapOf(const Pixels& pixels) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(pixels.width);
  info.bmiHeader.biHeight = -static_cast<LONG>(pixels.height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i + 3 < pixels.rgba.size(); i += 4) {
    out[i] = pixels.rgba[i + 2];
    out[i + 1] = pixels.rgba[i + 1];
    out[i + 2] = pixels.rgba[i];
    out[i + 3] = pixels.rgba[i + 3];
  }
  return bitmap;
}

}  // namespace

ThumbnailProvider::~ThumbnailProvider() {
  if (stream_ != nullptr) stream_->Release();
}

STDMETHODIMP ThumbnailProvider::Initialize(IStream* stream, DWORD mode) {
  if (stream == nullptr) return E_INVALIDARG;
  if (stream_ != nullptr) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
  stream->AddRef();
  stream_ = stream;
  mode_ = mode;
  return S_OK;
}

STDMETHODIMP ThumbnailProvider::GetThumbnail(UINT size, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) {
  if (bitmap == nullptr || alpha == nullptr) return E_POINTER;
  *bitmap = nullptr;
  *alpha = WTSAT_UNKNOWN;
  if (stream_ == nullptr) return E_UNEXPECTED;
  if (size == 0) return E_INVALIDARG;
  // A container that is damaged, or shows no picture, gives no thumbnail (E_FAIL).
  return Guarded([&] {
    {
      StreamSource source(stream_);
      if (IsContainerByContent(source)) {
        const Pixels pixels = Thumbnail(source, std::min(size, kLargestThumbnail));
        *bitmap = BitmapOf(pixels);
        if (*bitmap == nullptr) return E_OUTOFMEMORY;
        *alpha = WTSAT_ARGB;
        return S_OK;
      }
    }
    return PreviousThumbnail(stream_, mode_, size, bitmap, alpha);
  });
}

}  // namespace kelvane::explorer
