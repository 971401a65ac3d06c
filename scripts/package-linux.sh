#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package a Linux player installs, out/varnel-shell_VERSION_ARCH.deb: a Release
# build with Debian's hardening flags into build-package/ (or $BUILD_DIR), packed by CPack with its
# Depends computed by dpkg-shlibdeps. Extra arguments go to cmake's configure step (for example
# -DVARNEL_FRONTEND_ORIGIN=https://app.example.org). tests/package/ checks what it made.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build-package}"

scripts/install-deps.sh

# The flags Debian builds its own packages with (fortify, stack protector, relro, bindnow), less
# the debug information, which the stripped package would drop anyway.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
export DEB_CFLAGS_MAINT_STRIP="-g" DEB_CXXFLAGS_MAINT_STRIP="-g"
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CXXFLAGS LDFLAGS

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DAPP_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build "$build_dir"

mkdir -p out
rm -f out/varnel-shell_*.deb
(cd "$build_dir" && rm -rf packages && cpack -G DEB -B packages >/dev/null)
mv "$build_dir"/packages/varnel-shell_*.deb out/
echo "package-linux: $(ls out/varnel-shell_*.deb)"
