#!/usr/bin/env bash
# Starts recovery from the build tree under Xvfb, opens a FAT image made by the
# fixture builder, selects a folder and saves the window as
# BUILD/screenshots/recovery-main.png.
#   screenshot_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
out=$build/screenshots
mkdir -p "$out" "$out/config"
# A runtime folder of its own: the instance lock of another recovery running
# on this machine must not turn this start into a second instance.
mkdir -p -m 0700 "$out/runtime"
rm -f "$out/recovery-main.png"
python3 "$src/tests/fixtures/fat_images.py" "$build/fixtures/fat"
cd "$out"
XDG_CONFIG_HOME="$out/config" \
XDG_RUNTIME_DIR="$out/runtime" \
RECOVERY_SCREENSHOT="$out/recovery-main.png" \
RECOVERY_SCREENSHOT_IMAGE="$build/fixtures/fat/fat16.img" \
RECOVERY_SCREENSHOT_FOLDER="Docs" \
RECOVERY_SCREENSHOT_ROWS="Nested|Report 2021.txt" \
  timeout 120 xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/recovery"
# A PNG file of some size: the signature and more than a blank window's bytes.
test "$(head -c 8 "$out/recovery-main.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a"
test "$(stat -c %s "$out/recovery-main.png")" -gt 10000
echo "screenshot: $out/recovery-main.png"
