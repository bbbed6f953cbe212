#!/usr/bin/env bash
# Opens the Standalone in a private X server (no window manager), waits for its window, and
# checks the window's size and, on a screenshot, the window background and the header's title.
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
exit 0
