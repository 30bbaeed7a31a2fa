#include "explorer/extract_command.h"

#include <oleauto.h>
#include <shlwapi.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "explorer/messages.h"
#include "kelvane/kelvane.h"
#include "platform/file_io.h"
#include "platform/text.h"

namespace kelvane::explorer {
namespace {

namespace fs = std::filesystem;
using platform::FormatText;

// UTF-8 text as Windows shows it, converted as a path is.
std::wstring Shown(const std::string& text) {
  return platform::PathFromText(text).wstring();
}

// The files of `items`, each by its path; nothing for an item that is no file of its own (a
// file inside an archive, a phone's folder): such an item is told by its name.
struct Item {
  std::optional<fs::path> path;
  std::string name;
};

std::vector<Item> ItemsOf(IShellItemArray* items) {
  std::vector<Item> found;
  DWORD count = 0;
  if (items == nullptr || FAILED(items->GetCount(&count))) return found;
  for (DWORD k = 0; k < count; ++k) {
    IShellItem* item = nullptr;
    if (FAILED(items->GetItemAt(k, &item))) continue;
    Item one;
    LPWSTR text = nullptr;
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &text))) {
      one.path = fs::path(text);
      one.name = platform::PathText(one.path->filename());
      CoTaskMemFree(text);
    } else if (SUCCEEDED(item->GetDisplayName(SIGDN_NORMALDISPLAY, &text))) {
      one.name = platform::PathText(fs::path(text));
      CoTaskMemFree(text);
    }
    item->Release();
    found.push_back(std::move(one));
  }
  return found;
}

bool IsContainerFile(const fs::path& path) {
  std::optional<platform::InputFile> file = platform::InputFile::Open(path);
  return file && file->IsRegularFile() && IsContainerByContent(*file);
}

// The outcome of extracting every file of `items`: the caption, and a line for each.
struct Outcome {
  std::string caption;
  std::string text;
};

// The line of a file extracted, or of one whose container is cut short: extracted as far as it
// holds pictures, and not extracted, as kelvane-extract fails it.
std::string Extracted(const std::string& name, const ExtractSummary& summary, bool& whole) {
  const Counts& counts = summary.counts;
  whole = counts.missing() == 0;
  if (!whole) return FormatText(kNotExtractedBecause, {name, DamageText(counts)});
  std::string line = FormatText(
      kExtractedInto,
      {name, Counted(counts.pngFromBlocks + counts.storedPng + counts.unknown, kFileWords),
       platform::PathText(summary.folder)});
  if (counts.skipped > 0) {
    line += FormatText(kSkippedAfter, {Counted(counts.skipped, kPictureWords)});
  }
  return line;
}

// What an error says, with the system's reason when it gave one.
std::string Said(const Error& e) {
  return e.reason().empty() ? std::string(e.what())
                            : FormatText(kWithReason, {e.what(), e.reason()});
}

Outcome ExtractAll(const std::vector<Item>& items) {
  std::vector<std::string> lines;
  std::size_t extracted = 0;
  for (const Item& item : items) {
    if (!item.path) {
      lines.push_back(FormatText(kNoFileOfItsOwn, {item.name}));
      continue;
    }
    try {
      bool whole = false;
      lines.push_back(Extracted(item.name, Extract(*item.path), whole));
      if (whole) ++extracted;
    } catch (const Error& e) {
      lines.push_back(FormatText(kNotExtractedBecause, {item.name, Said(e)}));
    } catch (const std::exception& e) {
      lines.push_back(FormatText(kNotExtractedBecause, {item.name, e.what()}));
    }
  }
  Outcome outcome;
  outcome.caption = extracted == items.size() ? kExtracted
                    : extracted == 0          ? kNotExtracted
                                              : kSomeNotExtracted;
  for (const std::string& line : lines) {
    if (!outcome.text.empty()) outcome.text += "\n";
    outcome.text += line;
  }
  return outcome;
}

// Releases what COM gave.
struct Releaser {
  void operator()(IUnknown* object) const { object->Release(); }
};

// The property bag a caller put into the bind context for the outcome, or none.
IPropertyBag* OutcomeBag(IBindCtx* context) {
  if (context == nullptr) return nullptr;
  IUnknown* object = nullptr;
  if (FAILED(context->GetObjectParam(const_cast<LPOLESTR>(kOutcomeParameter), &object))) {
    return nullptr;
  }
  IPropertyBag* bag = nullptr;
  object->QueryInterface(IID_IPropertyBag, reinterpret_cast<void**>(&bag));
  object->Release();
  return bag;
}

HRESULT Put(IPropertyBag* bag, const wchar_t* name, const std::string& text) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(Shown(text).c_str());
  if (value.bstrVal == nullptr) return E_OUTOFMEMORY;
  const HRESULT result = bag->Write(name, &value);
  VariantClear(&value);
  return result;
}

// The files to extract on a thread of its own, and the module it holds.
struct Work {
  std::vector<Item> items;
  HMODULE module;
};

DWORD WINAPI ExtractAndTell(void* parameter) {
  auto* work = static_cast<Work*>(parameter);
  const HMODULE module = work->module;
  try {
    const Outcome outcome = ExtractAll(work->items);
    MessageBoxW(nullptr, Shown(outcome.text).c_str(), Shown(outcome.caption).c_str(),
                MB_OK | MB_SETFOREGROUND |
                    (outcome.caption == kExtracted ? MB_ICONINFORMATION : MB_ICONERROR));
  } catch (...) {
    // Nothing to tell it with: memory ran out.
  }
  delete work;
  FreeLibraryAndExitThread(module, 0);
}

}  // namespace

STDMETHODIMP ExtractCommand::GetTitle(IShellItemArray*, LPWSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  return Guarded([&] { return SHStrDupW(Shown(std::string(kExtractHere)).c_str(), name); });
}

STDMETHODIMP ExtractCommand::GetIcon(IShellItemArray*, LPWSTR* icon) {
  if (icon == nullptr) return E_POINTER;
  *icon = nullptr;
  return Guarded([&] {
    // The window's icon, from the program installed beside this module.
    wchar_t module[MAX_PATH];
    const DWORD length = GetModuleFileNameW(ThisModule(), module, MAX_PATH);
    if (length == 0 || length == MAX_PATH) return E_FAIL;
    const std::wstring program = (fs::path(module).parent_path() / L"kelvane.exe").wstring();
    return SHStrDupW((program + L",0").c_str(), icon);
  });
}

STDMETHODIMP ExtractCommand::GetToolTip(IShellItemArray*, LPWSTR* tip) {
  if (tip != nullptr) *tip = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP ExtractCommand::GetCanonicalName(GUID* name) {
  if (name == nullptr) return E_POINTER;
  *name = kExtractCommandClass;
  return S_OK;
}

STDMETHODIMP ExtractCommand::GetState(IShellItemArray* items, BOOL okToBeSlow, EXPCMDSTATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = ECS_HIDDEN;
  if (!okToBeSlow) return E_PENDING;
  // What cannot be read is not offered: hidden.
  return Guarded([&] {
    const std::vector<Item> found = ItemsOf(items);
    bool all = !found.empty();
    for (const Item& item : found) all = all && item.path && IsContainerFile(*item.path);
    *state = all ? ECS_ENABLED : ECS_HIDDEN;
    return S_OK;
  });
}

STDMETHODIMP ExtractCommand::Invoke(IShellItemArray* items, IBindCtx* context) {
  return Guarded([&] {
    std::vector<Item> found = ItemsOf(items);
    if (found.empty()) return E_INVALIDARG;
    if (const std::unique_ptr<IPropertyBag, Releaser> bag{OutcomeBag(context)}) {
      const Outcome outcome = ExtractAll(found);
      const HRESULT result = Put(bag.get(), L"Caption", outcome.caption);
      return SUCCEEDED(result) ? Put(bag.get(), L"Text", outcome.text) : result;
    }
    // Explorer waits for no command: the work and its box go on a thread of their own, which
    // holds the module loaded until it has ended.
    auto work = std::make_unique<Work>(Work{std::move(found), nullptr});
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&ExtractAndTell), &work->module)) {
      return HRESULT_FROM_WIN32(GetLastError());
    }
    const HANDLE thread = CreateThread(nullptr, 0, &ExtractAndTell, work.get(), 0, nullptr);
    if (thread == nullptr) {
      const HRESULT result = HRESULT_FROM_WIN32(GetLastError());
      FreeLibrary(work->module);
      return result;
    }
    work.release();  // the thread's now
    CloseHandle(thread);
    return S_OK;
  });
}

STDMETHODIMP ExtractCommand::GetFlags(EXPCMDFLAGS* flags) {
  if (flags == nullptr) return E_POINTER;
  *flags = ECF_DEFAULT;
  return S_OK;
}

STDMETHODIMP ExtractCommand::EnumSubCommands(IEnumExplorerCommand** commands) {
  if (commands != nullptr) *commands = nullptr;
  return E_NOTIMPL;
}

}  // namespace kelvane::explorer
