#!/bin/sh
# Checks the Debian package with Debian's own tool: piuparts installs it into
# a fresh Debian 12 chroot, removes it, purges it, and fails if anything is
# left behind or a maintainer script fails.
#
# Usage: scripts/piuparts-check.sh [PACKAGE.deb]   (default: ./lumaport_*.deb,
# which scripts/package.sh leaves at the top of the checkout)
#
# The base chroot (a debootstrap of bookworm, some 200 MB unpacked) is kept as
# a tarball in $LUMAPORT_PIUPARTS_CACHE, by default ~/.cache/lumaport/piuparts,
# and made again when it is older than a week, so that the chroot's packages
# stay close to the mirror's. Needs root (through sudo otherwise) and the
# Debian mirror.
set -eu
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
./scripts/deps.sh piuparts debootstrap

deb="${1:-}"
if [ -z "$deb" ]; then
    set -- lumaport_*.deb
    [ -e "$1" ] || { echo "piuparts-check: no lumaport_*.deb here; run scripts/package.sh first" >&2; exit 1; }
    deb="$1"
fi

cache="${LUMAPORT_PIUPARTS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumaport/piuparts}"
base="$cache/bookworm.tar.gz"
mkdir -p "$cache"
if [ -s "$base" ] && [ -z "$(find "$base" -mtime +7)" ]; then
    chroot_source="--basetgz=$base"
else
    rm -f "$base"
    chroot_source="--save=$base"
fi

mirror="http://deb.debian.org/debian"
# The package is built against the host's Qt, which may come from the point
# releases' security updates: the chroot sees the same suites as the host.
$SUDO piuparts --distribution=bookworm --mirror="$mirror main" \
    --extra-repo="deb $mirror bookworm-updates main" \
    --extra-repo="deb http://deb.debian.org/debian-security bookworm-security main" \
    "$chroot_source" --log-file="$cache/last.log" "$deb" >/dev/null ||
    { tail -n 40 "$cache/last.log" >&2; echo "piuparts-check: $deb failed; the whole log is $cache/last.log" >&2; exit 1; }
echo "piuparts: $deb installs, removes and purges cleanly in a fresh Debian 12 chroot"
