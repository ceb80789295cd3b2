; The LEVRIX installer for Windows: a per-user install that needs no
; administrator rights. makensis is given
;   -DVERSION=x.y.z -DEXE=path\to\LEVRIX.exe -DICON=path\to\levrix.ico -DOUTFILE=setup.exe
; The uninstaller removes what the installer put there and keeps the
; operator's settings (HKCU\SOFTWARE\Levrix).

; A 64-bit installer for the 64-bit program (it also runs where there is no
; 32-bit subsystem).
Target amd64-unicode
SetCompressor /SOLID lzma

!macro need NAME
  !ifndef ${NAME}
    !error "makensis needs -D${NAME}=..."
  !endif
!macroend
!insertmacro need VERSION
!insertmacro need EXE
!insertmacro need ICON
!insertmacro need OUTFILE

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\LEVRIX"

Name "LEVRIX ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\LEVRIX"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
Icon "${ICON}"
UninstallIcon "${ICON}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "LEVRIX"
VIAddVersionKey /LANG=0 "FileDescription" "LEVRIX installer"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"

!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\LEVRIX.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Spanish"

Section "LEVRIX"
  ; The Start menu of this user only.
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=LEVRIX.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortCut "$SMPROGRAMS\LEVRIX.lnk" "$INSTDIR\LEVRIX.exe" "" "$INSTDIR\LEVRIX.exe" 0

  ; Apps & features of this user.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "LEVRIX"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "LEVRIX"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\LEVRIX.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\LEVRIX.lnk"
  Delete "$INSTDIR\LEVRIX.exe"
  Delete "$INSTDIR\Uninstall.exe"
  ; Only when empty: whatever the operator put there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; HKCU\SOFTWARE\Levrix holds the operator's profiles and stays.
SectionEnd
