; totem-setup-<version>.exe: the dialog, the station service and the tools
; for a Windows PC, built by makensis on Debian (scripts/test-wine64.sh):
;
;   makensis -DVERSION=1.0.0.1 -DDIALOG=.../totem.exe -DWIN64=.../build-win64 \
;            -DOUTFILE=.../totem-setup-1.0.0.1.exe packaging/windows/totem.nsi
;
; /S installs without a question, for the chains' deployment tools.
Unicode true
SetCompressor /SOLID lzma
!include "LogicLib.nsh"
!include "MUI2.nsh"
!include "x64.nsh"

Name "Affichage Totem"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Affichage Totem"
RequestExecutionLevel admin
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1036 "ProductName" "Affichage Totem"
VIAddVersionKey /LANG=1036 "FileDescription" "Installation d'Affichage Totem"
VIAddVersionKey /LANG=1036 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "LegalCopyright" "totem"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\AffichageTotem"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_UNCONFIRMPAGE_TEXT_TOP "Le service de la station est arrêté et retiré, les programmes sont supprimés. Le dossier C:\ProgramData\totem est gardé : le journal des échanges est la preuve de la station (ce qui a été affiché, et quand)."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "Le service de la station demande un Windows 64 bits." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
FunctionEnd

; Asks the service to stop and waits until it has: it ends the exchange
; under way first, and a running program cannot be replaced. $0 is 1 when
; it is stopped (or not installed), 0 when it would not stop.
!define SERVICE_STOPPED 1
Function StopService
  StrCpy $0 1
  System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i 1) p .r1'
  ${If} $1 P<> 0
    ; SERVICE_STOP | SERVICE_QUERY_STATUS
    System::Call 'advapi32::OpenServiceW(p r1, w "TotemAgent", i 0x24) p .r2'
    ${If} $2 P<> 0
      System::Call '*(i, i, i, i, i, i, i) p .r3'
      System::Call 'advapi32::ControlService(p r2, i 1, p r3) i'
      ; Thirty seconds: the service says it needs five.
      StrCpy $4 0
      StrCpy $6 0
      ${Do}
        System::Call 'advapi32::QueryServiceStatus(p r2, p r3) i .r5'
        System::Call '*$3(i, i .r6)'
        ${If} $5 = 0
        ${OrIf} $6 = ${SERVICE_STOPPED}
          ${Break}
        ${EndIf}
        Sleep 100
        IntOp $4 $4 + 1
      ${LoopUntil} $4 >= 300
      ${If} $6 <> ${SERVICE_STOPPED}
        StrCpy $0 0
      ${EndIf}
      System::Free $3
      System::Call 'advapi32::CloseServiceHandle(p r2)'
    ${EndIf}
    System::Call 'advapi32::CloseServiceHandle(p r1)'
  ${EndIf}
  ; Stopped, its process may still hold the program for a moment.
  ${If} $0 = 1
  ${AndIf} ${FileExists} "$INSTDIR\totem-agent.exe"
    StrCpy $4 0
    ${Do}
      ClearErrors
      FileOpen $5 "$INSTDIR\totem-agent.exe" a
      ${IfNot} ${Errors}
        FileClose $5
        ${Break}
      ${EndIf}
      Sleep 100
      IntOp $4 $4 + 1
    ${LoopUntil} $4 >= 100
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Affichage Totem"
  SetOutPath "$INSTDIR"
  ; An upgrade: the settings, the journal and its key stay where they are,
  ; with their rights; only the programs change.
  Call StopService
  ${If} $0 = 0
    MessageBox MB_OK|MB_ICONSTOP "Le service de la station ne s'arrête pas : les programmes n'ont pas été remplacés." /SD IDOK
    Abort
  ${EndIf}
  ; A program that cannot be replaced (a dialog left open) fails the
  ; setup, once the service runs again.
  ClearErrors
  File "${DIALOG}"
  File "${WIN64}\agent\totem-agent.exe"
  File "${WIN64}\app\totem-send.exe"
  File "${WIN64}\agent\totem-journal.exe"
  WriteUninstaller "$INSTDIR\desinstaller.exe"
  StrCpy $R0 0
  ${If} ${Errors}
    StrCpy $R0 1
  ${EndIf}

  ; The service, its state folder (with its rights) and its event source.
  nsExec::ExecToLog '"$INSTDIR\totem-agent.exe" --install --config "$APPDATA\totem\agent.toml"'
  Pop $0
  StrCmp $0 "0" +3
    MessageBox MB_OK|MB_ICONSTOP "Le service de la station n'a pas pu être installé (code $0)." /SD IDOK
    Abort
  ; The station's own settings are never replaced.
  SetOverwrite off
  SetOutPath "$APPDATA\totem"
  File "agent.toml"
  SetOverwrite on
  SetOutPath "$INSTDIR"
  ; Started whether or not it ran before: it starts with Windows anyway,
  ; and until then the displays would get no price.
  nsExec::ExecToLog '"$SYSDIR\sc.exe" start TotemAgent'
  ${If} $R0 = 1
    MessageBox MB_OK|MB_ICONSTOP "Un programme d'Affichage Totem est ouvert et n'a pas pu être remplacé : fermez-le, puis relancez l'installation." /SD IDOK
    Abort
  ${EndIf}

  CreateShortCut "$SMPROGRAMS\Affichage Totem.lnk" "$INSTDIR\totem.exe"
  WriteINIStr "$SMPROGRAMS\Page de la station.url" "InternetShortcut" "URL" "http://127.0.0.1:8421/"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Affichage Totem"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "totem"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\totem.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\desinstaller.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\desinstaller.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ; Stopped (the exchange under way ends, the port is released) and removed.
  nsExec::ExecToLog '"$INSTDIR\totem-agent.exe" --uninstall'
  Delete "$INSTDIR\totem.exe"
  Delete "$INSTDIR\totem-agent.exe"
  Delete "$INSTDIR\totem-send.exe"
  Delete "$INSTDIR\totem-journal.exe"
  Delete "$INSTDIR\desinstaller.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Affichage Totem.lnk"
  Delete "$SMPROGRAMS\Page de la station.url"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; $APPDATA\totem (the settings, the journal, the logs) stays.
SectionEnd
