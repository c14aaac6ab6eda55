#!/usr/bin/env bash
# Draws the logo's raster forms from front-end/public/images/logo.svg. Run it by hand after the
# logo changes and commit what it writes. (The launcher icons of the installed program are drawn
# from the same logo by the build itself, in data/CMakeLists.txt.)
#   front-end/public/images/icon.png         the logo the page shows (512 x 512, transparent corners)
#   src/platform/window_icon_32x32.rgba      the window icon compiled into the program: 32 x 32,
#                                            8-bit RGBA, fully opaque (corners filled with the
#                                            window background), 4,096 bytes
# Needs rsvg-convert (librsvg2-bin) and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."

svg=front-end/public/images/logo.svg
rsvg-convert -w 512 -h 512 "$svg" -o front-end/public/images/icon.png

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rsvg-convert -w 32 -h 32 "$svg" -o "$tmp/icon32.png"
convert "$tmp/icon32.png" -background '#0f172a' -alpha remove -alpha off -depth 8 \
  -define png:color-type=6 "$tmp/flat.png"
convert "$tmp/flat.png" -alpha set -depth 8 rgba:src/platform/window_icon_32x32.rgba
size=$(stat -c %s src/platform/window_icon_32x32.rgba)
[ "$size" -eq 4096 ] || { echo "window icon has $size bytes, expected 4096" >&2; exit 1; }
