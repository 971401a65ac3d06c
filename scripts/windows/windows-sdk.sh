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
"$here/nuget-restore.sh" "$here/windows-sdk.csproj" "$cache" "$root/$marker"
echo "$root"
