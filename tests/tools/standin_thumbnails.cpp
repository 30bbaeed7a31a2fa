// kelvane-standin-thumbnails.dll: a thumbnail handler of another program's, as a camera raw
// codec installs one for .raw: for any stream it gives a bitmap of 3 x 2 pixels, all of one
// colour (red 0x33, green 0x22, blue 0x11), without alpha. The tests register it as the
// extension's handler before kelvane is installed, and expect it back for a photo.
// {55A08A4F-98F2-4AC5-B959-FB2BE20036B2}
#include <windows.h>

#include <objbase.h>
#include <propsys.h>
#include <thumbcache.h>

namespace {

constexpr CLSID kStandIn = {
    0x55a08a4f, 0x98f2, 0x4ac5, {0xb9, 0x59, 0xfb, 0x2b, 0xe2, 0x00, 0x36, 0xb2}};

LONG objects = 0;

// The handler, which is its own factory too: one object a request.
class StandIn final : public IInitializeWithStream,
                      public IThumbnailProvider,
                      public IClassFactory {
 public:
  StandIn() { InterlockedIncrement(&objects); }
  ~StandIn() { InterlockedDecrement(&objects); }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IInitializeWithStream))) {
      *object = static_cast<IInitializeWithStream*>(this);
    } else if (IsEqualIID(iid, __uuidof(IThumbnailProvider))) {
      *object = static_cast<IThumbnailProvider*>(this);
    } else if (IsEqualIID(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&references_));
  }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* made = new StandIn();
    const HRESULT result = made->QueryInterface(iid, object);
    made->Release();
    return result;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
  STDMETHODIMP Initialize(IStream* stream, DWORD) override {
    return stream != nullptr ? S_OK : E_INVALIDARG;
  }
  STDMETHODIMP GetThumbnail(UINT, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 3;
    info.bmiHeader.biHeight = -2;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    *bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (*bitmap == nullptr) return E_OUTOFMEMORY;
    auto* pixels = static_cast<DWORD*>(bits);
    for (int i = 0; i < 6; ++i) pixels[i] = 0xFF332211;
    *alpha = WTSAT_RGB;
    return S_OK;
  }

 private:
  LONG references_ = 1;
};

}  // namespace

extern "C" {

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  *object = nullptr;
  if (!IsEqualCLSID(clsid, kStandIn)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new StandIn();
  const HRESULT result = factory->QueryInterface(iid, object);
  factory->Release();
  return result;
}

STDAPI DllCanUnloadNow() {
  return objects == 0 ? S_OK : S_FALSE;
}

}  // extern "C"
