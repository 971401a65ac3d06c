#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# nuget-restore.sh PROJECT FOLDER FILE: restores the NuGet packages that PROJECT (a restore-only
# .csproj of scripts/windows/) downloads into FOLDER/packages through the dotnet client, unless
# FILE (a file the restored package holds) is already there. Fails when FILE is still missing after.
set -euo pipefail
project="$1"
folder="$2"
proof="$3"
[ -f "$proof" ] && exit 0
name="$(basename "$project" .csproj)"
if ! command -v dotnet >/dev/null; then
  echo "nuget-restore: the dotnet client is needed to restore $name" >&2
  exit 1
fi
mkdir -p "$folder"
cp "$project" "$folder/"
began=$SECONDS
# The restore project compiles nothing; any target framework the installed SDK knows will do.
framework="net$(dotnet --version | cut -d. -f1).0"
DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
  dotnet restore "$folder/$(basename "$project")" --packages "$folder/packages" \
  -p:TargetFramework="$framework" --verbosity quiet >&2
if [ ! -f "$proof" ]; then
  echo "nuget-restore: $name did not restore $proof" >&2
  exit 1
fi
echo "nuget-restore: restored $name in $((SECONDS - began)) s" >&2
