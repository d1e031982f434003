#!/usr/bin/env bash
# Builds tovaedit.exe and Tova.scr for Windows x86-64 on Debian 12 with MinGW-w64, and lays out
# what a Windows user unpacks: build-windows/Tovadra-windows/ and build-windows/Tovadra-windows.zip.
#
#   scripts/build-windows.sh              the programs and the folder
#   scripts/build-windows.sh --tests      also the tests (run them with ctest in build-windows;
#                                         scripts/test.sh windows does both under Wine)
#
# Qt, libjpeg-turbo, GoogleTest and libUEMF have no MinGW packages in Debian: they are built from
# Debian's own sources into a cache folder once (Qt takes about 70 CPU-minutes), then reused.
# Qt is built static (-static -static-runtime): each program is one file that needs no DLL beside
# it. TOVA_QT_MINGW=path/to/qt-6.4.2-mingw-w64-x86_64-static.tar.zst unpacks an earlier build of
# the same instead (a shared one, qt-6.4.2-mingw-w64-x86_64.tar.zst, makes a folder with Qt's DLLs).
# TOVA_WIN_CACHE (default .cache/windows) and TOVA_WIN_BUILD (default build-windows) move the
# folders; JOBS (default 2) bounds the parallel compilers.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cache="${TOVA_WIN_CACHE:-$root/.cache/windows}"
build="${TOVA_WIN_BUILD:-$root/build-windows}"
jobs="${JOBS:-2}"
tests=OFF
[ "${1:-}" = "--tests" ] && tests=ON
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
triple=x86_64-w64-mingw32
qt="$cache/qt6-mingw-static"
if [ -n "${TOVA_QT_MINGW:-}" ]; then
  # The archive's own top folder (qt6-mingw or qt6-mingw-static), so both can sit in one cache.
  qt="$cache/$(set +o pipefail; tar --zstd -tf "$TOVA_QT_MINGW" | head -n1 | cut -d/ -f1)"
fi
prefix="$cache/prefix"
src="$cache/src"

say() { echo "build-windows: $*"; }

bash "$root/scripts/install-deps.sh" --windows
mkdir -p "$cache" "$src" "$prefix"

# Debian's source of a package, unpacked once into the cache.
fetch_source() {
  local pkg="$1" dir
  dir="$(find "$src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | head -n1)"
  if [ -z "$dir" ]; then
    (cd "$src" && apt-get source -q "$pkg" >&2)
    dir="$(find "$src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | head -n1)"
  fi
  echo "$dir"
}

launchers=()
if command -v ccache >/dev/null; then
  launchers=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# --- Qt 6 for MinGW ---------------------------------------------------------------------------
if [ ! -f "$qt/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  if [ -n "${TOVA_QT_MINGW:-}" ]; then
    say "unpacking Qt from $TOVA_QT_MINGW"
    tar --zstd -xf "$TOVA_QT_MINGW" -C "$cache"
  else
    say "building a static Qt for MinGW from Debian's qt6-base source (about 70 CPU-minutes)"
    qtsrc="$(fetch_source qt6-base)"
    if ! grep -q 'directwrite3) && QT_CONFIG(direct2d)' "$qtsrc/src/plugins/platforms/windows/qwindowsintegration.cpp"; then
      patch -d "$qtsrc" -p1 < "$root/cmake/windows/qt-qwindows-dwrite.patch"
    fi
    qtbuild="$cache/qt-build"
    rm -rf "$qtbuild" && mkdir -p "$qtbuild"
    (cd "$qtbuild" && "$qtsrc/configure" -prefix "$qt" -release -static -static-runtime -xplatform win32-g++ \
      -qt-host-path /usr -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -no-zstd \
      -no-openssl -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre \
      -qt-doubleconversion -no-feature-sql -no-feature-network -no-feature-xml \
      -no-feature-concurrent -no-feature-printsupport -no-feature-tabletevent \
      -no-feature-direct2d -no-feature-vulkan -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
    ninja -C "$qtbuild" -j"$jobs"
    cmake --install "$qtbuild"
    rm -rf "$qtbuild"
  fi
fi

# Every DLL must be a whole PE file: a truncated or altered one makes Wine's (and Windows')
# loader crash before main, with nothing said. objdump refuses such a file.
damaged=()
shopt -s nullglob
for dll in "$qt"/bin/*.dll "$qt"/plugins/*/*.dll; do
  $triple-objdump -p "$dll" >/dev/null 2>&1 || damaged+=("${dll#"$qt"/}")
done
if [ ${#damaged[@]} -gt 0 ]; then
  echo "build-windows: damaged Qt DLLs in $qt: ${damaged[*]}" >&2
  echo "build-windows: remove $qt and build Qt from source (leave TOVA_QT_MINGW unset), or give an intact archive" >&2
  exit 3
fi

# --- libjpeg-turbo, GoogleTest, libUEMF -------------------------------------------------------
cross_cmake() { # source folder, build folder, options...
  local s="$1" b="$2"
  shift 2
  cmake -S "$s" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${launchers[@]}" "$@" >/dev/null
  cmake --build "$b" -j"$jobs" >/dev/null
  cmake --install "$b" >/dev/null
  rm -rf "$b"
}
# The same interface as the libjpeg-turbo a static Qt links into the same program (its JPEG
# plugin's calls and ours land in whichever copy the linker took first): version 80, and
# "boolean" as int rather than Windows' unsigned char. Otherwise the structures differ in size
# and the first JPEG crashes.
if [ ! -f "$prefix/lib/libjpeg.a" ] || ! grep -q 'JPEG_LIB_VERSION  *80' "$prefix/include/jconfig.h" ||
   grep -q 'typedef unsigned char boolean' "$prefix/include/jconfig.h"; then
  say "libjpeg-turbo from Debian's source"
  jpegsrc="$(fetch_source libjpeg-turbo)"
  sed -i -e '/^typedef unsigned char boolean;/d' -e '/^#define HAVE_BOOLEAN/d' "$jpegsrc/win/jconfig.h.in"
  cross_cmake "$jpegsrc" "$cache/jpeg-build" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DWITH_JPEG8=ON
fi
if [ ! -f "$prefix/lib/libgtest.a" ] && [ "$tests" = ON ]; then
  say "GoogleTest from Debian's source"
  cross_cmake "$(fetch_source googletest)" "$cache/gtest-build" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
fi
if [ ! -f "$prefix/lib/libuemf.a" ]; then
  # Only the record checks are used; the text conversions want iconv, which MinGW lacks.
  say "libUEMF from Debian's source"
  uemf="$(fetch_source libuemf)"
  objs="$cache/uemf-build"
  rm -rf "$objs" && mkdir -p "$objs" "$prefix/include"
  for f in uemf uemf_endian uemf_safe uemf_utf; do
    $triple-gcc-posix -std=c99 -O2 -I"$root/cmake/windows" -I"$uemf" -c "$uemf/$f.c" -o "$objs/$f.o"
  done
  $triple-ar rcs "$prefix/lib/libuemf.a" "$objs"/*.o
  cp "$uemf"/uemf.h "$uemf"/uemf_safe.h "$uemf"/uemf_endian.h "$uemf"/uemf_utf.h "$prefix/include/"
  rm -rf "$objs"
fi

# --- the project ------------------------------------------------------------------------------
say "configuring $build (tests: $tests)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DTOVA_WIN_ROOTS="$qt;$prefix" -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_BUILD_TYPE=Release -DTOVA_BUILD_TESTS=$tests -DTOVA_BUILD_BENCH=OFF \
  "${launchers[@]}" >/dev/null
cmake --build "$build" -j"$jobs"

# --- the folder a Windows user unpacks --------------------------------------------------------
dist="$build/Tovadra-windows"
say "laying out $dist"
rm -rf "$dist" && mkdir -p "$dist"
# The help, the translations and the icons are inside the programs.
cp "$build/bin/tovaedit.exe" "$build/bin/Tova.scr" "$dist/"
cp "$build/demo/demo.sdt" "$dist/"
if compgen -G "$qt/bin/Qt6Core.dll" >/dev/null; then
  # A shared Qt: its DLLs and plugins, and the compiler's own run-time libraries, which Qt's DLLs
  # need too. (With the static Qt each program is one file.)
  mkdir -p "$dist/platforms" "$dist/imageformats" "$dist/styles"
  for dll in Qt6Core Qt6Gui Qt6Widgets; do cp "$qt/bin/$dll.dll" "$dist/"; done
  cp "$qt/plugins/platforms/qwindows.dll" "$qt/plugins/platforms/qoffscreen.dll" "$dist/platforms/"
  cp "$qt/plugins/imageformats/"*.dll "$dist/imageformats/"
  cp "$qt/plugins/styles/"*.dll "$dist/styles/"
  gcclib="$(dirname "$($triple-g++-posix -print-libgcc-file-name)")"
  for dll in libstdc++-6.dll libgcc_s_seh-1.dll; do cp "$gcclib/$dll" "$dist/"; done
  cp "/usr/$triple/lib/libwinpthread-1.dll" "$dist/"
fi
$triple-strip "$dist"/*.exe "$dist"/*.scr
(cd "$build" && rm -f Tovadra-windows.zip && zip -qr Tovadra-windows.zip Tovadra-windows)
say "done: $dist and $build/Tovadra-windows.zip"
