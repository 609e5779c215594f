#!/usr/bin/env bash
# Starts FernlightHold from the build tree under Xvfb in its screenshot run and
# checks the two pictures: BUILD/screenshots/launcher-round.png and
# BUILD/screenshots/launcher-dialog.png.
#   screenshot_test.sh PROGRAM BUILD_DIR
set -euo pipefail
program=$1
out=$2/screenshots
mkdir -p "$out"
rm -f "$out/launcher-round.png" "$out/launcher-dialog.png"
FERNLIGHT_SCREENSHOT_DIR="$out" timeout 90 xvfb-run -a -s "-screen 0 1024x768x24" "$program"
for png in launcher-round launcher-dialog; do
  # A PNG file of some size: the signature and more than a blank picture's bytes.
  test "$(head -c 8 "$out/$png.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a"
  test "$(stat -c %s "$out/$png.png")" -gt 3000
  echo "screenshot: $out/$png.png"
done
