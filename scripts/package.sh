#!/bin/sh
# Builds the Debian package from this checkout and leaves it at the top of the
# checkout as lumaport_<version>_<arch>.deb; install it (as root, or with sudo)
# with
#
#     apt-get install ./lumaport_*.deb
#
# The build runs in build-deb/ on a copy of the sources, so the checkout stays
# clean. The tests are not run here, and the compiler lines are not shown
# (DEB_BUILD_OPTIONS="nocheck terse"): the README's test command and CI run the
# tests; set DEB_BUILD_OPTIONS yourself (even to "") to have dpkg-buildpackage
# build and run them too. With lintian installed, the package is
# checked and any error fails the script.
set -e
cd "$(dirname "$0")/.."
root="$PWD"
# debian/control's Build-Depends, and what builds a package.
"$root/scripts/deps.sh" dpkg-dev debhelper cmake g++ make qt6-base-dev zlib1g-dev

# The version has one home, CMake's project(); the changelog must agree.
cmake_version=$(sed -n 's/^project(Lumaport VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb_version=$(dpkg-parsechangelog -S Version)
if [ "${deb_version%-*}" != "$cmake_version" ]; then
    echo "debian/changelog is at $deb_version, CMakeLists.txt at $cmake_version:" \
        "add a changelog entry (dch -v $cmake_version)" >&2
    exit 1
fi

out="$root/build-deb"
rm -rf "$out"
mkdir -p "$out/src"
# The files of the checkout as they are now, committed or not, without build
# directories and other ignored files.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
        tar --null --files-from=- --ignore-failed-read -cf - | tar -xf - -C "$out/src"
else
    tar --exclude='./build*' --exclude='./lumaport_*.deb' -cf - . | tar -xf - -C "$out/src"
fi

cd "$out/src"
DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS-nocheck terse}" dpkg-buildpackage -us -uc -b -j"$(nproc)"
cd "$root"
rm -f lumaport_*.deb
deb=$(ls "$out"/lumaport_"$deb_version"_*.deb)
cp "$deb" .
if command -v lintian >/dev/null; then
    lintian --fail-on error "$deb"
fi
if [ "$(id -u)" -eq 0 ]; then install="apt-get install"; else install="sudo apt-get install"; fi
echo "Built ./$(basename "$deb"): install it with  $install ./$(basename "$deb")"
