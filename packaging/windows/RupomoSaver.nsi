; The Windows installer of RupomoSaver.scr, built with makensis by the Windows
; build (packaging/windows/CMakeLists.txt), which defines VERSION, PROGRAM
; (the .scr), LICENSE_FILE (the licence with CRLF line ends), ICON,
; SIDE_PICTURE (beside the first and the last page) and OUTFILE.
;
; For the current user (the default, no administrator rights): the .scr and
; the uninstaller in %LOCALAPPDATA%\Programs\RupomoSaver, an entry in the
; user's Apps list. For all users (/AllUsers, or the choice on the page after
; the licence; administrator rights): the .scr in the system folder, where the
; Screen Saver list finds it, the uninstaller in Program Files, an entry in
; every user's Apps list. Either way the .scr becomes the installing user's
; screen saver. /S installs silently.
;
; A 64-bit installer (amd64 stubs): the system folder it sees is the real
; System32 and the registry is the 64-bit view, as the program's own.
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include Sections.nsh

!define NAME "RupomoSaver"
!define SCR "RupomoSaver.scr"
!define SETTINGS "RupomoSaver.INI"
!define UNINSTALLER "Uninstall RupomoSaver.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\RupomoSaver"
!define DESKTOP_KEY "Control Panel\Desktop"

Name "$(DisplayName)"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
BrandingText "${NAME} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow
; The uninstaller's choice of what to remove needs no space.
SpaceTexts none

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${NAME}"
VIAddVersionKey /LANG=1033 "FileDescription" "${NAME} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "The RupomoSaver developers"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 The RupomoSaver developers. Released under the MIT License."
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "ProductName" "${NAME}"
VIAddVersionKey /LANG=1041 "FileDescription" "ルポモセーバーのセットアップ"
VIAddVersionKey /LANG=1041 "CompanyName" "RupomoSaver の開発者"
VIAddVersionKey /LANG=1041 "LegalCopyright" "Copyright (c) 2026 The RupomoSaver developers. MIT ライセンスで公開しています。"
VIAddVersionKey /LANG=1041 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "ProductVersion" "${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SIDE_PICTURE}"
!define MUI_ABORTWARNING

Var AllUsers        ; 1: for all users
Var ModeDialog
Var ForMeButton
Var ForAllButton
Var Program         ; the installed .scr
Var MachineOnly     ; 1: the machine's part only, nothing in the user's registry

!define MUI_WELCOMEPAGE_TEXT "$(WelcomeText)"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
Page custom ModePage ModePageLeave
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "$(OpenSettings)"
!define MUI_FINISHPAGE_RUN_FUNCTION OpenSettings
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one for a user whose language has no pages here.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

LangString DisplayName ${LANG_ENGLISH} "RupomoSaver"
LangString DisplayName ${LANG_JAPANESE} "ルポモセーバー"
LangString WelcomeText ${LANG_ENGLISH} "This sets up RupomoSaver, a screen saver in which little caped characters run, dash and spin across a still picture of your desktop.$\r$\n$\r$\nYou may install it for yourself only, or for everyone who uses this computer.$\r$\n$\r$\nClick Next to go on."
LangString WelcomeText ${LANG_JAPANESE} "ルポモセーバーをセットアップします。マントを着た小さなキャラクターたちが、止まったデスクトップの上を走ったり、ダッシュしたり、回ったりするスクリーンセーバーです。$\r$\n$\r$\n自分だけに入れることも、このコンピューターを使う全員に入れることもできます。$\r$\n$\r$\n「次へ」をクリックして進んでください。"
LangString ModeTitle ${LANG_ENGLISH} "Who will use it"
LangString ModeTitle ${LANG_JAPANESE} "使う人"
LangString ModeSubtitle ${LANG_ENGLISH} "Install RupomoSaver for yourself or for everyone on this computer."
LangString ModeSubtitle ${LANG_JAPANESE} "自分だけが使うか、このコンピューターの全員が使うかを選んでください。"
LangString ForMe ${LANG_ENGLISH} "&Only for me (no administrator rights needed)"
LangString ForMe ${LANG_JAPANESE} "自分だけ（管理者の権限は要りません）(&O)"
LangString ForMeNote ${LANG_ENGLISH} "The screen saver is kept in your own programs folder and becomes your screen saver."
LangString ForMeNote ${LANG_JAPANESE} "スクリーンセーバーはあなたのプログラムのフォルダーに置かれ、あなたのスクリーンセーバーになります。"
LangString ForAll ${LANG_ENGLISH} "&For all users (administrator rights needed)"
LangString ForAll ${LANG_JAPANESE} "すべてのユーザー（管理者の権限が要ります）(&F)"
LangString ForAllNote ${LANG_ENGLISH} "The screen saver goes into the system folder, so that every user finds it in the Screen Saver list."
LangString ForAllNote ${LANG_JAPANESE} "スクリーンセーバーはシステムのフォルダーに置かれ、どのユーザーもスクリーンセーバーの一覧で選べます。"
LangString NeedsAdmin ${LANG_ENGLISH} "Installing for all users needs administrator rights, which were not given. Choose $\"Only for me$\", or start the setup again as an administrator."
LangString NeedsAdmin ${LANG_JAPANESE} "すべてのユーザーに入れるには管理者の権限が要りますが、得られませんでした。「自分だけ」を選ぶか、管理者としてセットアップを始め直してください。"
LangString AllUsersFailed ${LANG_ENGLISH} "The installation for all users did not finish."
LangString AllUsersFailed ${LANG_JAPANESE} "すべてのユーザーへのインストールが終わりませんでした。"
LangString OpenSettings ${LANG_ENGLISH} "Open the RupomoSaver settings"
LangString OpenSettings ${LANG_JAPANESE} "ルポモセーバーの設定を開く"
LangString SettingsSection ${LANG_ENGLISH} "Also remove my settings (RupomoSaver.INI)"
LangString SettingsSection ${LANG_JAPANESE} "設定（RupomoSaver.INI）も消す"
LangString UninstallNeedsAdmin ${LANG_ENGLISH} "RupomoSaver was installed for all users: removing it needs administrator rights, which were not given."
LangString UninstallNeedsAdmin ${LANG_JAPANESE} "ルポモセーバーはすべてのユーザーに入れられています。取り除くには管理者の権限が要りますが、得られませんでした。"

; --- the installer --------------------------------------------------------------

!macro IsAdmin result
  UserInfo::GetAccountType
  Pop ${result}
  ${If} ${result} == "Admin"
    StrCpy ${result} 1
  ${Else}
    StrCpy ${result} 0
  ${EndIf}
!macroend

Function .onInit
  StrCpy $AllUsers 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AllUsers" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  StrCpy $MachineOnly 0
  ClearErrors
  ${GetOptions} $R0 "/MachineOnly" $R1
  ${IfNot} ${Errors}
    StrCpy $MachineOnly 1
  ${EndIf}
  ${If} $AllUsers == 1
  ${AndIf} ${Silent}
    !insertmacro IsAdmin $R2
    ${If} $R2 != 1
      SetErrorLevel 740  ; ERROR_ELEVATION_REQUIRED
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Function ModePage
  !insertmacro MUI_HEADER_TEXT "$(ModeTitle)" "$(ModeSubtitle)"
  nsDialogs::Create 1018
  Pop $ModeDialog
  ${NSD_CreateFirstRadioButton} 0 0u 100% 12u "$(ForMe)"
  Pop $ForMeButton
  ${NSD_CreateLabel} 12u 14u -12u 20u "$(ForMeNote)"
  Pop $R0
  ${NSD_CreateAdditionalRadioButton} 0 44u 100% 12u "$(ForAll)"
  Pop $ForAllButton
  ${NSD_CreateLabel} 12u 58u -12u 20u "$(ForAllNote)"
  Pop $R0
  ${If} $AllUsers == 1
    ${NSD_Check} $ForAllButton
  ${Else}
    ${NSD_Check} $ForMeButton
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $ForAllButton $R0
  ${If} $R0 == ${BST_CHECKED}
    StrCpy $AllUsers 1
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
FunctionEnd

; Installs for all users from an installer without administrator rights: the
; same setup runs silently with them (the system asks for them), and this one
; goes on as the user, who gets the saver as theirs and the finish page.
Function InstallAsAdministrator
  ClearErrors
  ExecShellWait "runas" "$EXEPATH" "/S /AllUsers /MachineOnly"
  ${If} ${Errors}
    MessageBox MB_ICONEXCLAMATION "$(NeedsAdmin)" /SD IDOK
    Abort
  ${EndIf}
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $R0 != "${VERSION}"
  ${OrIfNot} ${FileExists} "$SYSDIR\${SCR}"
    MessageBox MB_ICONSTOP "$(AllUsersFailed)" /SD IDOK
    Abort
  ${EndIf}
FunctionEnd

Section "Install"
  ${If} $AllUsers == 1
    StrCpy $Program "$SYSDIR\${SCR}"
    !insertmacro IsAdmin $R0
    ${If} $R0 == 1
      Call InstallForAllUsers
    ${Else}
      Call InstallAsAdministrator
    ${EndIf}
  ${Else}
    StrCpy $Program "$INSTDIR\${SCR}"
    SetOutPath "$INSTDIR"
    File "/oname=${SCR}" "${PROGRAM}"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    Call WriteAppsEntry
  ${EndIf}
  ; A run for another's setup (InstallAsAdministrator) leaves the user's own
  ; registry to that setup: the administrator may be another account.
  ${If} $MachineOnly != 1
    Call MakeItTheUsersSaver
  ${EndIf}
SectionEnd

Function InstallForAllUsers
  SetShellVarContext all
  StrCpy $INSTDIR "$PROGRAMFILES64\${NAME}"
  SetOutPath "$SYSDIR"
  File "/oname=${SCR}" "${PROGRAM}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  Call WriteAppsEntry
  SetShellVarContext current
FunctionEnd

; The entry in the Apps list, in the registry of the user or of the machine
; (as SetShellVarContext says).
Function WriteAppsEntry
  ${GetParent} "$Program" $R0
  ${GetSize} "$R0" "/M=${SCR} /S=0K /G=0" $R1 $R2 $R3
  ${GetSize} "$INSTDIR" "/M=${UNINSTALLER} /S=0K /G=0" $R4 $R2 $R3
  IntOp $R1 $R1 + $R4
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "$(DisplayName)"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "The RupomoSaver developers"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$Program"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $R1
FunctionEnd

; The user's screen saver: the system starts it by this path, which it gives
; no quotes, so the path is the file's 8.3 form, without spaces.
Function MakeItTheUsersSaver
  GetFullPathName /SHORT $R0 "$Program"
  ${If} $R0 == ""
    StrCpy $R0 "$Program"
  ${EndIf}
  WriteRegStr HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE" "$R0"
  WriteRegStr HKCU "${DESKTOP_KEY}" "ScreenSaveActive" "1"
FunctionEnd

Function OpenSettings
  Exec '"$Program" /c'
FunctionEnd

; --- the uninstaller ------------------------------------------------------------

Section "un.$(DisplayName)" ProgramSection
  SectionIn RO
  ; The user's screen saver, where it names this file (by either form of
  ; its path), is no longer set.
  GetFullPathName /SHORT $R1 "$Program"
  ReadRegStr $R0 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
  ${If} $R0 != ""
    GetFullPathName /SHORT $R2 "$R0"
    ${If} $R0 == "$Program"
    ${OrIf} $R0 == $R1
    ${OrIf} $R2 == $R1
      DeleteRegValue HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
    ${EndIf}
  ${EndIf}

  Delete "$Program"
  Delete "$INSTDIR\${UNINSTALLER}"
  ${If} $AllUsers == 1
    SetShellVarContext all
  ${EndIf}
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  SetShellVarContext current
  RMDir "$INSTDIR"
SectionEnd

Section /o "un.$(SettingsSection)" UserSettings
  ; Beside the program (where the user may write its folder) and the
  ; user's own.
  ${GetParent} "$Program" $R0
  Delete "$R0\${SETTINGS}"
  Delete "$APPDATA\${NAME}\${SETTINGS}"
  RMDir "$APPDATA\${NAME}"
  RMDir "$INSTDIR"
SectionEnd

Function un.onInit
  ; Installed for all users when the machine's entry names this folder.
  StrCpy $AllUsers 0
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 == $INSTDIR
    StrCpy $AllUsers 1
    StrCpy $Program "$SYSDIR\${SCR}"
    !insertmacro IsAdmin $R1
    ${If} $R1 != 1
      ; This copy of the uninstaller again, with the rights it needs and
      ; the same choices.
      StrCpy $R2 ""
      ${If} ${Silent}
        StrCpy $R2 "/S "
      ${EndIf}
      ${GetParameters} $R3
      ClearErrors
      ${GetOptions} $R3 "/RemoveSettings" $R4
      ${IfNot} ${Errors}
        StrCpy $R2 "$R2/RemoveSettings "
      ${EndIf}
      StrCpy $R5 "_?=$INSTDIR"
      ClearErrors
      ExecShell "runas" "$EXEPATH" "$R2$R5"
      ${If} ${Errors}
        MessageBox MB_ICONSTOP "$(UninstallNeedsAdmin)" /SD IDOK
        SetErrorLevel 740
      ${EndIf}
      Quit
    ${EndIf}
  ${Else}
    StrCpy $Program "$INSTDIR\${SCR}"
  ${EndIf}
  ${GetParameters} $R2
  ClearErrors
  ${GetOptions} $R2 "/RemoveSettings" $R3
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UserSettings}
  ${EndIf}
FunctionEnd
