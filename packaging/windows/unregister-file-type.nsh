; Removes what register-file-type.nsh wrote, and nothing else: the extension's key goes only when
; nothing else is left in it.
DeleteRegValue SHCTX "Software\Classes\.raw\OpenWithProgids" "Kelvane.Container"
DeleteRegKey /ifempty SHCTX "Software\Classes\.raw\OpenWithProgids"
DeleteRegKey /ifempty SHCTX "Software\Classes\.raw"
DeleteRegKey SHCTX "Software\Classes\Kelvane.Container"
DeleteRegKey SHCTX "Software\Classes\Applications\kelvane.exe"
System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
