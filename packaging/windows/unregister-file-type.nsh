; Removes what register-file-type.nsh wrote, and nothing else: the extension's key goes only when
; nothing else is left in it. The thumbnail handler .raw had is put back, unless another
; program has put its own in kelvane's place since.
!include "${__FILEDIR__}\explorer-classes.nsh"
Push $0
Push $1
ReadRegStr $0 SHCTX "Software\Classes\.raw\ShellEx\${KELVANE_THUMBNAIL_SLOT}" ""
StrCmp $0 "${KELVANE_THUMBNAILS}" 0 kelvane_slot_done
ReadRegStr $1 SHCTX "Software\Classes\CLSID\${KELVANE_THUMBNAILS}" "ReplacedThumbnailHandler"
StrCmp $1 "" kelvane_slot_empty
WriteRegStr SHCTX "Software\Classes\.raw\ShellEx\${KELVANE_THUMBNAIL_SLOT}" "" $1
Goto kelvane_slot_done
kelvane_slot_empty:
DeleteRegKey SHCTX "Software\Classes\.raw\ShellEx\${KELVANE_THUMBNAIL_SLOT}"
kelvane_slot_done:
DeleteRegKey /ifempty SHCTX "Software\Classes\.raw\ShellEx"
DeleteRegKey SHCTX "Software\Classes\CLSID\${KELVANE_THUMBNAILS}"
DeleteRegKey SHCTX "Software\Classes\CLSID\${KELVANE_EXTRACT_HERE}"
DeleteRegKey SHCTX "Software\Classes\SystemFileAssociations\.raw\shell\Kelvane.ExtractHere"
DeleteRegKey /ifempty SHCTX "Software\Classes\SystemFileAssociations\.raw\shell"
DeleteRegKey /ifempty SHCTX "Software\Classes\SystemFileAssociations\.raw"
DeleteRegKey /ifempty SHCTX "Software\Classes\SystemFileAssociations"
Pop $1
Pop $0
DeleteRegValue SHCTX "Software\Classes\.raw\OpenWithProgids" "Kelvane.Container"
DeleteRegKey /ifempty SHCTX "Software\Classes\.raw\OpenWithProgids"
DeleteRegKey /ifempty SHCTX "Software\Classes\.raw"
DeleteRegKey SHCTX "Software\Classes\Kelvane.Container"
DeleteRegKey SHCTX "Software\Classes\Applications\kelvane.exe"
System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
