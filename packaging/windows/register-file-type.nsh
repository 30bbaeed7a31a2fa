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
System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
