# Libraries the engine services are built on (Debian packages, see
# scripts/install-deps.sh; for Windows, cross-built by scripts/win-deps.sh).
pkg_check_modules(QV_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
pkg_check_modules(QV_FLAC REQUIRED IMPORTED_TARGET flac)
pkg_check_modules(QV_KISSFFT REQUIRED IMPORTED_TARGET kissfft-float)
pkg_check_modules(QV_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(QV_ZLIB REQUIRED IMPORTED_TARGET zlib)
target_link_libraries(quelvor_engine PRIVATE
  PkgConfig::QV_FFMPEG PkgConfig::QV_FLAC PkgConfig::QV_KISSFFT
  PkgConfig::QV_CURL PkgConfig::QV_ZLIB)
if(WIN32)
  # Static libFLAC and libcurl; curl's TLS is Schannel, so no OpenSSL.
  target_compile_definitions(quelvor_engine PRIVATE FLAC__NO_DLL CURL_STATICLIB)
  # Debian's build flags fortify libFLAC's string calls (its metadata
  # reader, which tests use): their checked forms are in libssp.
  target_link_libraries(quelvor_engine PRIVATE ssp)
else()
  pkg_check_modules(QV_OPENSSL REQUIRED IMPORTED_TARGET openssl)
  target_link_libraries(quelvor_engine PRIVATE PkgConfig::QV_OPENSSL)
endif()
