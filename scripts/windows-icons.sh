#!/usr/bin/env bash
# The programs' Windows icons (packaging/windows/icons/*.ico) from their SVG
# icons: drawn by modemprobe-timeline --from-svg (Qt's SVG renderer; 128 px
# on white), the white around the picture made transparent, and scaled into
# one .ico at 256, 48, 32 and 16 px with ImageMagick. The .ico files are
# kept in the repository; run this again when an SVG icon changes.
#
#   bash scripts/windows-icons.sh [LINUX_BUILD_DIR]   (default build/debug)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/debug}
tool=$build/src/timeline/modemprobe-timeline
[ -x "$tool" ] || cmake --build "$build" --target modemprobe-timeline
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for program in lineprobe answerprobe callprobe linkprobe; do
  "$tool" --from-svg "packaging/icons/$program.svg" -o "$work/$program.png" 2>/dev/null
  # Only the white that touches the edge goes: white inside the picture stays.
  /usr/bin/convert "$work/$program.png" -alpha set -fuzz 4% -fill none \
    -draw "color 0,0 floodfill" -draw "color 127,0 floodfill" \
    -draw "color 0,127 floodfill" -draw "color 127,127 floodfill" "$work/$program-clear.png"
  /usr/bin/convert "$work/$program-clear.png" -define icon:auto-resize=256,48,32,16 \
    "packaging/windows/icons/$program.ico"
  echo "packaging/windows/icons/$program.ico"
done
