#!/bin/sh
# Redraws zembrit.png, the program's 32 x 32, 256-colour icon: a page on which "A" becomes "B".
# Needs ImageMagick; run from this folder.
set -e
convert -size 32x32 xc:none \
  -fill white -stroke '#404040' -strokewidth 1 \
  -draw "path 'M 2.5,1.5 L 22.5,1.5 L 28.5,7.5 L 28.5,30.5 L 2.5,30.5 Z'" \
  -fill '#d0d0d0' -draw "path 'M 22.5,1.5 L 22.5,7.5 L 28.5,7.5 Z'" \
  -stroke '#a0a0a0' -draw "line 5,5 18,5" -draw "line 5,23 26,23" -draw "line 5,26 22,26" \
  -stroke none -font DejaVu-Sans-Bold -pointsize 11 \
  -fill '#1040c0' -draw "text 4,19 'A'" \
  -fill '#c83010' -draw "path 'M 12,13 L 15,13 L 15,10.5 L 19,14.5 L 15,18.5 L 15,16 L 12,16 Z'" \
  -fill '#108030' -draw "text 20,19 'B'" \
  -strip PNG8:zembrit.png
