#!/bin/sh
# Builds Lumaport, lumaport-cli and lumaport-fonts for 64-bit Windows on Debian 12 and puts
# them, stripped, with the DLLs and Qt plugins they load and nothing else, in
# one zip.
#
# Qt for Windows is not packaged by Debian. Either give a prebuilt one (a
# prefix, or an archive of one, such as ../shared/windows/qt6-base-*.tar.xz)
# in LUMAPORT_WINDOWS_QT, or let the script build Qt's base module once from
# Debian's own qt6-base source package with mingw-w64 and Debian's host Qt
# tools (moc, rcc, uic). That build takes from 45 minutes to over an hour and
# a half on two cores, and is kept in a cache outside the tree; later runs
# only build Lumaport.
#
# SQLite for Windows is built the same way, once, from Debian's sqlite3
# source package (scripts/windows-sqlite.sh), and linked in statically.
#
# Usage: scripts/windows-build.sh
# Environment:
#   LUMAPORT_WINDOWS_QT     a prebuilt Qt for Windows: a prefix directory or a
#                           .tar.* archive holding one (unpacked into the cache)
#   LUMAPORT_WINDOWS_CACHE  where Qt's and SQLite's source, build and install
#                           go, and where an archive is unpacked
#                           (default $HOME/.cache/lumaport/windows)
#   LUMAPORT_WINDOWS_BUILD  Lumaport's Windows build directory (default build-windows)
#   LUMAPORT_JOBS           parallel jobs (default 2)
#   LUMAPORT_WERROR         ON: compiler warnings are errors
# Result: $LUMAPORT_WINDOWS_BUILD/lumaport-<version>-windows-x86_64.zip
# Needs root (or sudo) on the first run: it installs packages and, when apt
# has no source entries, adds Debian's deb-src entries for bookworm.
set -eu
cd "$(dirname "$0")/.."
repo="$PWD"
jobs="${LUMAPORT_JOBS:-2}"
cache="${LUMAPORT_WINDOWS_CACHE:-$HOME/.cache/lumaport/windows}"
build="${LUMAPORT_WINDOWS_BUILD:-build-windows}"
toolchain="$repo/cmake/mingw-w64-x86_64.cmake"
triplet=x86_64-w64-mingw32

step() { echo "== $(date +%H:%M:%S) $*"; }
die() {
    echo "windows-build: $*" >&2
    exit 1
}

step "packages"
./scripts/deps.sh dpkg-dev cmake ninja-build perl python3 zip xz-utils \
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev \
    qt6-base-dev qt6-base-dev-tools libjs-chart.js

# The host tools must be the same Qt version as the Qt built for Windows.
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
host_upstream=$(echo "$host_version" | sed 's/^[0-9]*://; s/[+~-].*//')

# The directory under $1 that holds Qt6Config.cmake's prefix.
find_prefix() {
    config=$(find "$1" -path '*/lib/cmake/Qt6/Qt6Config.cmake' 2>/dev/null | head -n1)
    [ -n "$config" ] || return 1
    (cd "$(dirname "$config")/../../.." && pwd)
}

build_qt() {
    qt_prefix="$cache/qt6-base-mingw"
    [ -f "$qt_prefix/lib/cmake/Qt6/Qt6Config.cmake" ] && return 0
    mkdir -p "$cache"
    src=$(find "$cache" -maxdepth 1 -type d -name 'qt6-base-*' ! -name 'qt6-base-build' \
        ! -name 'qt6-base-mingw' | head -n1)
    if [ -z "$src" ]; then
        step "Debian's qt6-base source ($host_version)"
        ./scripts/deb-source.sh "qt6-base=$host_version" "$cache"
        src=$(find "$cache" -maxdepth 1 -type d -name 'qt6-base-*' ! -name 'qt6-base-build' \
            ! -name 'qt6-base-mingw' | head -n1)
    fi

    step "configuring Qt for Windows in $cache/qt6-base-build"
    # Only what Lumaport loads: no SQL, network, D-Bus, OpenGL or printing.
    # Without OpenGL there is nothing to choose at run time between the
    # system's OpenGL and a software one: dynamicgl must be off too, or the
    # Windows platform plugin fails to compile (it then refers to the OpenGL
    # context it no longer has).
    # No tablet events: Debian's source leaves out the Wintab header (its
    # licence does not allow changes) that the Windows plugin needs for them.
    # Every third-party library comes from Qt's own sources (the system's are
    # Linux libraries); zlib too, so that no extra DLL is needed.
    cmake -S "$src" -B "$cache/qt6-base-build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
        -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
        -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF \
        -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
        -DFEATURE_tabletevent=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF \
        -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_freetype=OFF \
        -DFEATURE_system_harfbuzz=OFF \
        -DFEATURE_system_jpeg=OFF -DFEATURE_system_png=OFF -DFEATURE_system_textmarkdownreader=OFF
    step "building Qt for Windows (-j$jobs)"
    cmake --build "$cache/qt6-base-build" -j"$jobs"
    cmake --install "$cache/qt6-base-build"
    step "Qt for Windows installed in $qt_prefix"
}

qt_given="${LUMAPORT_WINDOWS_QT:-}"
if [ -z "$qt_given" ]; then
    build_qt
elif [ -d "$qt_given" ]; then
    qt_prefix=$(find_prefix "$qt_given") || die "no lib/cmake/Qt6/Qt6Config.cmake under $qt_given"
    step "prebuilt Qt for Windows: $qt_prefix"
elif [ -f "$qt_given" ]; then
    # Unpacked once per archive content: a new archive under the same name is
    # unpacked afresh.
    sum=$(sha256sum "$qt_given" | cut -c1-16)
    unpacked="$cache/prebuilt-$sum"
    if [ ! -f "$unpacked/.unpacked" ]; then
        step "unpacking $qt_given"
        rm -rf "$unpacked" "$unpacked.part"
        mkdir -p "$unpacked.part"
        tar -xf "$qt_given" -C "$unpacked.part" || die "cannot unpack $qt_given"
        touch "$unpacked.part/.unpacked"
        mv "$unpacked.part" "$unpacked"
    fi
    qt_prefix=$(find_prefix "$unpacked") || die "no lib/cmake/Qt6/Qt6Config.cmake in $qt_given"
    step "prebuilt Qt for Windows: $qt_prefix (from $qt_given)"
else
    die "LUMAPORT_WINDOWS_QT=$qt_given is neither a directory nor an archive"
fi
qt_version=$(sed -n 's/^set(PACKAGE_VERSION "\([^"]*\)").*/\1/p' \
    "$qt_prefix"/lib/cmake/Qt6/Qt6ConfigVersion*.cmake | head -n1)
[ "$qt_version" = "$host_upstream" ] ||
    die "Qt for Windows is $qt_version but the host tools (qt6-base-dev-tools) are $host_upstream"

sqlite_prefix=$(./scripts/windows-sqlite.sh)
step "SQLite for Windows: $sqlite_prefix"

step "configuring Lumaport for Windows in $build"
# The programs only: the test suite and the benchmarks need pseudo-terminals.
launcher=""
if command -v ccache >/dev/null 2>&1; then launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"; fi
cmake -S . -B "$build" -G Ninja $launcher \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$qt_prefix;$sqlite_prefix" \
    -DCMAKE_FIND_ROOT_PATH="$qt_prefix;$sqlite_prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DLUMAPORT_WERROR="${LUMAPORT_WERROR:-OFF}" \
    -DBUILD_TESTING=OFF -DLUMAPORT_BUILD_BENCHMARKS=OFF >/dev/null
step "building lumaport, lumaport-cli and lumaport-fonts"
cmake --build "$build" -j"$jobs" --target lumaport lumaport-cli lumaport-fonts

step "zip"
version=$(sed -n 's/^project(Lumaport VERSION \([^ ]*\).*/\1/p' CMakeLists.txt)
name="lumaport-$version-windows-x86_64"
stage="$build/$name"
rm -rf "$stage" "$build/$name.zip"
mkdir -p "$stage/platforms" "$stage/styles"
# On Windows, Qt's project setup puts every executable at the build
# directory's root (beside the DLLs it would copy there).
for exe in lumaport lumaport-cli lumaport-fonts; do
    found=$(find "$build" -name "$exe.exe" -type f ! -path "$stage/*" | head -n1)
    [ -n "$found" ] || die "$exe.exe was not built"
    cp "$found" "$stage/"
done
# The plugins Qt loads from beside the executable: the platform (required)
# and the native widget style.
cp "$qt_prefix/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"

# Every DLL these import, transitively, that is not the system's own: Qt's,
# the compiler's runtime (C++ library, unwinder, POSIX threads).
gcc_dir=$(dirname "$($triplet-g++-posix -print-libgcc-file-name)")
dll_dirs="$qt_prefix/bin $gcc_dir /usr/$triplet/lib /usr/$triplet/bin"
imports() { $triplet-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
pending=$(find "$stage" -name '*.exe' -o -name '*.dll')
while [ -n "$pending" ]; do
    next=""
    for file in $pending; do
        for dll in $(imports "$file"); do
            [ -e "$stage/$dll" ] && continue
            for dir in $dll_dirs; do
                match=$(find "$dir" -maxdepth 1 -iname "$dll" 2>/dev/null | head -n1)
                if [ -n "$match" ]; then
                    cp "$match" "$stage/$dll"
                    next="$next $stage/$dll"
                    break
                fi
            done
        done
    done
    pending="$next"
done
# Debug information and symbol tables are of no use to a user: libstdc++
# alone drops from 23 MB to about 2.
find "$stage" -name '*.exe' -o -name '*.dll' | while read -r file; do
    $triplet-strip --strip-unneeded "$file"
done
# lumaport-cli results report inlines Chart.js into its page, read from
# beside the program on Windows (Debian's copy; MIT-licensed).
cp /usr/share/javascript/chart.js/chart.min.js "$stage/"
cp README.md LICENSE "$stage/"
(cd "$build" && zip -qr "$name.zip" "$name")
step "made $build/$name.zip ($(du -k "$build/$name.zip" | cut -f1) KB)"
unzip -l "$build/$name.zip"
