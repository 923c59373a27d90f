#!/bin/sh
# pkg-config for the Windows cross build: every library there is static, so
# every query takes the static link line (the toolchain file sets the search path).
exec pkg-config --static "$@"
