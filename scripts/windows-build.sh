#!/bin/sh
# Builds Lumaport and lumaport-cli for 64-bit Windows on Debian 12 and puts
# them, with the Qt and compiler DLLs and the Qt plugins they load, in one zip.
#
# Qt for Windows is not packaged by Debian: Qt's base module (Core, Gui,
# Widgets, Test) is built once from Debian's own source package with mingw-w64
# and Debian's host Qt tools (moc, rcc, uic), and kept in a cache outside the
# tree. That first build takes long (over an hour on two cores); later runs
# only build Lumaport.
#
# Usage: scripts/windows-build.sh
# Environment:
#   LUMAPORT_WINDOWS_CACHE  where Qt's source, build and install go
#                           (default $HOME/.cache/lumaport/windows)
#   LUMAPORT_WINDOWS_BUILD  Lumaport's Windows build directory (default build-windows)
#   LUMAPORT_JOBS           parallel jobs (default 2)
# Result: $LUMAPORT_WINDOWS_BUILD/lumaport-<version>-windows-x86_64.zip
# Needs root (or sudo) on the first run: it installs packages and, when apt has
# no source entries, adds Debian's deb-src entries for bookworm.
set -eu
cd "$(dirname "$0")/.."
repo="$PWD"
jobs="${LUMAPORT_JOBS:-2}"
cache="${LUMAPORT_WINDOWS_CACHE:-$HOME/.cache/lumaport/windows}"
build="${LUMAPORT_WINDOWS_BUILD:-build-windows}"
toolchain="$repo/cmake/mingw-w64-x86_64.cmake"
qt_prefix="$cache/qt6-base-mingw"
triplet=x86_64-w64-mingw32

step() { echo "== $(date +%H:%M:%S) $*"; }
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi

step "packages"
./scripts/deps.sh dpkg-dev cmake ninja-build perl python3 zip \
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev \
    qt6-base-dev qt6-base-dev-tools

# The host tools must be the same Qt version as the source built for Windows.
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)

if [ ! -f "$qt_prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
    mkdir -p "$cache"
    src=$(find "$cache" -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
    if [ -z "$src" ]; then
        step "Debian's qt6-base source ($host_version)"
        if ! apt-get source --print-uris "qt6-base=$host_version" >/dev/null 2>&1; then
            echo "Adding Debian's source entries (deb-src) for bookworm"
            $SUDO tee /etc/apt/sources.list.d/lumaport-deb-src.sources >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
            $SUDO apt-get update -qq
        fi
        (cd "$cache" && apt-get source -qq "qt6-base=$host_version")
        src=$(find "$cache" -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
    fi

    step "configuring Qt for Windows in $cache/qt6-base-build"
    # Only what Lumaport loads: no SQL, network, D-Bus, OpenGL or printing.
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
        -DFEATURE_opengl=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
        -DFEATURE_tabletevent=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF \
        -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_freetype=OFF \
        -DFEATURE_system_harfbuzz=OFF \
        -DFEATURE_system_jpeg=OFF -DFEATURE_system_png=OFF -DFEATURE_system_textmarkdownreader=OFF
    step "building Qt for Windows (-j$jobs)"
    cmake --build "$cache/qt6-base-build" -j"$jobs"
    cmake --install "$cache/qt6-base-build"
    step "Qt for Windows installed in $qt_prefix"
fi

step "configuring Lumaport for Windows in $build"
# The programs only: the test suite and the benchmarks need pseudo-terminals.
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$qt_prefix" \
    -DCMAKE_FIND_ROOT_PATH="$qt_prefix;/usr/$triplet" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_TESTING=OFF -DLUMAPORT_BUILD_BENCHMARKS=OFF
step "building lumaport and lumaport-cli"
cmake --build "$build" -j"$jobs" --target lumaport lumaport-cli

step "zip"
version=$(sed -n 's/^project(Lumaport VERSION \([^ ]*\).*/\1/p' CMakeLists.txt)
name="lumaport-$version-windows-x86_64"
stage="$build/$name"
rm -rf "$stage" "$build/$name.zip"
mkdir -p "$stage/platforms" "$stage/styles"
cp "$build/app/lumaport.exe" "$build/tools/cli/lumaport-cli.exe" "$stage/"
for dll in Qt6Core Qt6Gui Qt6Widgets; do
    cp "$qt_prefix/bin/$dll.dll" "$stage/"
done
# Qt looks for its plugins beside the executable.
cp "$qt_prefix/plugins/platforms/qwindows.dll" "$stage/platforms/"
if [ -d "$qt_prefix/plugins/styles" ]; then
    cp "$qt_prefix"/plugins/styles/*.dll "$stage/styles/"
fi
# The compiler's runtime: C++ library, unwinder, POSIX threads, zlib.
gcc_dir=$(dirname "$($triplet-g++-posix -print-libgcc-file-name)")
for dll in "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll" \
    "/usr/$triplet/lib/libwinpthread-1.dll" "/usr/$triplet/bin/zlib1.dll"; do
    [ -f "$dll" ] && cp "$dll" "$stage/"
done
cp README.md LICENSE "$stage/"
(cd "$build" && zip -qr "$name.zip" "$name")
step "made $build/$name.zip"
unzip -l "$build/$name.zip"
