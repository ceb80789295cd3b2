; The LEVRIX installer for Windows: a per-user install that needs no
; administrator rights. makensis is given
;   -DVERSION=x.y.z -DEXE=path\to\LEVRIX.exe -DCONTROL=path\to\Notchbox.dll
;   -DICON=path\to\levrix.ico -DOUTFILE=setup.exe
; It registers the ActiveX control Notchbox.dll for this user. The
; uninstaller unregisters it, removes what the installer put there and keeps
; the operator's settings (HKCU\SOFTWARE\Levrix).

; A 64-bit installer for the 64-bit program (it also runs where there is no
; 32-bit subsystem). Being a 64-bit process, its $SYSDIR is the real
; System32 with the 64-bit regsvr32 that can load the 64-bit Notchbox.dll; a
; 32-bit installer would be redirected to SysWOW64's.
Target amd64-unicode
SetCompressor /SOLID lzma

!macro need NAME
  !ifndef ${NAME}
    !error "makensis needs -D${NAME}=..."
  !endif
!macroend
!insertmacro need VERSION
!insertmacro need EXE
!insertmacro need CONTROL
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
!include "LogicLib.nsh"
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
  File "/oname=Notchbox.dll" "${CONTROL}"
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

  ; The control for other programs of this user, from its final place (the
  ; registration names the file). LEVRIX.exe itself does not need it, so a
  ; failure leaves the program installed, says how to register by hand and
  ; ends the installer with status 2.
  ClearErrors
  StrCpy $0 "none, not started"
  ExecWait '"$SYSDIR\regsvr32.exe" /s /n /i:user "$INSTDIR\Notchbox.dll"' $0
  ${If} ${Errors}
  ${OrIf} $0 != 0
    DetailPrint "regsvr32 Notchbox.dll: exit code $0"
    MessageBox MB_OK|MB_ICONEXCLAMATION "The control Notchbox.dll could not be registered \
        (regsvr32 exit code $0). LEVRIX works without it; for other programs register it \
        with:$\r$\nregsvr32 /n /i:user $\"$INSTDIR\Notchbox.dll$\"" /SD IDOK
    SetErrorLevel 2
  ${EndIf}
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\LEVRIX.lnk"
  ; Unregistered before the file goes: the registration names it. A failure
  ; (a registration already removed by hand) does not stop the uninstall.
  ${If} ${FileExists} "$INSTDIR\Notchbox.dll"
    ExecWait '"$SYSDIR\regsvr32.exe" /u /s /n /i:user "$INSTDIR\Notchbox.dll"' $0
    ${If} $0 != 0
      DetailPrint "regsvr32 /u Notchbox.dll: exit code $0"
    ${EndIf}
  ${EndIf}
  Delete "$INSTDIR\Notchbox.dll"
  Delete "$INSTDIR\LEVRIX.exe"
  Delete "$INSTDIR\Uninstall.exe"
  ; Only when empty: whatever the operator put there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; HKCU\SOFTWARE\Levrix holds the operator's profiles and stays.
SectionEnd
