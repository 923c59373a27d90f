; The Windows installer: Pravolt.clap into Common Files\CLAP and the
; Pravolt.vst3 bundle into Common Files\VST3, where CLAP and VST3 hosts look,
; with an uninstaller. The build (target windows_packages) passes:
;   VERSION  the product version       STAGE    the staged files (CLAP\, VST3\, LICENSE.txt)
;   OUTFILE  the installer to write
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"

!define PRODUCT "Pravolt"
!define MAKER "Quelvor"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${MAKER} ${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; Where the uninstaller and the licence text live; the plug-ins go where the hosts look.
InstallDir "$PROGRAMFILES64\${MAKER}\${PRODUCT}"
BrandingText "${MAKER} ${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${MAKER}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} installer (CLAP and VST3)"
VIAddVersionKey "LegalCopyright" "2026 ${MAKER}"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Pravolt"
  SetShellVarContext all
  SetOutPath "$COMMONFILES64\CLAP"
  File "${STAGE}\CLAP\Pravolt.clap"
  SetOutPath "$COMMONFILES64\VST3\Pravolt.vst3\Contents\x86_64-win"
  File "${STAGE}\VST3\Pravolt.vst3\Contents\x86_64-win\Pravolt.vst3"
  SetOutPath "$COMMONFILES64\VST3\Pravolt.vst3\Contents\Resources"
  File "${STAGE}\VST3\Pravolt.vst3\Contents\Resources\moduleinfo.json"

  SetOutPath "$INSTDIR"
  File "${STAGE}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} (CLAP and VST3)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${MAKER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  ; Only our own files: the CLAP and VST3 folders hold other makers' plug-ins
  ; too, so they go only when empty.
  Delete "$COMMONFILES64\CLAP\Pravolt.clap"
  Delete "$COMMONFILES64\VST3\Pravolt.vst3\Contents\x86_64-win\Pravolt.vst3"
  Delete "$COMMONFILES64\VST3\Pravolt.vst3\Contents\Resources\moduleinfo.json"
  RMDir "$COMMONFILES64\VST3\Pravolt.vst3\Contents\x86_64-win"
  RMDir "$COMMONFILES64\VST3\Pravolt.vst3\Contents\Resources"
  RMDir "$COMMONFILES64\VST3\Pravolt.vst3\Contents"
  RMDir "$COMMONFILES64\VST3\Pravolt.vst3"
  RMDir "$COMMONFILES64\CLAP"
  RMDir "$COMMONFILES64\VST3"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\${MAKER}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
