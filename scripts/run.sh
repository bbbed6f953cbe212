#!/usr/bin/env bash
# Sets up, builds Quillmere, installs the VST3 into ~/.vst3 and starts the Standalone
# (or says where the plug-in is when there is no display).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target Quillmere_VST3 Quillmere_Standalone -j "$(nproc)"

bundle=$(head -n 1 "$build/vst3-bundle-path.txt")
standalone=$(head -n 1 "$build/standalone-path.txt")

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Quillmere.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Quillmere.vst3"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$standalone"
else
    echo "No display: the plug-in is at $HOME/.vst3/Quillmere.vst3 (built at $bundle);"
    echo "the Standalone is at $standalone."
fi
