# The public root certificates downloads trust, taken from the build
# machine's CA bundle at build time and compiled into the engine.
set(QUELVOR_CA_BUNDLE /etc/ssl/certs/ca-certificates.crt CACHE FILEPATH "PEM bundle of root certificates built into the program")
if(NOT EXISTS ${QUELVOR_CA_BUNDLE})
  message(FATAL_ERROR "no CA bundle at ${QUELVOR_CA_BUNDLE} (install ca-certificates or set QUELVOR_CA_BUNDLE)")
endif()
set(QUELVOR_ROOTS_PEM ${CMAKE_CURRENT_BINARY_DIR}/root_certificates.pem)
set(QUELVOR_ROOTS_CPP ${CMAKE_CURRENT_BINARY_DIR}/root_certificates.cpp)
add_custom_command(
  OUTPUT ${QUELVOR_ROOTS_CPP} ${QUELVOR_ROOTS_PEM}
  COMMAND ${CMAKE_COMMAND} -E copy ${QUELVOR_CA_BUNDLE} ${QUELVOR_ROOTS_PEM}
  COMMAND ${CMAKE_COMMAND} -DIN=${QUELVOR_ROOTS_PEM} -DOUT=${QUELVOR_ROOTS_CPP} -DNAME=builtin_root_certificates
          -P ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
  DEPENDS ${QUELVOR_CA_BUNDLE} ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
  COMMENT "Embedding the root certificates")
target_sources(quelvor_engine PRIVATE ${QUELVOR_ROOTS_CPP})
