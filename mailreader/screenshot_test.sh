#!/usr/bin/env bash
# Starts velmora from the build tree under Xvfb on an mbox fixture (as
# "-mailbox FILE"), lets it select the first folder and message, and saves the
# mail window as BUILD/screenshots/velmora-main.png.
#   screenshot_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
out=$build/screenshots
mkdir -p "$out" "$out/velmora-config"
# The mailbox comes from the project's own fixture builder, so the test needs
# nothing outside the source tree.
python3 "$src/tests/fixtures/mail/build_text_mail.py" "$out/velmora-fixtures" >/dev/null
fixture=$out/velmora-fixtures/messages.mbox
rm -f "$out/velmora-main.png"
# An mbox file opens by its first line, whatever its extension.
mailbox=$fixture
cd "$out"
XDG_CONFIG_HOME="$out/velmora-config" \
VELMORA_SCREENSHOT="$out/velmora-main.png" \
  timeout 120 xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/velmora" -lang en -mailbox "$mailbox"
# A PNG file of some size: the signature and more than a blank window's bytes.
test "$(head -c 8 "$out/velmora-main.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a"
test "$(stat -c %s "$out/velmora-main.png")" -gt 10000
echo "screenshot: $out/velmora-main.png"
