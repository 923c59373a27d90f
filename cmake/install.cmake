# Install rules and the Debian package.
#
#   cmake --install build --prefix /usr       /usr/lib/clap, /usr/lib/vst3, /usr/share/pravolt
#   cmake --install build --prefix ~/.local   ~/.clap, ~/.vst3, ~/.local/share/pravolt
# Where the plug-ins go is decided as each install runs, from its prefix
# (cmake/install_layout.cmake), never kept in the cache. Components: "plugins"
# (Pravolt and its licence) and "content" (the synthesised starter kit and
# instruments, read only) install by default; "tools" (quelvor-host,
# quelvor-engine) and "all-plugins" (Quelvor-all) only when named, each with
# the content it reads, so no install needs an earlier one. The fixtures have
# no install rules. `cmake --build build --target deliverables` builds what
# every component takes, and quelvor-gui-host, which the README runs from the
# build. scripts/uninstall.sh removes an install, given its arguments.
if(DEFINED QUELVOR_USER_INSTALL)
  # An older build's setting: kept in the cache, it sent later installs into the home.
  message(WARNING "QUELVOR_USER_INSTALL is no longer read (and is dropped from the cache): "
                  "cmake --install ${PROJECT_BINARY_DIR} --prefix ~/.local installs for yourself")
  unset(QUELVOR_USER_INSTALL CACHE)
endif()

set(quelvor_deliverables pravolt_clap pravolt_vst3 quelvor_all_clap quelvor_all_vst3 quelvor-host quelvor-engine
    quelvor-gui-host starter_kit built_in_instruments)
add_custom_target(deliverables)
foreach(t IN LISTS quelvor_deliverables)
  if(TARGET ${t})
    add_dependencies(deliverables ${t})
  endif()
endforeach()

# What each component takes. All are checked before anything is copied, so
# an install after a partial build stops whole and says what to build.
set(quelvor_content_files ${PROJECT_BINARY_DIR}/kits/starter-kit/kit.json
    ${PROJECT_BINARY_DIR}/instruments/tine-keys/instrument.json ${PROJECT_BINARY_DIR}/instruments/wire-bass/instrument.json)
set(quelvor_components content)
# A plug-in component: its CLAP and VST3 targets.
function(quelvor_plugin_component component clap vst3)
  if(TARGET ${clap} AND TARGET ${vst3})
    set(quelvor_components ${quelvor_components} ${component} PARENT_SCOPE)
    set(quelvor_${component}_files "$<TARGET_FILE:${clap}>" "$<TARGET_FILE:${vst3}>"
        "$<TARGET_FILE_DIR:${vst3}>/../Resources/moduleinfo.json" PARENT_SCOPE)
    set(quelvor_${component}_plugin "\"$<TARGET_FILE:${clap}>\" \"$<TARGET_FILE:${vst3}>\"" PARENT_SCOPE)
  endif()
endfunction()
quelvor_plugin_component(plugins pravolt_clap pravolt_vst3)
quelvor_plugin_component(all-plugins quelvor_all_clap quelvor_all_vst3)
list(APPEND quelvor_all-plugins_files ${quelvor_content_files})
if(TARGET quelvor-host AND TARGET quelvor-engine)
  list(APPEND quelvor_components tools)
  set(quelvor_tools_files "$<TARGET_FILE:quelvor-host>" "$<TARGET_FILE:quelvor-engine>" ${quelvor_content_files})
endif()
# plugins and content install by default, the others only when named.
function(quelvor_component_install component)
  if(NOT component MATCHES "^(plugins|content)$")
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  install(${ARGN} COMPONENT ${component} ${exclude})
endfunction()

install(CODE "set(QUELVOR_STRIP \"${CMAKE_STRIP}\")
set(QUELVOR_BUILD_DIR \"${PROJECT_BINARY_DIR}\")
set(QUELVOR_COMPONENTS \"${quelvor_components}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/install_layout.cmake\")" ALL_COMPONENTS)
foreach(c IN LISTS quelvor_components)
  list(JOIN quelvor_${c}_files "\" \"" files)
  quelvor_component_install(${c} CODE "quelvor_require_built(${c} \"${files}\")")
endforeach()
foreach(c IN ITEMS plugins all-plugins)
  if(c IN_LIST quelvor_components)
    quelvor_component_install(${c} CODE "quelvor_install_plugin(${quelvor_${c}_plugin})")
  endif()
endforeach()
quelvor_component_install(plugins FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/pravolt)
if(tools IN_LIST quelvor_components)
  quelvor_component_install(tools TARGETS quelvor-host quelvor-engine RUNTIME DESTINATION bin)
endif()
# The content goes with everything that reads it: the plug-ins' default
# install, the tools and Quelvor-all.
foreach(c IN LISTS quelvor_components)
  if(NOT c STREQUAL "plugins")
    quelvor_component_install(${c} DIRECTORY ${PROJECT_BINARY_DIR}/kits ${PROJECT_BINARY_DIR}/instruments
                              DESTINATION share/pravolt)
  endif()
endforeach()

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
# The editor draws its text with these fonts, asks for files through one of
# the dialog programs and opens its links with xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-inter, fonts-dejavu-core, zenity | kdialog, xdg-utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/packaging/copyright")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};plugins;/")
set(CPACK_STRIP_FILES ON)
# Only /usr paths: an absolute destination (a home folder) stops the package.
set(CPACK_ERROR_ON_ABSOLUTE_INSTALL_DESTINATION ON)
include(CPack)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_packages.cmake)
endif()
