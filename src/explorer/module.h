// The in-process server of kelvane's Explorer extension: its classes, and the count of what
// holds it loaded (its objects and the factories' locks; a thread it starts holds the module's
// own reference instead). COM asks a DLL through two functions of the whole module whether it
// may be unloaded, so that count is the module's own; nothing else is kept for the process.
#pragma once

#include <windows.h>

namespace kelvane::explorer {

// The thumbnail provider of containers (IInitializeWithStream, IThumbnailProvider).
// {6BB1F50E-DD45-42A7-AF8D-255721177620}
inline constexpr CLSID kThumbnailProviderClass = {
    0x6bb1f50e, 0xdd45, 0x42a7, {0xaf, 0x8d, 0x25, 0x57, 0x21, 0x17, 0x76, 0x20}};
// "Extract pictures here" (IExplorerCommand).
// {D9AD16E8-2538-4D86-A600-0D01981CD479}
inline constexpr CLSID kExtractCommandClass = {
    0xd9ad16e8, 0x2538, 0x4d86, {0xa6, 0x00, 0x0d, 0x01, 0x98, 0x1c, 0xd4, 0x79}};

// An object or a lock that keeps the module loaded, while it lives.
class ModuleHold {
 public:
  ModuleHold();
  ~ModuleHold();
  ModuleHold(const ModuleHold&) = delete;
  ModuleHold& operator=(const ModuleHold&) = delete;
};

// The module itself, for the folder it was loaded from.
HMODULE ThisModule();

}  // namespace kelvane::explorer
