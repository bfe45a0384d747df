#!/bin/sh
# Fetches and unpacks one of Debian's source packages, patches applied, into a
# directory, adding Debian 12's source entries (deb-src) to apt when it has
# none that carry the package.
# Usage: scripts/deb-source.sh PACKAGE[=VERSION] DIR
# Needs root (or sudo) when it adds the entries.
set -eu
[ $# -eq 2 ] || {
    echo "Usage: scripts/deb-source.sh PACKAGE[=VERSION] DIR" >&2
    exit 2
}
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
"$(dirname "$0")/deps.sh" dpkg-dev
if ! apt-get source --print-uris "$1" >/dev/null 2>&1; then
    # The security archive too: a fix that Debian ships for a stable release
    # lands there first.
    echo "Adding Debian's source entries (deb-src) for bookworm" >&2
    $SUDO tee /etc/apt/sources.list.d/lumaport-deb-src.sources >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    $SUDO apt-get update -qq
fi
mkdir -p "$2"
cd "$2" && apt-get source -qq "$1"
