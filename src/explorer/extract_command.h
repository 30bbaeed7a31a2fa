// "Extract pictures here" on Explorer's menu of .raw files: shown for containers only (told by
// their content, as the thumbnail tells them), it extracts each selected file into the image
// folder beside it, as kelvane-extract does, and tells how each went in one message box.
#pragma once

#include <shobjidl.h>

#include "explorer/com_object.h"

namespace kelvane::explorer {

// The name under which a caller may put an IPropertyBag into Invoke's bind context: the outcome
// then goes there (the values "Caption" and "Text"), Invoke returns when the work is done, and
// no box is shown. Without it, the work runs on a thread of its own and ends with the box.
inline constexpr const wchar_t* kOutcomeParameter = L"Kelvane.Outcome";

class ExtractCommand final : public ComObject<IExplorerCommand> {
 public:
  STDMETHODIMP GetTitle(IShellItemArray* items, LPWSTR* name) override;
  STDMETHODIMP GetIcon(IShellItemArray* items, LPWSTR* icon) override;
  STDMETHODIMP GetToolTip(IShellItemArray* items, LPWSTR* tip) override;
  STDMETHODIMP GetCanonicalName(GUID* name) override;
  // ECS_ENABLED when every item is a file that is a container by its content, else ECS_HIDDEN;
  // E_PENDING when that may not be slow, as reading the files may be.
  STDMETHODIMP GetState(IShellItemArray* items, BOOL okToBeSlow, EXPCMDSTATE* state) override;
  STDMETHODIMP Invoke(IShellItemArray* items, IBindCtx* context) override;
  STDMETHODIMP GetFlags(EXPCMDFLAGS* flags) override;
  STDMETHODIMP EnumSubCommands(IEnumExplorerCommand** commands) override;
};

}  // namespace kelvane::explorer
