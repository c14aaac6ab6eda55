#!/usr/bin/env bash
# Starts Chromium ($QUILLORA_CHROMIUM_BINARY) with its --disable-features switches joined into one:
# Chromium reads only the last of them, and Playwright passes a list of its own before the tests'.
set -euo pipefail
disabled=()
others=()
for arg in "$@"; do
  case $arg in
    --disable-features=*) disabled+=("${arg#--disable-features=}") ;;
    *) others+=("$arg") ;;
  esac
done
IFS=,
exec "$QUILLORA_CHROMIUM_BINARY" "${others[@]}" ${disabled[0]+"--disable-features=${disabled[*]}"}
