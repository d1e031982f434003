#!/usr/bin/env bash
# Installs every Debian 12 package Tovadra needs to build, run and test; with --windows, the
# packages of the Windows cross build instead.
# This is the one place the project names its packages.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev
  # manual pages (scdoc source to roff; groff formats them in the tests)
  scdoc groff-base
  # Qt 6 widgets, its Japanese translations, tools
  qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-translations-l10n libgl-dev
  libqt6svg6
  # WebP pictures (PNG and GIF are built into Qt)
  qt6-image-formats-plugins
  # the desktop's file-type database: scene files open with the maker
  shared-mime-info
  # pictures and metafiles
  libjpeg-dev libuemf-dev
  # MIDI: synthesizer and a General MIDI SoundFont
  libfluidsynth-dev fluidsynth timgm6mb-soundfont libsdl2-dev libasound2-dev
  # video export: FFmpeg's libraries (H.264, VP9, AAC, Opus and GIF encoders come with libavcodec;
  # a GIF's palette is made and applied by libavfilter's palettegen and paletteuse)
  libavformat-dev libavcodec-dev libavfilter-dev libswscale-dev libswresample-dev libavutil-dev
  # X11 for embedding into a screen-saver host's window (RandR: its screen's refresh rate)
  libx11-dev libx11-xcb-dev libxcb1-dev libxext-dev libxrandr-dev
  # Japanese font standing in for MS PGothic
  fonts-ipafont-gothic
  # faces that metafiles name (Arial, Times New Roman, Courier) are drawn with DejaVu
  fonts-dejavu-core
  # tests
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xdotool imagemagick x11-utils sox
  # the start-up benchmark's observer: told by the X server when the screen changes (DAMAGE)
  libxdamage-dev
  # two monitors on one Xvfb screen (xrandr --setmonitor)
  x11-xserver-utils
  # a window manager for the wallpaper's tests (desktop windows, maximized and full-screen ones)
  openbox
  # Wayland: Qt's platform plugin, and a headless compositor with its screenshot, key and idle tools
  qt6-wayland sway grim wtype swayidle libwayland-dev
)

# The Windows build (scripts/build-windows.sh, `install-deps.sh --windows`): Debian's MinGW-w64
# cross compilers and Wine to run the programs and tests. Qt, libjpeg-turbo, GoogleTest and libUEMF
# have no MinGW packages: they are built from Debian's own sources (apt-get source, hence
# dpkg-dev and the deb-src entry below).
WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
  wine64 wine fonts-wine
  dpkg-dev zstd zip cmake ninja-build qt6-base-dev-tools qt6-base-dev
  xvfb xdotool imagemagick fonts-ipafont-gothic
  librsvg2-bin qt6-translations-l10n locales
)
# Debian's sources, in a file of our own so the system's list stays untouched.
WINDOWS_SOURCES_FILE=/etc/apt/sources.list.d/tovadra-src.sources

if [ "${1:-}" = "--windows" ]; then
  PACKAGES=("${WINDOWS_PACKAGES[@]}")
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  if [ ! -f "$WINDOWS_SOURCES_FILE" ]; then
    echo "install-deps: adding Debian's source packages ($WINDOWS_SOURCES_FILE)"
    printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm' \
      'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
      $SUDO tee "$WINDOWS_SOURCES_FILE" >/dev/null
    $SUDO apt-get update -q
  fi
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: every package is present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
