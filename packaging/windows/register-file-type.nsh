; "Open with Kelvane" for *.raw files: a file type of kelvane's own (Kelvane.Container) that the
; extension lists among the programs it may be opened with, beside whatever opens it by default.
; The extension's default program is left alone: a camera raw file stays the viewer's.
WriteRegStr SHCTX "Software\Classes\Kelvane.Container" "" "Picture resource container"
WriteRegStr SHCTX "Software\Classes\Kelvane.Container\DefaultIcon" "" "$INSTDIR\kelvane.exe,0"
WriteRegStr SHCTX "Software\Classes\Kelvane.Container\shell\open" "" "Open with Kelvane"
WriteRegStr SHCTX "Software\Classes\Kelvane.Container\shell\open\command" "" '"$INSTDIR\kelvane.exe" "%1"'
WriteRegStr SHCTX "Software\Classes\.raw\OpenWithProgids" "Kelvane.Container" ""
WriteRegStr SHCTX "Software\Classes\Applications\kelvane.exe" "FriendlyAppName" "Kelvane"
WriteRegStr SHCTX "Software\Classes\Applications\kelvane.exe\SupportedTypes" ".raw" ""
WriteRegStr SHCTX "Software\Classes\Applications\kelvane.exe\shell\open\command" "" '"$INSTDIR\kelvane.exe" "%1"'

; Explorer's extension (kelvane-explorer.dll): the thumbnail of a container, and "Extract
; pictures here" on the menu of .raw files, whatever program opens them. Both classes run in
; the DLL installed beside the programs.
!include "${__FILEDIR__}\explorer-classes.nsh"
Push $0
Push $1
WriteRegStr SHCTX "Software\Classes\CLSID\${KELVANE_THUMBNAILS}" "" "Kelvane: thumbnails of picture containers"
WriteRegStr SHCTX "Software\Classes\CLSID\${KELVANE_THUMBNAILS}\InprocServer32" "" "$INSTDIR\kelvane-explorer.dll"
WriteRegStr SHCTX "Software\Classes\CLSID\${KELVANE_THUMBNAILS}\InprocServer32" "ThreadingModel" "Apartment"
WriteRegStr SHCTX "Software\Classes\CLSID\${KELVANE_EXTRACT_HERE}" "" "Kelvane: Extract pictures here"
WriteRegStr SHCTX "Software\Classes\CLSID\${KELVANE_EXTRACT_HERE}\InprocServer32" "" "$INSTDIR\kelvane-explorer.dll"
WriteRegStr SHCTX "Software\Classes\CLSID\${KELVANE_EXTRACT_HERE}\InprocServer32" "ThreadingModel" "Apartment"
WriteRegStr SHCTX "Software\Classes\SystemFileAssociations\.raw\shell\Kelvane.ExtractHere" "ExplorerCommandHandler" "${KELVANE_EXTRACT_HERE}"
WriteRegStr SHCTX "Software\Classes\SystemFileAssociations\.raw\shell\Kelvane.ExtractHere" "MultiSelectModel" "Player"
; Windows asks one thumbnail handler for each extension, and .raw is the camera raw photo's too.
; The handler it had (the one Explorer used: asked of the system as Explorer finds it, else
; looked for where it looks, the extension, its program, its own associations and those of its
; kind) is what the provider hands every file that is no container; the one this hive held in
; the extension's slot is what the uninstaller puts back ("" for none). An installation over an
; earlier one keeps what that one recorded.
Push $2
StrCpy $0 ""
System::Call 'shlwapi::AssocQueryStringW(i 0, i 16, w ".raw", w "${KELVANE_THUMBNAIL_SLOT}", w .r0, *i ${NSIS_MAX_STRLEN}) i .r2'
StrCmp $2 "0" kelvane_previous_found
StrCpy $0 ""
ReadRegStr $0 HKCR ".raw\ShellEx\${KELVANE_THUMBNAIL_SLOT}" ""
StrCmp $0 "" 0 kelvane_previous_found
ReadRegStr $2 HKCR ".raw" ""
StrCmp $2 "" kelvane_no_program
ReadRegStr $0 HKCR "$2\ShellEx\${KELVANE_THUMBNAIL_SLOT}" ""
StrCmp $0 "" 0 kelvane_previous_found
kelvane_no_program:
ReadRegStr $0 HKCR "SystemFileAssociations\.raw\ShellEx\${KELVANE_THUMBNAIL_SLOT}" ""
StrCmp $0 "" 0 kelvane_previous_found
ReadRegStr $2 HKCR ".raw" "PerceivedType"
StrCmp $2 "" kelvane_previous_found
ReadRegStr $0 HKCR "SystemFileAssociations\$2\ShellEx\${KELVANE_THUMBNAIL_SLOT}" ""
kelvane_previous_found:
Pop $2
StrCmp $0 "${KELVANE_THUMBNAILS}" kelvane_previous_kept
StrCmp $0 "" kelvane_previous_kept
WriteRegStr SHCTX "Software\Classes\CLSID\${KELVANE_THUMBNAILS}" "PreviousThumbnailHandler" $0
kelvane_previous_kept:
ReadRegStr $1 SHCTX "Software\Classes\.raw\ShellEx\${KELVANE_THUMBNAIL_SLOT}" ""
StrCmp $1 "${KELVANE_THUMBNAILS}" kelvane_replaced_kept
WriteRegStr SHCTX "Software\Classes\CLSID\${KELVANE_THUMBNAILS}" "ReplacedThumbnailHandler" $1
kelvane_replaced_kept:
WriteRegStr SHCTX "Software\Classes\.raw\ShellEx\${KELVANE_THUMBNAIL_SLOT}" "" "${KELVANE_THUMBNAILS}"
Pop $1
Pop $0
System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
