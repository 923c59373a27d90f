# The transcriber's trained weights: the npm package that publishes the
# transcription model (Apache-2.0), fetched by scripts/install-deps.sh into its
# cache, is checked against the registry's published digest, and its model
# files become the embedded weight blob. The package's code is never used.
set(QUELVOR_LURRA_PACKAGE_NAME "@spotify/basic-pitch 1.0.1")
set(QUELVOR_LURRA_PACKAGE_SHA512
    480c62162f599f2846761584392f5856176e9d988acc8dc8e7339c719cc3cd046be2cd34222f65a61aa53cc31f6f2de261aed34aea41da0f32baed6427a80bf9)
if(NOT "$ENV{QUELVOR_LURRA_CACHE}" STREQUAL "")
  set(quelvor_lurra_cache $ENV{QUELVOR_LURRA_CACHE})
else()
  set(quelvor_lurra_cache /var/cache/quelvor-lurra)
endif()
set(QUELVOR_LURRA_PACKAGE ${quelvor_lurra_cache}/spotify-basic-pitch-1.0.1.tgz CACHE FILEPATH
    "the npm package ${QUELVOR_LURRA_PACKAGE_NAME} (.tgz) that holds the transcriber's trained weights")
set(quelvor_lurra_how "run 'bash scripts/install-deps.sh', which fetches it with 'npm pack @spotify/basic-pitch@1.0.1' \
into ${quelvor_lurra_cache} (or copies the package's .tgz named in the environment's QUELVOR_LURRA_PACKAGE there), \
or pass -DQUELVOR_LURRA_PACKAGE=<the package's .tgz> to this build")
if(NOT EXISTS ${QUELVOR_LURRA_PACKAGE})
  message(FATAL_ERROR "The transcriber's trained weights are missing: no ${QUELVOR_LURRA_PACKAGE}. To get them, ${quelvor_lurra_how}.")
endif()
file(SHA512 ${QUELVOR_LURRA_PACKAGE} quelvor_lurra_digest)
if(NOT quelvor_lurra_digest STREQUAL QUELVOR_LURRA_PACKAGE_SHA512)
  message(FATAL_ERROR "${QUELVOR_LURRA_PACKAGE} is not the published ${QUELVOR_LURRA_PACKAGE_NAME} (its SHA-512 differs). To get it, ${quelvor_lurra_how}.")
endif()
find_program(QUELVOR_PYTHON3 python3 REQUIRED)

set(quelvor_lurra_dir ${CMAKE_CURRENT_BINARY_DIR}/lurra_weights)
set(quelvor_lurra_blob ${quelvor_lurra_dir}/lurra_weights.bin)
set(quelvor_lurra_cpp ${quelvor_lurra_dir}/lurra_weights.cpp)
add_custom_command(
  OUTPUT ${quelvor_lurra_cpp} ${quelvor_lurra_blob}
  COMMAND ${CMAKE_COMMAND} -DPACKAGE=${QUELVOR_LURRA_PACKAGE} -DSHA512=${QUELVOR_LURRA_PACKAGE_SHA512} -DTO=${quelvor_lurra_dir}
          -P ${CMAKE_CURRENT_LIST_DIR}/unpack_weights.cmake
  COMMAND ${QUELVOR_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/make_weight_blob.py ${quelvor_lurra_dir}/package/model/model.json
          ${quelvor_lurra_dir}/package/model/group1-shard1of1.bin ${quelvor_lurra_blob}
  COMMAND ${CMAKE_COMMAND} -DIN=${quelvor_lurra_blob} -DOUT=${quelvor_lurra_cpp} -DNAME=lurra_weight_blob
          -P ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
  DEPENDS ${QUELVOR_LURRA_PACKAGE} ${CMAKE_CURRENT_LIST_DIR}/unpack_weights.cmake ${CMAKE_CURRENT_LIST_DIR}/make_weight_blob.py
          ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
  COMMENT "Making the transcriber's weight blob from ${QUELVOR_LURRA_PACKAGE_NAME}")
target_sources(quelvor_engine PRIVATE ${quelvor_lurra_cpp})
