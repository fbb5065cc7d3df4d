; The Windows installer: per user, no administrator rights. Zavo goes into the user's program
; folder, gets a Start-menu entry and starts at every login of this user (the Run key); a Zavo of
; this user that is running is ended first (RunningZavo.nsh), and started again when it was running
; or the install was interactive. The uninstaller ends it too, takes its authority out of the
; user's root store and removes all of the above; the user's own files (the log and the
; certificate in the roaming application data) stay unless the user asks for them to go
; (the question, or /REMOVEDATA when silent). Our virtual scanner comes along as zavo-virtual.ds
; with its demo zavo-twain.ini: a per-user installer cannot write C:\Windows\twain_64, where the
; machine's manager finds sources, so an administrator copies the two there.
; makensis -DVERSION=1.0 -DBIN=<folder of the programs> -DOUT=<installer> [-DDEPLOYMENT=<folder>]
; BIN: the stripped programs scripts/windows/installer.sh makes. DEPLOYMENT: the site operator's
; files beside the program (zavo_auth.pem, and zavo.ini and zavo.pem when there), checked by
; installer.sh before this runs.
; The installer is x86-64 like zavo.exe; the 32-bit zavo-scan32.exe is one of the files it carries.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include LogicLib.nsh
!include FileFunc.nsh
!include "${__FILEDIR__}\RunningZavo.nsh"
!insertmacro ZAVO_RUNNING_FUNCTIONS ""
!insertmacro ZAVO_RUNNING_FUNCTIONS "un."

!define PRODUCT "Zavo - Ledgro Desktop Client"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zavo"

Name "${PRODUCT}"
OutFile "${OUT}"
InstallDir "$LOCALAPPDATA\Programs\Zavo"
ShowInstDetails nevershow
ShowUninstDetails nevershow

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Zavo"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  Call EndRunningZavo
  File "${BIN}\zavo.exe"
  File "${BIN}\zavo-cert.exe"
  File "${BIN}\zavo-virtual.ds"
  ; The 32-bit scan helper: zavo.exe reaches the machine's 32-bit TWAIN manager through it.
  File "${BIN}\zavo-scan32.exe"
  File "${__FILEDIR__}\zavo-twain.ini"
!ifdef DEPLOYMENT
  File "${DEPLOYMENT}\zavo_auth.pem"
  File /nonfatal "${DEPLOYMENT}\zavo.ini"
  File /nonfatal "${DEPLOYMENT}\zavo.pem"
!endif
  CreateShortCut "$SMPROGRAMS\Zavo.lnk" "$INSTDIR\zavo.exe" "" "$INSTDIR\zavo.exe" 0
  WriteRegStr HKCU "${RUN_KEY}" "Zavo" '"$INSTDIR\zavo.exe"'
  ; A certificate the last uninstall kept has lost its trust with it: the user's authority goes back
  ; into the root store (nothing changes when it is there already).
  ${If} ${FileExists} "$APPDATA\zavo\zavo-ca.pem"
    nsExec::Exec '"$INSTDIR\zavo-cert.exe" trust'
    Pop $0
  ${EndIf}
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Ledgro"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Zavo after an interactive install, and again after a silent upgrade that ended it.
Function .onInstSuccess
  ${IfNot} ${Silent}
  ${OrIf} $ZavoWasRunning = 1
    Exec '"$INSTDIR\zavo.exe"'
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.EndRunningZavo
  ; The authority goes while zavo-cert.exe is still there to take it out of the root store.
  ${If} ${FileExists} "$INSTDIR\zavo-cert.exe"
    nsExec::Exec '"$INSTDIR\zavo-cert.exe" untrust'
    Pop $0
  ${EndIf}
  DeleteRegValue HKCU "${RUN_KEY}" "Zavo"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$SMPROGRAMS\Zavo.lnk"
  Delete "$INSTDIR\zavo.exe"
  Delete "$INSTDIR\zavo-cert.exe"
  Delete "$INSTDIR\zavo-virtual.ds"
  Delete "$INSTDIR\zavo-scan32.exe"
  Delete "$INSTDIR\zavo-twain.ini"
  Delete "$INSTDIR\zavo_auth.pem"
  Delete "$INSTDIR\zavo.ini"
  Delete "$INSTDIR\zavo.pem"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Call un.UserDataAtUninstall
SectionEnd

; The user's log and certificate outlive the program unless the user says otherwise.
Function un.UserDataAtUninstall
  StrCpy $0 "Zavo keeps your data: its log $APPDATA\Zavo-Log.txt and your certificate in $APPDATA\zavo."
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/REMOVEDATA" $2
  ${If} ${Errors}
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$0$\r$\n$\r$\nRemove them as well?" /SD IDNO IDYES remove
    DetailPrint $0
    Return
  ${EndIf}
remove:
  Delete "$APPDATA\Zavo-Log.txt"
  RMDir /r "$APPDATA\zavo"
  DetailPrint "Removed Zavo's log and your certificate."
FunctionEnd
