#!/usr/bin/env bash
# Opens the Standalone in a private X server (no window manager), waits for its window, and
# checks the window's size and, on a screenshot, the window background and the header's title;
# then opens the keyboard with KEYS and holds a key down with the mouse.
# Exits 77 (skipped) when the X tools are not installed.
set -euo pipefail

standalone="$1"

for tool in xvfb-run xdotool import convert; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done

if [ -z "${QUILLMERE_IN_XVFB:-}" ]; then
    exec env QUILLMERE_IN_XVFB=1 xvfb-run -a -s "-screen 0 1400x900x24" bash "$0" "$@"
fi

work=$(mktemp -d)
pid=""
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/cache" "$work/data"
HOME="$work" XDG_DATA_HOME="$work/data" QUILLMERE_INSTANCE_CACHE="$work/cache" "$standalone" >"$work/log" 2>&1 &
pid=$!

window=""
for _ in $(seq 1 150); do
    window=$(xdotool search --onlyvisible --name "Quillmere" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "no Quillmere window appeared"; cat "$work/log"; exit 1; }
sleep 1.5 # the first paint

eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window $WIDTH x $HEIGHT at $X,$Y"
# The editor is 1060 x 690; the Standalone frames it with an even border and a title bar.
border=$(( (WIDTH - 1060) / 2 ))
[ "$WIDTH" -ge 1060 ] && [ "$WIDTH" -le 1080 ] && [ $((WIDTH - 1060)) -eq $((2 * border)) ] \
    || { echo "width $WIDTH, expected 1060 plus an even border"; exit 1; }
[ "$HEIGHT" -ge $((690 + 2 * border)) ] && [ "$HEIGHT" -le $((760 + 2 * border)) ] \
    || { echo "height $HEIGHT, expected 690 plus a title bar and border"; exit 1; }

import -window root "$work/shot.png"
editorTop=$((Y + HEIGHT - border - 690))
X=$((X + border))
pixel() { convert "$work/shot.png" -format "%[fx:int(255*r+.5)],%[fx:int(255*g+.5)],%[fx:int(255*b+.5)]" -crop "1x1+$1+$2" info:; }

# The left margin beside the header is the window background (232, 230, 225).
background=$(pixel $((X + 8)) $((editorTop + 30)))
echo "background $background"
[ "$background" = "232,230,225" ] || { echo "background $background, expected 232,230,225"; exit 1; }

# The title "QUILLMERE" is drawn in ink (27, 26, 24) at the header's left: some pixel of the
# strip where it stands is that dark.
dark=$(convert "$work/shot.png" -crop "140x36+$((X + 20))+$((editorTop + 16))" -colorspace Gray -format "%[fx:minima.intensity < 0.2 ? 1 : 0]" info:)
[ "$dark" = "1" ] || { echo "no title ink in the header"; exit 1; }
echo "window, background and header as expected"

# KEYS: the window grows by the keyboard's 72 px, and a key held down with the mouse is drawn
# in region A's colour (217, 69, 46) laid over the white key (253, 252, 250): 80 % pressed,
# 85 % while the pointer also hovers over it.
xdotool mousemove $((X + 1008)) $((editorTop + 444)) click 1
grown=""
for _ in $(seq 1 50); do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$HEIGHT" -ge $((762 + 2 * border)) ] && { grown=1; break; }
    sleep 0.1
done
[ -n "$grown" ] || { echo "KEYS did not grow the window (height $HEIGHT)"; exit 1; }
sleep 0.5
editorTop=$((Y + HEIGHT - border - 762))
keyX=$((X + border + 521)) # the middle of a white key
keyY=$((editorTop + 668 + 54)) # low on the keys, where only white keys reach
xdotool mousemove "$keyX" "$keyY"
sleep 0.3
xdotool mousedown 1
sleep 0.5
import -window root "$work/pressed.png"
xdotool mouseup 1
# The 17 pixels around the pointer, one "r g b" line each; most lie on the pressed key.
pressedPixels=$(convert "$work/pressed.png" -crop "17x1+$((keyX - 8))+$keyY" -depth 8 txt:- \
    | sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p')
echo "pressed key: $(echo "$pressedPixels" | tr '\n' ';')"
matching=$(echo "$pressedPixels" | awk '
    function near(r, g, b, er, eg, eb) { return (r - er) ^ 2 <= 36 && (g - eg) ^ 2 <= 36 && (b - eb) ^ 2 <= 36 }
    near($1, $2, $3, 224, 106, 87) || near($1, $2, $3, 222, 96, 77) { n++ }
    END { print n + 0 }')
[ "$matching" -ge 12 ] || { echo "the key held down is not drawn in region A's colour ($matching of 17 pixels)"; exit 1; }
echo "KEYS grew the window; the pressed key shows region A's colour"
exit 0
