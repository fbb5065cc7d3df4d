; The Windows installer: per user, no administrator rights. Zavo goes into the user's program
; folder, gets a Start-menu entry and starts at every login of this user (the Run key); the
; uninstaller removes all of that again and leaves the user's own files (the log and the
; certificate in the roaming application data). Our virtual scanner comes along as zavo-virtual.ds
; with its demo zavo-twain.ini: a per-user installer cannot write C:\Windows\twain_64, where the
; machine's manager finds sources, so an administrator copies the two there.
; makensis -DVERSION=1.0 -DBIN=<folder of zavo.exe> -DOUT=<installer> [-DDEPLOYMENT=<folder>]
; DEPLOYMENT: the site operator's files beside the program (zavo_auth.pem, zavo.ini, zavo.pem).
; The installer is x86-64 like zavo.exe; the 32-bit zavo-scan32.exe is one of the files it carries.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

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
  File "${BIN}\zavo.exe"
  File "${BIN}\zavo-cert.exe"
  File "${BIN}\zavo-virtual.ds"
  ; The 32-bit scan helper: zavo.exe reaches the machine's 32-bit TWAIN manager through it.
  File "${BIN}\zavo-scan32.exe"
  File "${__FILEDIR__}\zavo-twain.ini"
!ifdef DEPLOYMENT
  File /nonfatal "${DEPLOYMENT}\zavo_auth.pem"
  File /nonfatal "${DEPLOYMENT}\zavo.ini"
  File /nonfatal "${DEPLOYMENT}\zavo.pem"
!endif
  CreateShortCut "$SMPROGRAMS\Zavo.lnk" "$INSTDIR\zavo.exe" "" "$INSTDIR\zavo.exe" 0
  WriteRegStr HKCU "${RUN_KEY}" "Zavo" '"$INSTDIR\zavo.exe"'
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

Section "Uninstall"
  SetShellVarContext current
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
SectionEnd
