; Explorer may hold its extension loaded, and a loaded DLL cannot be deleted or written over, but
; it can be renamed: the one installed is moved aside and deleted, at once or when Windows next
; starts. Before an installation (which then writes the new one) and in the uninstaller.
Delete "$INSTDIR\kelvane-explorer.dll.old"
Rename "$INSTDIR\kelvane-explorer.dll" "$INSTDIR\kelvane-explorer.dll.old"
Delete /REBOOTOK "$INSTDIR\kelvane-explorer.dll.old"
