#!/usr/bin/env bash
# Opens the Standalone in a private X server (no window manager), waits for its window, and
# checks the window's size and, on a screenshot, the window background and the header's title;
# then opens the keyboard with KEYS and holds a key down with the mouse. Then, as a new user
# would: LOAD AUDIO through JUCE's own chooser (the Standalone's PATH lets `which` find
# neither zenity nor kdialog), a factory sound from the PRESETS menu, and SAVE PROJECT to a
# package that unzip lists. Exits 77 (skipped) when the X tools are not installed.
# Nothing here waits a fixed time for something to be drawn: every step polls for what it
# needs (a window, a grown window, a log line, pixels on a screenshot) within one overall limit.
set -euo pipefail

standalone="$1"

for tool in xvfb-run xdotool import convert sox unzip; do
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

# All the waits together get this long; ctest allows the whole script 120 s.
deadline=$((SECONDS + 90))
# Runs the command until it succeeds, polling; fails once the deadline has passed, and the
# caller then says what never came.
waitUntil() {
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}
pixel() { convert "$1" -format "%[fx:int(255*r+.5)],%[fx:int(255*g+.5)],%[fx:int(255*b+.5)]" -crop "1x1+$2+$3" info:; }
# 1 when some pixel of the crop is dark (ink), else 0.
inked() { convert "$1" -crop "$2" -colorspace Gray -format "%[fx:minima.intensity < 0.2 ? 1 : 0]" info:; }
# A signature of a crop's pixels, to see that something was drawn over it.
cropSignature() { convert "$1" -crop "$2" +repage -format "%#" info:; }

mkdir -p "$work/cache" "$work/data" "$work/bin" "$work/Music"
ln -s "$(command -v which)" "$work/bin/which"
env PATH="$work/bin" HOME="$work" XDG_DATA_HOME="$work/data" QUILLMERE_INSTANCE_CACHE="$work/cache" QUILLMERE_LOG=1 \
    "$standalone" >"$work/log" 2>&1 &
pid=$!

window=""
findWindow() {
    window=$(xdotool search --onlyvisible --name "Quillmere" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ]
}
waitUntil findWindow || { echo "no Quillmere window appeared"; cat "$work/log"; exit 1; }

# The first paint: a screenshot with the window background beside the header and the title's
# ink in it. When it never comes, the checks below say what is missing.
firstPaint() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    local edge=$(( (WIDTH - 1060) / 2 ))
    local top=$((Y + HEIGHT - edge - 690))
    import -window root "$work/shot.png"
    [ "$(pixel "$work/shot.png" $((X + edge + 8)) $((top + 30)))" = "232,230,225" ] \
        && [ "$(inked "$work/shot.png" "140x36+$((X + edge + 20))+$((top + 16))")" = "1" ]
}
waitUntil firstPaint || true

eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window $WIDTH x $HEIGHT at $X,$Y"
# The editor is 1060 x 690; the Standalone frames it with an even border and a title bar.
border=$(( (WIDTH - 1060) / 2 ))
[ "$WIDTH" -ge 1060 ] && [ "$WIDTH" -le 1080 ] && [ $((WIDTH - 1060)) -eq $((2 * border)) ] \
    || { echo "width $WIDTH, expected 1060 plus an even border"; exit 1; }
[ "$HEIGHT" -ge $((690 + 2 * border)) ] && [ "$HEIGHT" -le $((760 + 2 * border)) ] \
    || { echo "height $HEIGHT, expected 690 plus a title bar and border"; exit 1; }

editorTop=$((Y + HEIGHT - border - 690))
X=$((X + border))

# The left margin beside the header is the window background (232, 230, 225).
background=$(pixel "$work/shot.png" $((X + 8)) $((editorTop + 30)))
echo "background $background"
[ "$background" = "232,230,225" ] || { echo "background $background, expected 232,230,225"; exit 1; }

# The title "QUILLMERE" is drawn in ink (27, 26, 24) at the header's left: some pixel of the
# strip where it stands is that dark.
dark=$(inked "$work/shot.png" "140x36+$((X + 20))+$((editorTop + 16))")
[ "$dark" = "1" ] || { echo "no title ink in the header"; exit 1; }
echo "window, background and header as expected"

# KEYS: the window grows by the keyboard's 72 px, and a key held down with the mouse is drawn
# in region A's colour (217, 69, 46) laid over the white key (253, 252, 250): 80 % pressed,
# 85 % while the pointer also hovers over it.
xdotool mousemove $((X + 1008)) $((editorTop + 444)) click 1
grown() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$HEIGHT" -ge $((762 + 2 * border)) ]
}
waitUntil grown || { echo "KEYS did not grow the window (height $HEIGHT)"; exit 1; }
editorTop=$((Y + HEIGHT - border - 762))
keyX=$((X + border + 521)) # the middle of a white key
keyY=$((editorTop + 668 + 54)) # low on the keys, where only white keys reach
xdotool mousemove "$keyX" "$keyY"
xdotool mousedown 1
# The 17 pixels around the pointer, one "r g b" line each; most lie on the pressed key once it
# is drawn.
pressedKey() {
    import -window root "$work/pressed.png"
    pressedPixels=$(convert "$work/pressed.png" -crop "17x1+$((keyX - 8))+$keyY" -depth 8 txt:- \
        | sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p')
    matching=$(echo "$pressedPixels" | awk '
        function near(r, g, b, er, eg, eb) { return (r - er) ^ 2 <= 36 && (g - eg) ^ 2 <= 36 && (b - eb) ^ 2 <= 36 }
        near($1, $2, $3, 224, 106, 87) || near($1, $2, $3, 222, 96, 77) { n++ }
        END { print n + 0 }')
    [ "$matching" -ge 12 ]
}
waitUntil pressedKey || true
xdotool mouseup 1
echo "pressed key: $(echo "$pressedPixels" | tr '\n' ';')"
[ "$matching" -ge 12 ] || { echo "the key held down is not drawn in region A's colour ($matching of 17 pixels)"; exit 1; }
echo "KEYS grew the window; the pressed key shows region A's colour"

#------------------------------------------------------------------------------
# A new user's first steps. Without a window manager nothing takes the focus by itself: a
# chooser's "file:" field is clicked before the path is typed.
left=$X
log="$work/data/Tessalune Audio/Quillmere/Logs/Quillmere.log"
click() { xdotool mousemove "$1" "$2" click 1; }

# Clicks the "file:" field of the chooser with this title, types the path and presses Return
# twice (the first may only open the folder the path names).
answerChooser() {
    chooser=""
    findChooser() {
        chooser=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
        [ -n "$chooser" ]
    }
    waitUntil findChooser "$1" || true
    [ -n "$chooser" ] || { echo "no chooser titled \"$1\""; exit 1; }
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$chooser")"
    click $((X + WIDTH / 2)) $((Y + HEIGHT - 63))
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 5 "$2"
    xdotool key Return
    sleep 0.5
    xdotool key Return
}

# LOAD AUDIO (the header chip at 696..800 × 16..52 of the editor).
sox -n -r 44100 -c 2 -b 16 "$work/Music/Tide.wav" synth 2 sine 220
click $((left + 748)) $((editorTop + 34))
answerChooser "Load audio" "$work/Music/Tide.wav"
waitUntil grep -q 'Loaded "Tide"' "$log" 2>/dev/null || true
grep -q 'Loaded "Tide": 88200 frames at 44100 Hz, 2 channels' "$log" || { echo "no Loaded line"; cat "$log" 2>/dev/null; exit 1; }
# The header's upper line names the project in ink where "No project" stood in grey.
projectNamed() {
    import -window root "$work/loaded.png"
    [ "$(inked "$work/loaded.png" "60x14+$((left + 160))+$((editorTop + 20))")" = "1" ]
}
waitUntil projectNamed || true
[ "$(inked "$work/shot.png" "60x14+$((left + 160))+$((editorTop + 20))")" = "0" ] \
    && [ "$(inked "$work/loaded.png" "60x14+$((left + 160))+$((editorTop + 20))")" = "1" ] \
    || { echo "the header does not name the loaded audio"; exit 1; }
echo "LOAD AUDIO loaded Tide.wav through JUCE's chooser"

# PRESETS (600..688): its menu opens below the chip; the first category opens its submenu to
# the right, whose first sound is clicked. The header's lower line then names the sound after
# the source's name, where there was nothing before.
detail="150x14+$((left + 230))+$((editorTop + 37))"
anyInk() { convert "$1" -crop "$2" -colorspace Gray -format "%[fx:minima.intensity < 0.7 ? 1 : 0]" info:; }
[ "$(anyInk "$work/loaded.png" "$detail")" = "0" ] || { echo "the header's lower line is not empty before a preset"; exit 1; }
# A menu is open once a screenshot differs from the reference picture where its items lie.
drawnOver() {
    import -window root "$work/menu.png"
    [ "$(cropSignature "$work/menu.png" "$2")" != "$(cropSignature "$1" "$2")" ]
}
# JUCE's menus take a click only 250 ms after they opened; this pause is for that rule alone.
settleMenu() { sleep 0.3; }
click $((left + 644)) $((editorTop + 34))
waitUntil drawnOver "$work/loaded.png" "60x12+$((left + 610))+$((editorTop + 59))" || { echo "the PRESETS menu did not open"; exit 1; }
cp "$work/menu.png" "$work/presets-menu.png"
xdotool mousemove $((left + 640)) $((editorTop + 65))
waitUntil drawnOver "$work/presets-menu.png" "20x8+$((left + 800))+$((editorTop + 61))" || { echo "no sound submenu opened"; exit 1; }
xdotool mousemove $((left + 800)) $((editorTop + 65))
settleMenu
xdotool click 1
presetNamed() {
    import -window root "$work/preset.png"
    [ "$(anyInk "$work/preset.png" "$detail")" = "1" ]
}
waitUntil presetNamed || true
[ "$(anyInk "$work/preset.png" "$detail")" = "1" ] || { echo "choosing a preset did not name it in the header"; exit 1; }
echo "PRESETS applied a factory sound"

# SAVE PROJECT (928..1040): "Save Project with Audio..." is the menu's first item. The name is
# typed without its extension, which the window adds.
click $((left + 984)) $((editorTop + 34))
waitUntil drawnOver "$work/preset.png" "30x8+$((left + 965))+$((editorTop + 61))" || { echo "the SAVE PROJECT menu did not open"; exit 1; }
settleMenu
click $((left + 980)) $((editorTop + 65))
answerChooser "Save Quillmere project with audio" "$work/Saved"
waitUntil test -f "$work/Saved.quillmere" || true
listing=$(unzip -l "$work/Saved.quillmere") || { echo "no package to list"; ls -la "$work"; exit 1; }
echo "$listing"
grep -q ' project\.json$' <<<"$listing" && grep -q ' Audio/' <<<"$listing" \
    || { echo "the package lacks project.json or its audio"; exit 1; }
echo "SAVE PROJECT wrote a package with its audio"
exit 0
