#!/bin/sh
# Builds and runs the libFuzzer target for font picture loading.
#
#   tools/fuzz/build.sh                 build into build-fuzz/ only
#   tools/fuzz/build.sh run [SECONDS]   build, then fuzz (default 300 s) from
#                                       the font fixtures as seed corpus
#
# Needs clang-14 and libclang-rt-14-dev. The CMake build replays the corpus
# (tests/fixtures/fonts/fuzz-corpus) and the findings as a test; after a run,
# merge new coverage into the corpus with:
#   build-fuzz/fuzz_font_picture -merge=1 tests/fixtures/fonts/fuzz-corpus build-fuzz/corpus
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_BUILD_DIR:-$root/build-fuzz}
mkdir -p "$out/corpus"

qt=$(pkg-config --cflags Qt6Gui)
qtlibs=$(pkg-config --libs Qt6Gui)
# Only the loader is instrumented; Qt is the system's.
clang++-14 -std=c++20 -g -O1 -fPIC $qt -I"$root" \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    "$root/tools/fuzz/fuzz_font_picture.cpp" "$root/chip/FontPicture.cpp" \
    $qtlibs -o "$out/fuzz_font_picture"
echo "built $out/fuzz_font_picture"

if [ "${1:-}" = run ]; then
    seconds=${2:-300}
    cp -n "$root"/tests/fixtures/fonts/*.bmp "$out/corpus/" 2>/dev/null || true
    cp -n "$root"/tests/fixtures/fonts/fuzz-findings/* "$out/corpus/" 2>/dev/null || true
    cp -n "$root"/tests/fixtures/fonts/fuzz-corpus/* "$out/corpus/" 2>/dev/null || true
    cd "$out"
    # A decode may take a few hundred MB at most, whatever a header claims.
    ./fuzz_font_picture -max_total_time="$seconds" -malloc_limit_mb=300 -rss_limit_mb=1024 \
        -max_len=200000 -timeout=10 corpus
fi
