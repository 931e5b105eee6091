; The Windows installer: the licence shown first, then the five programs,
; their README and the licence in one folder, Start-menu entries and an
; uninstaller. Built by scripts/package-windows.sh
; with -DVERSION=x.y.z -DSOURCE=folder-with-the-files -DOUTFILE=setup.exe.
; A 64-bit installer, as the programs are: it runs where they run (Wine
; without its 32-bit half too).
Target amd64-unicode
Name "modemprobe ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\modemprobe"
InstallDirRegKey HKLM "Software\modemprobe" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
; The installer and the uninstaller show the Modem Tester's icon (makensis
; reads paths from the script's folder).
Icon "icons/lineprobe.ico"
UninstallIcon "icons/lineprobe.ico"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\modemprobe"

LicenseText "modemprobe is free software under the MIT licence:"
LicenseData "${SOURCE}\LICENSE.txt"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "modemprobe"
  SetOutPath "$INSTDIR"
  File "${SOURCE}\lineprobe.exe"
  File "${SOURCE}\answerprobe.exe"
  File "${SOURCE}\callprobe.exe"
  File "${SOURCE}\linkprobe.exe"
  File "${SOURCE}\modemsim.exe"
  File "${SOURCE}\README.txt"
  File "${SOURCE}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Each entry opens the program's window; a command prompt runs the same
  ; programs with --batch.
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\modemprobe"
  CreateShortCut "$SMPROGRAMS\modemprobe\Modem Tester (lineprobe).lnk" "$INSTDIR\lineprobe.exe"
  CreateShortCut "$SMPROGRAMS\modemprobe\Modem Answer (answerprobe).lnk" "$INSTDIR\answerprobe.exe"
  CreateShortCut "$SMPROGRAMS\modemprobe\Modem Dial (callprobe).lnk" "$INSTDIR\callprobe.exe"
  CreateShortCut "$SMPROGRAMS\modemprobe\Modem Link (linkprobe).lnk" "$INSTDIR\linkprobe.exe"
  CreateShortCut "$SMPROGRAMS\modemprobe\README.lnk" "$INSTDIR\README.txt"
  CreateShortCut "$SMPROGRAMS\modemprobe\Uninstall.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "Software\modemprobe" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "modemprobe ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\lineprobe.exe",0'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  RMDir /r "$SMPROGRAMS\modemprobe"
  Delete "$INSTDIR\lineprobe.exe"
  Delete "$INSTDIR\answerprobe.exe"
  Delete "$INSTDIR\callprobe.exe"
  Delete "$INSTDIR\linkprobe.exe"
  Delete "$INSTDIR\modemsim.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\modemprobe"
SectionEnd
