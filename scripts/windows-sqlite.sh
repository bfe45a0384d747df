#!/bin/sh
# Builds SQLite for 64-bit Windows, once, from Debian 12's own sqlite3 source
# package, and prints the prefix that holds it: include/sqlite3.h,
# include/sqlite3ext.h, lib/libsqlite3.a (static, so nothing more to ship)
# and lib/pkgconfig/sqlite3.pc. Later runs print the same prefix at once.
#
# The source package is SQLite's full tree; its single-file form (sqlite3.c)
# is generated on this machine (configure, then make with Tcl and the native
# compiler), and that one file is compiled with mingw-w64. SQLite's own
# defaults, thread-safe: on Windows it locks with the system's mutexes and
# maps WAL's shared memory with the system's file mappings, so it needs
# nothing but kernel32 and the C runtime.
#
# Usage: scripts/windows-sqlite.sh   (progress goes to stderr)
# Environment:
#   LUMAPORT_WINDOWS_CACHE  where the source, build and prefix go
#                           (default $HOME/.cache/lumaport/windows)
#   LUMAPORT_JOBS           parallel jobs (default 2)
# Needs root (or sudo) on the first run: it installs packages and, when apt
# has no source entries, adds Debian's deb-src entries for bookworm.
set -eu
cd "$(dirname "$0")/.."
jobs="${LUMAPORT_JOBS:-2}"
cache="${LUMAPORT_WINDOWS_CACHE:-$HOME/.cache/lumaport/windows}"
triplet=x86_64-w64-mingw32
# Debian 12's: its security fixes change the Debian revision, not this.
version=3.40.1
prefix="$cache/sqlite-$version-mingw"

step() { echo "== $(date +%H:%M:%S) $*" >&2; }
die() {
    echo "windows-sqlite: $*" >&2
    exit 1
}

mkdir -p "$cache"
# The Windows zip and the Wine test may run at once and share the cache: one
# builds, the other waits and then finds the prefix.
exec 9>"$cache/sqlite-$version.lock"
flock 9
if [ ! -f "$prefix/lib/libsqlite3.a" ]; then
    ./scripts/deps.sh dpkg-dev make gcc tcl gcc-mingw-w64-x86-64-posix \
        binutils-mingw-w64-x86-64 >&2
    work="$cache/sqlite-$version-build"
    rm -rf "$work" "$prefix.part"
    step "Debian's sqlite3 source"
    ./scripts/deb-source.sh sqlite3 "$work" >&2
    src=$(find "$work" -maxdepth 1 -type d -name 'sqlite3-*' | head -n1)
    [ -n "$src" ] || die "no sqlite3 source in $work"
    [ "$(cat "$src/VERSION")" = "$version" ] ||
        die "Debian's sqlite3 is $(cat "$src/VERSION"), this script builds $version: update it"
    debian_version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)

    step "sqlite3.c from sqlite3 $debian_version"
    mkdir -p "$work/native"
    (cd "$work/native" && "$src/configure" --disable-tcl --disable-readline >/dev/null &&
        make -j"$jobs" sqlite3.c >/dev/null) >&2 || die "could not make sqlite3.c"

    step "compiling SQLite for Windows"
    mkdir -p "$prefix.part/include" "$prefix.part/lib/pkgconfig"
    $triplet-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -c "$work/native/sqlite3.c" \
        -o "$work/sqlite3.o" >&2
    $triplet-ar rcs "$prefix.part/lib/libsqlite3.a" "$work/sqlite3.o"
    cp "$work/native/sqlite3.h" "$work/native/sqlite3ext.h" "$prefix.part/include/"
    # Relative to itself, as the prefix can move with the cache.
    cat >"$prefix.part/lib/pkgconfig/sqlite3.pc" <<PC
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine, static, for 64-bit Windows (Debian's sqlite3 $debian_version)
Version: $version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
PC
    echo "$debian_version" >"$prefix.part/debian-version"
    mv "$prefix.part" "$prefix"
    rm -rf "$work"
    step "SQLite for Windows installed in $prefix"
fi
echo "$prefix"
