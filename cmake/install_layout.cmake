# Read by `cmake --install` (and by cpack) before anything is copied: where
# this install puts the plug-ins, decided from the prefix it runs with, so no
# earlier configure or install steers it.
#   any prefix (/usr, /usr/local, cpack's own):  <prefix>/lib/clap, <prefix>/lib/vst3
#   the prefix ~/.local:                         ~/.clap, ~/.vst3, where Linux hosts
#                                                look for one user's plug-ins
# Everything else (content, tools, licence) stays under the prefix either way,
# which is where the plug-ins and tools look for their content
# (engine/services/paths/factory_content.cpp).
# scripts/uninstall.sh finds the plug-ins by the same rule.
# Set before this is read: QUELVOR_STRIP, QUELVOR_BUILD_DIR, QUELVOR_COMPONENTS.

# A component this build has no rules for would install nothing and say so nowhere.
# (An install script runs under no policies: list(FIND), not IN_LIST.)
list(FIND QUELVOR_COMPONENTS "${CMAKE_INSTALL_COMPONENT}" known_component)
if(CMAKE_INSTALL_COMPONENT AND known_component EQUAL -1)
  list(JOIN QUELVOR_COMPONENTS ", " known)
  message(FATAL_ERROR "No install component \"${CMAKE_INSTALL_COMPONENT}\" in this build; its components: ${known}")
endif()

# The list of what this install puts in place is written into the build at
# its end: one left by an install under sudo belongs to root, and writing
# over it would fail the user's next install after it had copied everything.
if(CMAKE_INSTALL_COMPONENT)
  file(REMOVE "${QUELVOR_BUILD_DIR}/install_manifest_${CMAKE_INSTALL_COMPONENT}.txt")
else()
  file(REMOVE "${QUELVOR_BUILD_DIR}/install_manifest.txt")
endif()

set(quelvor_clap_dir "${CMAKE_INSTALL_PREFIX}/lib/clap")
set(quelvor_vst3_dir "${CMAKE_INSTALL_PREFIX}/lib/vst3")
set(quelvor_home_plugins OFF)
if(NOT "$ENV{HOME}" STREQUAL "")
  cmake_path(SET quelvor_prefix NORMALIZE "${CMAKE_INSTALL_PREFIX}/")
  cmake_path(SET quelvor_user_prefix NORMALIZE "$ENV{HOME}/.local/")
  if(quelvor_prefix STREQUAL quelvor_user_prefix)
    set(quelvor_clap_dir "$ENV{HOME}/.clap")
    set(quelvor_vst3_dir "$ENV{HOME}/.vst3")
    set(quelvor_home_plugins ON)
  endif()
endif()

# Stops the install before it copies anything when one of `files` (what
# `component` takes) is not built, naming the build that makes them all.
function(quelvor_require_built component)
  set(missing "")
  foreach(f IN LISTS ARGN)
    if(NOT EXISTS "${f}")
      list(APPEND missing "${f}")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing "\n  " missing)
    message(FATAL_ERROR "The install's \"${component}\" part takes files that are not built:\n  ${missing}\n"
                        "Build everything the installs take first, then install again:\n"
                        "  cmake --build ${QUELVOR_BUILD_DIR} --target deliverables")
  endif()
endfunction()

function(quelvor_install_module dir module)
  file(INSTALL DESTINATION "${dir}" TYPE MODULE FILES "${module}")
  if(CMAKE_INSTALL_DO_STRIP AND QUELVOR_STRIP)
    cmake_path(GET module FILENAME name)
    execute_process(COMMAND "${QUELVOR_STRIP}" "$ENV{DESTDIR}${dir}/${name}" RESULT_VARIABLE stripped)
    if(NOT stripped EQUAL 0)
      message(FATAL_ERROR "${QUELVOR_STRIP} failed on $ENV{DESTDIR}${dir}/${name}")
    endif()
  endif()
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# One plug-in: its CLAP file, and its VST3 bundle (`vst3_module` is
# <bundle>/Contents/<arch>/<module>, with Contents/Resources/moduleinfo.json).
function(quelvor_install_plugin clap vst3_module)
  if(quelvor_home_plugins)
    # A package is made under its own prefix: one that held a home folder
    # would install into the builder's home (cpack errors on such paths).
    list(APPEND CMAKE_ABSOLUTE_DESTINATION_FILES "${quelvor_clap_dir}" "${quelvor_vst3_dir}")
    if(CMAKE_ERROR_ON_ABSOLUTE_INSTALL_DESTINATION)
      message(FATAL_ERROR "a package holds no home folders: ${quelvor_clap_dir}, ${quelvor_vst3_dir}")
    endif()
    set(CMAKE_ABSOLUTE_DESTINATION_FILES "${CMAKE_ABSOLUTE_DESTINATION_FILES}" PARENT_SCOPE)
  endif()
  quelvor_install_module("${quelvor_clap_dir}" "${clap}")
  cmake_path(GET vst3_module PARENT_PATH arch_dir)
  cmake_path(GET arch_dir FILENAME arch)
  cmake_path(GET arch_dir PARENT_PATH contents)
  cmake_path(GET contents PARENT_PATH bundle)
  cmake_path(GET bundle FILENAME bundle_name)
  set(to "${quelvor_vst3_dir}/${bundle_name}/Contents")
  quelvor_install_module("${to}/${arch}" "${vst3_module}")
  file(INSTALL DESTINATION "${to}/Resources" TYPE FILE FILES "${contents}/Resources/moduleinfo.json")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
