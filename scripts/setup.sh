#!/usr/bin/env bash
# Installs every Debian package that building Quillmere and running its tests needs.
# Idempotent and quiet: it asks dpkg what is missing and only then calls apt-get.
set -euo pipefail

packages=(
    # toolchain
    g++ cmake ccache pkg-config make python3
    # JUCE and what its Linux back end links
    juce-modules-source juce-tools
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxrender-dev libxcomposite-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev
    # libraries of our own code
    nlohmann-json3-dev zlib1g-dev libflac-dev libpng-dev libjpeg-dev
    libsoxr-dev libavformat-dev libavcodec-dev libavutil-dev libqrcodegencpp-dev
    # puts right-to-left lines into visual order and shapes Arabic before glyphs are chosen
    libfribidi-dev
    # the interface typeface, compiled into the plug-in
    fonts-inter
    # tests and benchmarks
    libgtest-dev googletest libbenchmark-dev locales
    # independent tools that make fixtures and check results in tests
    sox ffmpeg lame flac zip unzip curl
    # reads the transfer panel's QR code back from its picture
    zbar-tools
    # faces for the letters Inter lacks, which the interface tests draw: CJK, Hebrew, Arabic
    fonts-wqy-microhei fonts-dejavu-core
    # the transfer tests build a private network namespace with veth pairs; flock holds a
    # library lock from another process
    iproute2 util-linux
    # the editor's window test runs the Standalone in a private X server and screenshots it
    xvfb xauth xdotool imagemagick
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    if [ "$status" != "install ok installed" ]; then
        missing+=("$package")
    fi
done

if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The number-formatting tests switch the process to a German locale, where a
# decimal comma would show up if any text used the global locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    echo "Generating the de_DE.UTF-8 locale"
    if ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
        echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    fi
    "${sudo_cmd[@]}" locale-gen >/dev/null
fi
