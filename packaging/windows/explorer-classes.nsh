; The classes of Explorer's extension (kelvane-explorer.dll), and the slot of an extension's
; thumbnail handler, for the scripts that register and unregister them.
!ifndef KELVANE_THUMBNAILS
!define KELVANE_THUMBNAILS "{6BB1F50E-DD45-42A7-AF8D-255721177620}"
!define KELVANE_EXTRACT_HERE "{D9AD16E8-2538-4D86-A600-0D01981CD479}"
!define KELVANE_THUMBNAIL_SLOT "{e357fccd-a995-4576-b01f-234630154e96}"
!endif
