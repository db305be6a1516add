; totem-setup-<version>.exe: the dialog, the station service and the tools
; for a Windows PC, built by makensis on Debian (scripts/test-wine64.sh):
;
;   makensis -DVERSION=1.0.0.1 -DDIALOG=.../totem.exe -DWIN64=.../build-win64 \
;            -DOUTFILE=.../totem-setup-1.0.0.1.exe packaging/windows/totem.nsi
;
; /S installs without a question, for the chains' deployment tools.
Unicode true
SetCompressor /SOLID lzma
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

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Affichage Totem"
  SetOutPath "$INSTDIR"
  ; A service that runs keeps its program open: it is stopped first, the
  ; exchange under way ends, then the files are replaced.
  IfFileExists "$INSTDIR\totem-agent.exe" 0 +2
    nsExec::ExecToLog '"$SYSDIR\sc.exe" stop TotemAgent'
  File "${DIALOG}"
  File "${WIN64}\agent\totem-agent.exe"
  File "${WIN64}\app\totem-send.exe"
  File "${WIN64}\agent\totem-journal.exe"
  WriteUninstaller "$INSTDIR\desinstaller.exe"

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
  nsExec::ExecToLog '"$SYSDIR\sc.exe" start TotemAgent'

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
