// The module's entry points: DllGetClassObject gives the factory of each class, and
// DllCanUnloadNow says whether anything still holds the module.
#include "explorer/module.h"

#include <atomic>
#include <new>

#include "explorer/com_object.h"
#include "explorer/extract_command.h"
#include "explorer/thumbnail_provider.h"

namespace kelvane::explorer {
namespace {

// What holds the module: its objects, the factories' locks and the threads it started.
std::atomic<long> holds{0};
HMODULE module = nullptr;

// Makes objects of `Class`.
template <typename Class>
class Factory final : public ComObject<IClassFactory> {
 public:
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Aggregation is refused because ComObject keeps its own reference count and has no outer
    // object to pass calls to.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Class* made = new (std::nothrow) Class();
    if (made == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = made->QueryInterface(iid, object);
    // The object is born with one reference. QueryInterface makes it two on success, and this
    // Release leaves the caller's one; on failure the count goes from 1 to 0 and the object
    // deletes itself.
    made->Release();
    return result;
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    // Locks share the count with living objects, so each TRUE needs its own FALSE before the
    // module can unload.
    if (lock) {
      ++holds;
    } else {
      --holds;
    }
    return S_OK;
  }
};

template <typename Class>
HRESULT FactoryOf(REFIID iid, void** object) {
  auto* factory = new (std::nothrow) Factory<Class>();
  if (factory == nullptr) return E_OUTOFMEMORY;
  const HRESULT result = factory->QueryInterface(iid, object);
  factory->Release();
  return result;
}

}  // namespace

// Every ComObject has a ModuleHold member, so the count follows the objects' construction and
// destruction, factories included.
ModuleHold::ModuleHold() {
  ++holds;
}

ModuleHold::~ModuleHold() {
  --holds;
}

HMODULE ThisModule() {
  return module;
}

}  // namespace kelvane::explorer

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    kelvane::explorer::module = instance;
    // DllMain acts on process attach alone, so thread notices are turned off.
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  namespace explorer = kelvane::explorer;
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (IsEqualCLSID(clsid, explorer::kThumbnailProviderClass)) {
    return explorer::FactoryOf<explorer::ThumbnailProvider>(iid, object);
  }
  if (IsEqualCLSID(clsid, explorer::kExtractCommandClass)) {
    return explorer::FactoryOf<explorer::ExtractCommand>(iid, object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
  // The thread that ExtractCommand::Invoke starts is not in this count: it keeps the module loaded
  // through its own reference from GetModuleHandleExW, given back as it exits.
  return kelvane::explorer::holds == 0 ? S_OK : S_FALSE;
}

}  // extern "C"
