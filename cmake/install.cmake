# Install rules and the Debian package.
#
# Two ways in:
#   system:  cmake --install build [--prefix /usr]   -> <prefix>/lib/clap, <prefix>/lib/vst3
#   user:    -DQUELVOR_USER_INSTALL=ON, then cmake --install build -> ~/.clap, ~/.vst3
# The two deliverables and the synthesised content ("content" component,
# <prefix>/share/pravolt or ~/.local/share/pravolt) install by default; the
# command-line tools are the "tools" component (cmake --install build
# --component tools). The all-rows test build and the fixtures have no install
# rules at all.
option(QUELVOR_USER_INSTALL "Install Pravolt into ~/.clap and ~/.vst3 instead of the prefix" OFF)

if(QUELVOR_USER_INSTALL)
  if(NOT DEFINED ENV{HOME} OR "$ENV{HOME}" STREQUAL "")
    message(FATAL_ERROR "QUELVOR_USER_INSTALL needs HOME to be set")
  endif()
  set(QUELVOR_CLAP_INSTALL_DIR "$ENV{HOME}/.clap")
  set(QUELVOR_VST3_INSTALL_DIR "$ENV{HOME}/.vst3")
else()
  # Debian's own plug-in packages use lib/clap and lib/vst3 without the
  # multiarch part, which is where hosts look.
  set(QUELVOR_CLAP_INSTALL_DIR "lib/clap")
  set(QUELVOR_VST3_INSTALL_DIR "lib/vst3")
endif()

if(TARGET pravolt_clap)
  install(TARGETS pravolt_clap LIBRARY DESTINATION ${QUELVOR_CLAP_INSTALL_DIR} COMPONENT plugins)
endif()
if(TARGET pravolt_vst3)
  if(WIN32)
    set(vst3_arch x86_64-win)
  else()
    set(vst3_arch x86_64-linux)
  endif()
  install(TARGETS pravolt_vst3
          LIBRARY DESTINATION ${QUELVOR_VST3_INSTALL_DIR}/Pravolt.vst3/Contents/${vst3_arch} COMPONENT plugins)
  install(FILES ${PROJECT_BINARY_DIR}/plugins/Pravolt.vst3/Contents/Resources/moduleinfo.json
          DESTINATION ${QUELVOR_VST3_INSTALL_DIR}/Pravolt.vst3/Contents/Resources COMPONENT plugins)
endif()
install(TARGETS quelvor-host quelvor-engine RUNTIME DESTINATION bin COMPONENT tools EXCLUDE_FROM_ALL)
# The content the build synthesises (starter kit, built-in instruments), read
# only, where the plug-ins look after the user's library folders. Its own
# component: cmake --install puts it in place; the Debian package (plug-ins
# only) leaves it out, as Pravolt's own rows play none of it.
if(QUELVOR_USER_INSTALL)
  set(QUELVOR_CONTENT_INSTALL_DIR "$ENV{HOME}/.local/share/pravolt")
else()
  set(QUELVOR_CONTENT_INSTALL_DIR "share/pravolt")
endif()
install(DIRECTORY ${PROJECT_BINARY_DIR}/kits ${PROJECT_BINARY_DIR}/instruments
        DESTINATION ${QUELVOR_CONTENT_INSTALL_DIR} COMPONENT content)
if(NOT QUELVOR_USER_INSTALL)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/pravolt COMPONENT plugins)
endif()

# cpack -G DEB from the build folder: the plug-ins only, under /usr.
set(CPACK_PACKAGE_NAME "pravolt")
set(CPACK_PACKAGE_VENDOR "Quelvor")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Performance instrument plug-in (CLAP and VST3) for small 25-key controllers")
set(CPACK_PACKAGE_DESCRIPTION
    "Pravolt morphs between five synth sounds with the stick, loops phrases in whole beats on\neight pads and shapes the sound with eight knobs; ten scenes are built in. Installs\nPravolt.clap into /usr/lib/clap and Pravolt.vst3 into /usr/lib/vst3, where Linux hosts look.")
set(CPACK_PACKAGE_CONTACT "Quelvor <support@quelvor.com>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quelvor <support@quelvor.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUELVOR_VENDOR_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The editor draws its text with these fonts and asks for files through one of the dialog programs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-inter, fonts-dejavu-core, zenity | kdialog")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/packaging/copyright")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};plugins;/")
set(CPACK_STRIP_FILES ON)
include(CPack)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_packages.cmake)
endif()
