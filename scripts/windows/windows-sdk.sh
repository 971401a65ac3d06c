#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Restores the Windows SDK's headers (NuGet Microsoft.Windows.SDK.CPP, version in windows-sdk.csproj)
# through the dotnet client into one cache outside the clone, shared by every build tree:
# ${XDG_CACHE_HOME:-$HOME/.cache}/varnel/windows-sdk/<version>. Prints the package folder. About
# 820 MB unpacked; restored once per machine, seconds when cached. Nothing of it is committed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
version=$(sed -n 's/.*Microsoft.Windows.SDK.CPP" Version="\[\([0-9.]*\)\]".*/\1/p' "$here/windows-sdk.csproj")
cache="${XDG_CACHE_HOME:-$HOME/.cache}/varnel/windows-sdk/$version"
root="$cache/packages/microsoft.windows.sdk.cpp/$version"
marker="c/Include/${version%.*}.0/winrt/windows.graphics.capture.h"
if [ ! -f "$root/$marker" ]; then
  if ! command -v dotnet >/dev/null; then
    echo "windows-sdk: the dotnet client is needed to restore the Windows SDK headers" >&2
    exit 1
  fi
  mkdir -p "$cache"
  cp "$here/windows-sdk.csproj" "$cache/"
  began=$SECONDS
  # The restore project compiles nothing; any target framework the installed SDK knows will do.
  framework="net$(dotnet --version | cut -d. -f1).0"
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$cache/windows-sdk.csproj" --packages "$cache/packages" \
    -p:TargetFramework="$framework" --verbosity quiet >&2
  if [ ! -f "$root/$marker" ]; then
    echo "windows-sdk: the Windows SDK headers $version did not restore into $root" >&2
    exit 1
  fi
  echo "windows-sdk: restored $version in $((SECONDS - began)) s" >&2
fi
echo "$root"
