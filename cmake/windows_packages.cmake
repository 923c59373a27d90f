# The Windows packages, made by the build (target windows_packages):
#   packages/Pravolt-<version>-win64-setup.exe  the NSIS installer (packaging/windows/pravolt.nsi)
#   packages/Pravolt-<version>-win64.zip        the same files for copying by hand
# Both hold CLAP/Pravolt.clap and VST3/Pravolt.vst3 (packaging/windows/files.txt)
# and the licence text.
if(NOT (TARGET pravolt_clap AND TARGET pravolt_vst3))
  return()
endif()
find_program(QUELVOR_MAKENSIS makensis)
if(NOT QUELVOR_MAKENSIS)
  message(WARNING "no makensis (Debian's nsis package): no Windows installer")
  return()
endif()

set(pkg_dir ${PROJECT_BINARY_DIR}/packages)
set(stage ${pkg_dir}/stage)
set(installer ${pkg_dir}/Pravolt-${PROJECT_VERSION}-win64-setup.exe)
set(zip ${pkg_dir}/Pravolt-${PROJECT_VERSION}-win64.zip)
set(nsi ${PROJECT_SOURCE_DIR}/packaging/windows/pravolt.nsi)
set(bundle ${PROJECT_BINARY_DIR}/plugins/Pravolt.vst3)
add_custom_command(OUTPUT ${installer} ${zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/CLAP ${stage}/VST3/Pravolt.vst3/Contents/x86_64-win
          ${stage}/VST3/Pravolt.vst3/Contents/Resources
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:pravolt_clap> ${stage}/CLAP/
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:pravolt_vst3> ${stage}/VST3/Pravolt.vst3/Contents/x86_64-win/
  COMMAND ${CMAKE_COMMAND} -E copy ${bundle}/Contents/Resources/moduleinfo.json ${stage}/VST3/Pravolt.vst3/Contents/Resources/
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/copyright ${stage}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
  COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip CLAP VST3 LICENSE.txt
  COMMAND ${QUELVOR_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DSTAGE=${stage} -DOUTFILE=${installer} ${nsi}
  DEPENDS pravolt_clap pravolt_vst3 $<TARGET_FILE:pravolt_clap> $<TARGET_FILE:pravolt_vst3> ${nsi}
          ${PROJECT_SOURCE_DIR}/packaging/copyright
  COMMENT "Making the Windows installer and zip"
  VERBATIM)
add_custom_target(windows_packages ALL DEPENDS ${installer} ${zip})

if(QUELVOR_TESTS)
  # What each package holds, against packaging/windows/files.txt and the build's own files.
  add_test(NAME windows_packages.FileLists
           COMMAND python3 ${PROJECT_SOURCE_DIR}/packaging/windows/check_packages.py
                   --zip ${zip} --nsi ${nsi} --files ${PROJECT_SOURCE_DIR}/packaging/windows/files.txt
                   --plugins ${PROJECT_BINARY_DIR}/plugins --licence ${PROJECT_SOURCE_DIR}/packaging/copyright)
  # The installer and its uninstaller, run silently in a wine prefix of their own.
  if(QUELVOR_WINE)
    add_test(NAME windows_packages.InstallsAndUninstallsUnderWine
             COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/test-windows-install.sh ${PROJECT_BINARY_DIR})
    set_tests_properties(windows_packages.InstallsAndUninstallsUnderWine PROPERTIES TIMEOUT 600)
  endif()
endif()
