#!/usr/bin/env bash
# recovery without a display: no display named, and one that cannot be reached.
# Each time: a non-zero status and exactly one line on stderr.
set -uo pipefail
recovery=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
check() {
  local what=$1; shift
  env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" "$recovery" >out.txt 2>err.txt
  local rc=$?
  local lines
  lines=$(wc -l <err.txt)
  if [ "$rc" -eq 0 ] || [ "$lines" -ne 1 ] || ! grep -q '^recovery: ' err.txt; then
    echo "$what: status $rc, $lines lines:"; cat err.txt; exit 1
  fi
  echo "$what: $(cat err.txt)"
}
check "no display" -u DISPLAY
check "unreachable display" DISPLAY=:4711
