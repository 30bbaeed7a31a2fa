// The reference count and interface table that every class of the extension shares.
#pragma once

#include <windows.h>

#include <objbase.h>

#include <atomic>
#include <new>

#include "explorer/module.h"

namespace kelvane::explorer {

// A COM object of `Interfaces`, its first one standing for IUnknown. Made with new; goes with
// its last Release.
template <typename First, typename... Others>
class ComObject : public First, public Others... {
 public:
  ComObject() = default;
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(First))) {
      *object = static_cast<First*>(this);
    } else {
      ((IsEqualIID(iid, __uuidof(Others)) && *object == nullptr
            ? (*object = static_cast<Others*>(this), true)
            : false),
       ...);
    }
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references_); }
  STDMETHODIMP_(ULONG) Release() override {
    const long left = --references_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 private:
  std::atomic<long> references_{1};
  ModuleHold hold_;
};

// What `work` returns, or for what it throws E_OUTOFMEMORY or E_FAIL: nothing thrown leaves a
// COM method.
template <typename Work>
HRESULT Guarded(const Work& work) noexcept {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace kelvane::explorer
