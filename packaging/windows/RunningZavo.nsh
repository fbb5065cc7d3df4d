; A running Zavo of this user holds its files open: before they are replaced or removed it is asked
; to end as Exit does (the event "Zavo-Exit" of this logon session, which zavo.exe waits on), and
; given 20 seconds for it. Whatever still runs from the program's folder then (a Zavo that
; did not answer, a scan helper left behind) is ended. $ZavoWasRunning says whether one was there.
; The two functions are made for the installer and, with the prefix "un.", for the uninstaller.

!define ZAVO_END_TENTHS 200
!define SYNCHRONIZE 0x00100000
!define EVENT_MODIFY_STATE 0x0002
; PROCESS_TERMINATE, PROCESS_QUERY_LIMITED_INFORMATION and SYNCHRONIZE.
!define ZAVO_PROCESS_ACCESS 0x00101001

Var ZavoWasRunning

!macro ZAVO_RUNNING_FUNCTIONS UN
; Ends every process whose program is $INSTDIR\<name> ($0: the name). Clobbers $1 to $7.
Function ${UN}EndProgramsNamed
  StrCpy $7 "$INSTDIR\$0"
  System::Alloc 16384
  Pop $1
  System::Call "psapi::EnumProcesses(p r1, i 16384, *i .r2) i .r3"
  ${If} $3 = 0
    System::Free $1
    Return
  ${EndIf}
  StrCpy $4 0
  ${DoWhile} $4 < $2
    System::Int64Op $1 + $4
    Pop $5
    System::Call "*$5(i .r5)"
    System::Call "kernel32::OpenProcess(i ${ZAVO_PROCESS_ACCESS}, i 0, i r5) p .r6"
    ${If} $6 P<> 0
      System::Call "kernel32::QueryFullProcessImageNameW(p r6, i 0, w .r5, *i ${NSIS_MAX_STRLEN}) i .r3"
      ${If} $3 <> 0
      ${AndIf} $5 == $7
        DetailPrint "Ending $0 (it did not end when asked)"
        System::Call "kernel32::TerminateProcess(p r6, i 1)"
        System::Call "kernel32::WaitForSingleObject(p r6, i 10000)"
        StrCpy $ZavoWasRunning 1
      ${EndIf}
      System::Call "kernel32::CloseHandle(p r6)"
    ${EndIf}
    IntOp $4 $4 + 4
  ${Loop}
  System::Free $1
FunctionEnd

Function ${UN}EndRunningZavo
  StrCpy $ZavoWasRunning 0
  System::Call "kernel32::OpenEventW(i ${EVENT_MODIFY_STATE}, i 0, w 'Zavo-Exit') p .r0"
  ${If} $0 P<> 0
    DetailPrint "Asking the running Zavo to end"
    System::Call "kernel32::SetEvent(p r0)"
    System::Call "kernel32::CloseHandle(p r0)"
    StrCpy $ZavoWasRunning 1
    ; The single-instance mutex "Zavo" goes with the process.
    StrCpy $1 0
    ${DoWhile} $1 < ${ZAVO_END_TENTHS}
      System::Call "kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w 'Zavo') p .r0"
      ${If} $0 P= 0
        ${Break}
      ${EndIf}
      System::Call "kernel32::CloseHandle(p r0)"
      Sleep 100
      IntOp $1 $1 + 1
    ${Loop}
  ${EndIf}
  StrCpy $0 "zavo.exe"
  Call ${UN}EndProgramsNamed
  StrCpy $0 "zavo-scan32.exe"
  Call ${UN}EndProgramsNamed
  StrCpy $0 "zavo-cert.exe"
  Call ${UN}EndProgramsNamed
FunctionEnd
!macroend
